// Random opaque secrets: tokens, device codes and the short codes a person
// types.
#pragma once

#include <string>
#include <string_view>

namespace sorvo::sandbox {

// `prefix` followed by 2 * `bytes` lower-case hexadecimal digits from the
// system's random source.
std::string randomToken(std::string_view prefix, std::size_t bytes = 24);

// Eight letters in two groups ("BDFH-KMNP") from an alphabet without vowels
// and look-alike characters, as people read and type them.
std::string randomUserCode();

// The typed form of a user code made comparable: letters upper-cased,
// everything but letters dropped ("bdfh kmnp" -> "BDFHKMNP").
std::string normalizeUserCode(std::string_view typed);

}  // namespace sorvo::sandbox
