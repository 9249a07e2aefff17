// The selector's drawing at given terminal sizes: which items are shown,
// the rows a frame takes, and the highlight with and without colour.
#include "prompt/menu.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace sorvo::prompt {
namespace {

// The workspace prompt: 71 columns, two rows at 40.
const std::string kPrompt =
    "Select a workspace (\u2191/\u2193 or j/k to move, Enter to select, q to cancel):";

std::vector<Item> numbered(std::size_t n) {
  std::vector<Item> items;
  for (std::size_t i = 0; i < n; ++i) {
    items.push_back({"p" + std::to_string(i), "Project " + std::to_string(i)});
  }
  return items;
}

TEST(Menu, RowsCountEveryWrappedLine) {
  const std::vector<Item> items = {{"w1", "Alpha"}, {"w2", std::string(45, 'B')}, {"w3", "Gamma"}};
  const Menu menu(kPrompt, items, {});
  EXPECT_EQ(menu.rows(menu.all(), {.columns = 120, .rows = 40}), 4u);
  // The prompt takes two rows, "  " and 45 letters two more.
  EXPECT_EQ(menu.rows(menu.all(), {.columns = 40, .rows = 10}), 6u);
  EXPECT_EQ(menu.rows({.first = 2, .count = 1}, {.columns = 40, .rows = 10}), 3u);
  // An unknown width counts a row a line, as the menu always did.
  EXPECT_EQ(menu.rows(menu.all(), {.columns = 0, .rows = 0}), 4u);
}

TEST(Menu, AllItemsWhileTheMenuAndTheCursorLineFit) {
  const std::vector<Item> items = numbered(7);
  const Menu menu(kPrompt, items, {});
  // Two rows of prompt, seven items and the cursor's line: ten rows.
  EXPECT_EQ(menu.place(6, {}, {.columns = 40, .rows = 10}), menu.all());
  EXPECT_EQ(menu.place(6, {}, {.columns = 40, .rows = 9}), (View{1, 6}));
  // An unknown size, or one that is 0, shows everything.
  for (const Screen screen : {Screen{0, 0}, Screen{40, 0}, Screen{0, 3}}) {
    EXPECT_EQ(menu.place(6, {}, screen), menu.all());
  }
}

TEST(Menu, TheWindowFollowsTheHighlight) {
  const std::vector<Item> items = numbered(20);
  const Menu menu(kPrompt, items, {});
  const Screen small{.columns = 40, .rows = 10};  // room for seven items
  struct Step {
    std::size_t index;
    View want;
  };
  // Down to the last item and back up: the window moves only when the
  // highlight would leave it.
  const Step steps[] = {
      {0, {0, 7}},  {1, {0, 7}},   {6, {0, 7}},   {7, {1, 7}},   {8, {2, 7}},
      {19, {13, 7}}, {13, {13, 7}}, {12, {12, 7}}, {18, {12, 7}}, {0, {0, 7}},
  };
  View view;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.index);
    view = menu.place(step.index, view, small);
    EXPECT_EQ(view, step.want);
    EXPECT_LE(menu.rows(view, small), small.rows - 1);
  }
  // Grown to 20 rows, the window takes the room above it too; grown to hold
  // everything, it is the whole menu again.
  EXPECT_EQ(menu.place(19, {13, 7}, {.columns = 40, .rows = 20}), (View{3, 17}));
  EXPECT_EQ(menu.place(19, {13, 7}, {.columns = 120, .rows = 40}), menu.all());
}

TEST(Menu, TheWindowCountsWrappedItems) {
  // Every other item takes two rows at 20 columns.
  std::vector<Item> items;
  for (int i = 0; i < 8; ++i) {
    items.push_back({"p" + std::to_string(i), i % 2 ? std::string(25, 'x') : "short"});
  }
  const Menu menu("Pick:", items, {});
  const Screen screen{.columns = 20, .rows = 7};  // five rows for items
  EXPECT_EQ(menu.place(0, {}, screen), (View{0, 3}));  // 1 + 2 + 1 rows, the next takes two
  EXPECT_EQ(menu.place(3, {0, 3}, screen), (View{1, 3}));  // 2 + 1 + 2 rows
  // A screen with no room below the prompt still shows the highlighted item.
  EXPECT_EQ(menu.place(5, {}, {.columns = 20, .rows = 2}), (View{5, 1}));
}

TEST(Menu, RendersTheViewWithTheHighlightInColourOrPlain) {
  const std::vector<Item> items = {{"w1", "Alpha"}, {"w2", "Beta"}, {"w3", "Gamma"}};
  const Menu colour("Pick:", items, {});
  EXPECT_EQ(colour.render(colour.all(), 1), "Pick:\r\n  Alpha\r\n\033[36m> Beta\033[0m\r\n  Gamma\r\n");
  EXPECT_EQ(colour.render({1, 2}, 2), "Pick:\r\n  Beta\r\n\033[36m> Gamma\033[0m\r\n");
  const Menu plain("Pick:", items, {.color = false});
  EXPECT_EQ(plain.render(plain.all(), 1), "Pick:\r\n  Alpha\r\n> Beta\r\n  Gamma\r\n");
}

TEST(Menu, ClearsTheWholeMenuAtOnceAndAWindowRowByRow) {
  const std::vector<Item> items = numbered(3);
  const Menu menu(kPrompt, items, {});
  EXPECT_EQ(menu.clear(menu.all(), {.columns = 120, .rows = 40}), "\033[4A\033[J");
  EXPECT_EQ(menu.clear(menu.all(), {.columns = 40, .rows = 10}), "\033[5A\033[J");
  EXPECT_EQ(menu.clear({1, 1}, {.columns = 40, .rows = 4}), "\033[A\033[2K\033[A\033[2K\033[A\033[2K");
}

TEST(Menu, StyleFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string, std::less<>> vars;
    bool color;
    text::AmbiguousWidth ambiguous;
  };
  const Case cases[] = {
      {{}, true, text::AmbiguousWidth::Narrow},
      {{{"NO_COLOR", ""}}, true, text::AmbiguousWidth::Narrow},
      {{{"NO_COLOR", "1"}}, false, text::AmbiguousWidth::Narrow},
      {{{"NO_COLOR", "0"}}, false, text::AmbiguousWidth::Narrow},
      {{{"LANG", "ja_JP.UTF-8"}}, true, text::AmbiguousWidth::Wide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.vars));
    const Style style = styleFrom([&](std::string_view name) {
      const auto it = c.vars.find(name);
      return it == c.vars.end() ? std::string() : it->second;
    });
    EXPECT_EQ(style.color, c.color);
    EXPECT_EQ(style.ambiguous, c.ambiguous);
  }
}

}  // namespace
}  // namespace sorvo::prompt
