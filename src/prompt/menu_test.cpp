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

// The prompt broken between words into rows that fit, the space at each
// break left out; cut with "…" where it would leave no room for an item and
// the cursor's line.
TEST(Menu, ThePromptInRowsThatFit) {
  const std::vector<Item> items = numbered(1);
  const Menu menu(kPrompt, items, {});
  using Rows = std::vector<std::string>;
  struct Case {
    Screen screen;
    Rows prompt;
  };
  const Case cases[] = {
      {{.columns = 120, .rows = 40}, {kPrompt}},
      {{.columns = 71, .rows = 40}, {kPrompt}},
      {{.columns = 0, .rows = 0}, {kPrompt}},
      {{.columns = 40, .rows = 0}, {kPrompt}},  // the size is unknown
      {{.columns = 40, .rows = 10},
       {"Select a workspace (\u2191/\u2193 or j/k to move,", "Enter to select, q to cancel):"}},
      {{.columns = 30, .rows = 10},
       {"Select a workspace (\u2191/\u2193 or j/k", "to move, Enter to select, q to", "cancel):"}},
      // Four rows: two for the prompt, one item, the cursor's line.
      {{.columns = 30, .rows = 4},
       {"Select a workspace (\u2191/\u2193 or j/k", "to move, Enter to select, q t\u2026"}},
      {{.columns = 30, .rows = 2}, {"Select a workspace (\u2191/\u2193 or j/\u2026"}},
      // A word longer than the row is broken inside.
      {{.columns = 5, .rows = 3}, {"Sele\u2026"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen.columns) + "x" + std::to_string(c.screen.rows));
    EXPECT_EQ(menu.frame(0, {}, c.screen).prompt, c.prompt);
  }
  const Menu wide("\u65e5\u672c\u8a9e\u306e\u30e1\u30cb\u30e5\u30fc", items, {});
  EXPECT_EQ(wide.frame(0, {}, {.columns = 5, .rows = 10}).prompt,
            (Rows{"\u65e5\u672c", "\u8a9e\u306e", "\u30e1\u30cb", "\u30e5\u30fc"}));
}

// Labels come from the service: shown with their controls made visible, and
// cut with "…" to the row, by whole characters.
TEST(Menu, LabelsAreShownHarmlessAndCutToTheirRow) {
  const std::vector<Item> items = {
      {"w1", "a\033[2Jb\r\nc"},
      {"w2", std::string(45, 'B')},
      {"w3", "\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e"},
      {"w4", "\u00b1\u00b1\u00b1\u00b1\u00b1\u00b1\u00b1\u00b1\u00b1\u00b1"}};
  const Menu narrow("Pick:", items, {});
  EXPECT_EQ(narrow.frame(0, {}, {.columns = 120, .rows = 40}).labels,
            (std::vector<std::string>{"a\uFFFD[2Jb\uFFFD\uFFFDc", std::string(45, 'B'),
                                      items[2].Label, items[3].Label}));
  // Ten columns: eight for the label after the marker.
  EXPECT_EQ(narrow.frame(0, {}, {.columns = 10, .rows = 40}).labels,
            (std::vector<std::string>{"a\uFFFD[2Jb\uFFFD\u2026", "BBBBBBB\u2026",
                                      "\u65e5\u672c\u8a9e\u2026",
                                      "\u00b1\u00b1\u00b1\u00b1\u00b1\u00b1\u00b1\u2026"}));
  // Ambiguous characters wide, "…" among them.
  const Menu wide("Pick:", items, {.ambiguous = text::AmbiguousWidth::Wide});
  EXPECT_EQ(wide.frame(0, {}, {.columns = 10, .rows = 40}).labels[3], "\u00b1\u00b1\u00b1\u2026");
  // The size unknown, nothing is cut.
  EXPECT_EQ(narrow.frame(0, {}, {}).labels[1], std::string(45, 'B'));
  EXPECT_EQ(narrow.render(narrow.frame(0, {}, {.columns = 10, .rows = 40})),
            "Pick:\r\n\033[36m> a\uFFFD[2Jb\uFFFD\u2026\033[0m\r\n  BBBBBBB\u2026\r\n"
            "  \u65e5\u672c\u8a9e\u2026\r\n  \u00b1\u00b1\u00b1\u00b1\u00b1\u00b1\u00b1\u2026\r\n");
}

// A frame takes a row a line where it was laid out. A terminal narrowed
// since has wrapped its lines anew; one widened keeps them apart.
TEST(Menu, RowsOfAFrameWhereItWasLaidOutAndAfterAResize) {
  const std::vector<Item> items = {{"w1", "Alpha"}, {"w2", std::string(45, 'B')}, {"w3", "Gamma"}};
  const Menu menu(kPrompt, items, {});
  const Frame at40 = menu.frame(0, {}, {.columns = 40, .rows = 10});
  EXPECT_EQ(menu.rows(at40, at40.screen), 5u);
  EXPECT_EQ(menu.rows(at40, {.columns = 80, .rows = 10}), 5u);
  // At 20: 39 and 30 columns of prompt, two rows each; the cut label of 40
  // columns takes two.
  EXPECT_EQ(menu.rows(at40, {.columns = 20, .rows = 10}), 8u);
  EXPECT_EQ(menu.rows(at40, {}), 5u);
  const Frame at120 = menu.frame(0, {}, {.columns = 120, .rows = 40});
  EXPECT_EQ(menu.rows(at120, at120.screen), 4u);
  EXPECT_EQ(menu.rows(at120, {.columns = 40, .rows = 40}), 6u);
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
      {0, {0, 7}},   {1, {0, 7}},   {6, {0, 7}},   {7, {1, 7}},   {8, {2, 7}},
      {19, {13, 7}}, {13, {13, 7}}, {12, {12, 7}}, {18, {12, 7}}, {0, {0, 7}},
  };
  View view;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.index);
    const Frame frame = menu.frame(step.index, view, small);
    view = frame.view;
    EXPECT_EQ(view, step.want);
    EXPECT_LE(menu.rows(frame, small), small.rows - 1);
  }
  // Grown to 20 rows, the window takes the room above it too; grown to hold
  // everything, it is the whole menu again.
  EXPECT_EQ(menu.place(19, {13, 7}, {.columns = 40, .rows = 20}), (View{3, 17}));
  EXPECT_EQ(menu.place(19, {13, 7}, {.columns = 120, .rows = 40}), menu.all());
}

TEST(Menu, LongLabelsTakeARowEachInTheWindow) {
  std::vector<Item> items;
  for (int i = 0; i < 8; ++i) {
    items.push_back({"p" + std::to_string(i), i % 2 ? std::string(25, 'x') : "short"});
  }
  const Menu menu("Pick:", items, {});
  const Screen screen{.columns = 20, .rows = 7};  // five rows for items
  EXPECT_EQ(menu.place(0, {}, screen), (View{0, 5}));
  EXPECT_EQ(menu.place(6, {0, 5}, screen), (View{2, 5}));
  // A screen with no room below the prompt still shows the highlighted item.
  EXPECT_EQ(menu.place(5, {}, {.columns = 20, .rows = 2}), (View{5, 1}));
}

TEST(Menu, RendersTheViewWithTheHighlightInColourOrPlain) {
  const std::vector<Item> items = {{"w1", "Alpha"}, {"w2", "Beta"}, {"w3", "Gamma"}};
  const Menu colour("Pick:", items, {});
  EXPECT_EQ(colour.render(colour.frame(1, {}, {})),
            "Pick:\r\n  Alpha\r\n\033[36m> Beta\033[0m\r\n  Gamma\r\n");
  EXPECT_EQ(colour.render(colour.frame(2, {}, {.columns = 40, .rows = 4})),
            "Pick:\r\n  Beta\r\n\033[36m> Gamma\033[0m\r\n");
  const Menu plain("Pick:", items, {.color = false});
  EXPECT_EQ(plain.render(plain.frame(1, {}, {})), "Pick:\r\n  Alpha\r\n> Beta\r\n  Gamma\r\n");
}

TEST(Menu, ClearsAMenuOfARowALineAtOnceAndAnyOtherRowByRow) {
  const std::vector<Item> items = numbered(3);
  const Menu menu(kPrompt, items, {});
  auto upwards = [](int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += "\033[A\033[2K";
    return bytes;
  };
  const Screen wide{.columns = 120, .rows = 40};
  const Screen narrow{.columns = 40, .rows = 10};
  EXPECT_EQ(menu.clear(menu.frame(0, {}, wide), wide), "\033[4A\033[J");
  EXPECT_EQ(menu.clear(menu.frame(0, {}, {}), {}), "\033[4A\033[J");
  EXPECT_EQ(menu.clear(menu.frame(0, {}, narrow), narrow), upwards(5));
  // Drawn wide, then the terminal narrowed: the prompt wrapped to two rows.
  EXPECT_EQ(menu.clear(menu.frame(0, {}, wide), narrow), upwards(5));
  // Drawn narrow, then widened: the prompt's two rows stay two.
  EXPECT_EQ(menu.clear(menu.frame(0, {}, narrow), wide), upwards(5));
  const Frame window = menu.frame(1, {}, {.columns = 40, .rows = 4});
  EXPECT_EQ(window.view, (View{1, 1}));
  EXPECT_EQ(menu.clear(window, window.screen), upwards(3));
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
