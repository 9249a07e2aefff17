// Compressed bodies for responses that test the client's decoding.
#pragma once

#include <string>

namespace sorvo::support {

// `data` compressed by zlib: gzip (windowBits 31), zlib (15) or raw deflate
// (-15).
std::string compressed(const std::string& data, int windowBits);

inline std::string gzip(const std::string& data) { return compressed(data, 31); }

}  // namespace sorvo::support
