#include "text/fold.hpp"

#include <gtest/gtest.h>

namespace sorvo::text {
namespace {

TEST(EqualFoldTest, SimpleCaseFolding) {
  struct Case {
    const char* key;
    const char* name;
    bool equal;
  };
  const Case cases[] = {
      {"reach", "reach", true},
      {"REACH", "reach", true},
      {"Goal_Alignment", "goal_alignment", true},
      {"\u212Aey", "key", true},      // Kelvin sign folds to k
      {"\u017Fcore", "score", true},  // long s folds to s
      {"\u0130d", "id", false},       // dotted capital I has no simple folding
      {"\u0131d", "id", false},       // nor does dotless i
      {"stra\u00dfe", "strasse", false},
      {"\u00c9t\u00c9", "\u00e9t\u00e9", true},
      {"\u03a3", "\u03c2", true},  // capital sigma and final sigma
      {"reac", "reach", false},
      {"reach_", "reach", false},
      {"", "", true},
      {"a-b", "a_b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(equalFold(c.key, c.name), c.equal) << c.key;
}

}  // namespace
}  // namespace sorvo::text
