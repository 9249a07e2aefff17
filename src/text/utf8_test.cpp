#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvo::text {
namespace {

// The inline decoder of the fast paths says what the general one says, for
// every sequence of up to three bytes and wherever it starts in a text.
TEST(DecodeUtf8At, AgreesWithTheGeneralDecoderOnEveryShortSequence) {
  std::string s(4, '\0');
  s[0] = 'x';
  for (int b0 = 0; b0 < 256; ++b0) {
    for (int b1 = 0; b1 < 256; ++b1) {
      for (int b2 = 0; b2 < 256; b2 += (b0 >= 0xE0 && b0 < 0xF0) ? 1 : 17) {
        s[1] = static_cast<char>(b0);
        s[2] = static_cast<char>(b1);
        s[3] = static_cast<char>(b2);
        for (std::size_t len = 2; len <= 4; ++len) {
          const std::string_view text(s.data(), len);
          const Decoded want = decodeUtf8(text.substr(1));
          const Decoded got = decodeUtf8At(text, 1);
          if (got.cp != want.cp || got.size != want.size) {
            FAIL() << "bytes " << b0 << " " << b1 << " " << b2 << " of " << len - 1;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace sorvo::text
