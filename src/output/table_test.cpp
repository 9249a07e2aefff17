/*
 * Builds small tables and compares their whole text, so a wrong width, gap or line feed shows as a
 * difference. Later tests compare two ways of producing the same table instead: given order
 * against default order, written against formatted, and reserved against unreserved buffers.
 */
#include "output/table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvo::output {
namespace {

TEST(TableTest, AlignsColumnsWithTwoSpaceGaps) {
  Table t({"ID", "NAME"}, AmbiguousWidth::Narrow);
  t.addRow({"a1", "Ops"});
  EXPECT_EQ(t.format(), "ID  NAME\na1  Ops\n");
}

TEST(TableTest, EmptyTableIsTheHeaderLine) {
  Table t({"ID", "NAME"}, AmbiguousWidth::Narrow);
  EXPECT_EQ(t.rows(), 0u);
  EXPECT_EQ(t.format(), "ID  NAME\n");
}

TEST(TableTest, ExtraCellsIgnoredMissingCellsPadded) {
  Table t({"ID", "DESCRIPTION", "N"}, AmbiguousWidth::Narrow);
  // The fourth cell is neither measured nor printed.
  t.addRow({"1", "x", "7", "an extra cell that is dropped"});
  // The missing cells still get their padding: 2 spaces after the 7 columns of the first cell,
  // then 11 + 2 for the empty DESCRIPTION, 15 in all. The last column is never padded.
  t.addRow({"long-id"});
  EXPECT_EQ(t.rows(), 2u);
  EXPECT_EQ(t.format(),
            "ID       DESCRIPTION  N\n"
            "1        x            7\n"
            "long-id               \n");
}

TEST(TableTest, RowsGoOutInTheGivenOrderWithTheWholeTablesWidths) {
  Table t({"ID", "NAME", "N"}, AmbiguousWidth::Narrow);
  t.addRow({"a", "first", "1"});
  t.addRow({"bbbb", "x", "22"});
  t.addRow({"c", "", "3"});
  // Positions count data rows only, so 2 is the row starting with "c", although the header is
  // stored as the first line. The widths stay 4 and 5 whichever row comes first.
  const std::vector<std::uint32_t> order = {2, 0, 1};
  EXPECT_EQ(t.format(order),
            "ID    NAME   N\n"
            "c            3\n"
            "a     first  1\n"
            "bbbb  x      22\n");
  EXPECT_EQ(t.format(std::vector<std::uint32_t>{0, 1, 2}), t.format());
}

TEST(TableTest, MeasuresCellsInDisplayColumns) {
  Table t({"NAME", "N"}, AmbiguousWidth::Narrow);
  // Padding follows columns, not bytes: the widest cell fills 6, so it gets just the gap of 2
  // spaces, while "ab" gets 4 + 2.
  const std::vector<std::string> cells = {
      "\u65e5\u672c\u8a9e",                          // 6 columns, 9 bytes
      "Cafe\u0301",                                  // 4
      "\U0001F468\u200D\U0001F469\u200D\U0001F467",  // 2
      "co\u00adop",                                  // 4
      "a\001b\177",                                  // 2
      "ab",
  };
  for (const std::string& c : cells) t.addRow({c, "x"});
  EXPECT_EQ(t.format(),
            "NAME    N\n"
            "\u65e5\u672c\u8a9e  x\n"
            "Cafe\u0301    x\n"
            "\U0001F468\u200D\U0001F469\u200D\U0001F467      x\n"
            "co\u00adop    x\n"
            "a\001b\177      x\n"
            "ab      x\n");
}

TEST(TableTest, AmbiguousCharactersFollowTheLocale) {
  const auto build = [](const char* lang) {
    // Only LANG is given a value, so the locale of the machine running the test plays no part.
    const LookupEnv env = [lang](std::string_view name) {
      return name == "LANG" ? std::string(lang) : std::string();
    };
    Table t({"A", "B"}, ambiguousWidth(env));
    t.addRow({"\u00b1\u03a9", "x"});
    return t.format();
  };
  // The two characters take 2 columns each here, making the first column 4 wide and padding "A"
  // with 3 + 2 spaces. Under "C" they take 1 each, and "A" gets 1 + 2.
  EXPECT_EQ(build("ja_JP.UTF-8"), "A     B\n\u00b1\u03a9  x\n");
  EXPECT_EQ(build("C"), "A   B\n\u00b1\u03a9  x\n");
}

TEST(TableTest, WritesOnceAndReturnsTheWritersError) {
  Table t({"ID", "NAME"}, AmbiguousWidth::Narrow);
  // The temporary string may die after the call, since addRow copies the cell's text into the
  // table.
  for (int i = 0; i < 1000; ++i) t.addRow({std::to_string(i), "name"});

  std::vector<std::string> writes;
  const Writer collect = [&](std::string_view b) {
    writes.emplace_back(b);
    return errors::Status();
  };
  ASSERT_TRUE(t.write(collect).ok());
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], t.format());

  const errors::Error closed = errors::fromErrno(EPIPE, "write /dev/stdout");
  // Counting the calls shows that a failed write is neither retried nor split into further ones.
  int calls = 0;
  const Writer failing = [&](std::string_view) {
    ++calls;
    return errors::Status(closed);
  };
  const errors::Status st = t.write(failing);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().sameAs(closed));
  EXPECT_EQ(calls, 1);
}

// A table that expects many rows lays out exactly as one that does not, in
// either order, past the sizes where its buffers would have grown.
TEST(TableTest, ExpectingManyRowsChangesNoByte) {
  Table plain({"ID", "NAME", "SCORE"}, AmbiguousWidth::Narrow);
  Table many({"ID", "NAME", "SCORE"}, AmbiguousWidth::Narrow);
  many.expectManyRows();
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < 30000; ++i) {
    const std::string id = "req_" + std::to_string(i);
    // Names run from 0 to 36 letters plus one wide character, so bytes and columns differ in every
    // row and the padding keeps changing.
    const std::string name = std::string(i % 37, 'n') + "\u65e5";
    plain.addRow({id, name, std::to_string(i % 11)});
    many.addRow({id, name, std::to_string(i % 11)});
    // Fills the order backwards, from 29999 down to 0, so the last row added is printed first.
    order.push_back(29999 - i);
  }
  EXPECT_EQ(many.format(), plain.format());
  EXPECT_EQ(many.format(order), plain.format(order));
  EXPECT_EQ(many.rows(), 30000u);
}

}  // namespace
}  // namespace sorvo::output
