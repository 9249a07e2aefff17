#include <gtest/gtest.h>

#include <string>

#include "records/text_scan.hpp"

namespace sorvo::records {
namespace {

// Every length and position, so each of the scan's strides (16 bytes, 8
// bytes, one byte) meets the byte it must stop at.
TEST(FindEscapeOrControl, StopsAtTheFirstBackslashOrControlByteOnly) {
  struct Case {
    char byte;
    bool special;
  };
  const Case cases[] = {{'\\', true}, {'\x00', true}, {'\x1f', true}, {'\n', true},
                        {' ', false}, {'\x7f', false}, {'\x80', false}, {'"', false}};
  for (const Case& c : cases) {
    for (std::size_t size = 1; size <= 40; ++size) {
      for (std::size_t at = 0; at < size; ++at) {
        std::string text(size, 'a');
        text[at] = c.byte;
        EXPECT_EQ(findEscapeOrControl(text), c.special ? at : std::string_view::npos)
            << int(c.byte) << " at " << at << " of " << size;
      }
    }
  }
  EXPECT_EQ(findEscapeOrControl(""), std::string_view::npos);
  EXPECT_EQ(findEscapeOrControl(std::string(33, 'x') + "\\" + std::string(5, '\x01')), 33u);
}

}  // namespace
}  // namespace sorvo::records
