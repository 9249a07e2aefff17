// The selector's drawing, apart from the terminal: which items a screen of a
// given size has room for, the text of one frame and the rows it takes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "process/stream.hpp"
#include "text/width.hpp"

namespace sorvo::prompt {

// One menu entry: `ID` is what the caller gets back, `Label` what is shown.
struct Item {
  std::string ID;
  std::string Label;
};

// How the menu is drawn: the highlight in colour or as "> " alone, and how
// wide characters of ambiguous East Asian width are.
struct Style {
  bool color = true;
  text::AmbiguousWidth ambiguous = text::AmbiguousWidth::Narrow;
};

// The style the user's environment asks for: no colour when NO_COLOR is set
// and not empty; ambiguous widths as the tables measure them.
Style styleFrom(const process::LookupEnv& lookupEnv);

// The terminal's size in character cells; 0 when unknown.
struct Screen {
  std::size_t columns = 0;
  std::size_t rows = 0;
  bool known() const { return columns > 0 && rows > 0; }
  friend bool operator==(const Screen&, const Screen&) = default;
};

// The items on screen: `count` of them from `first`.
struct View {
  std::size_t first = 0;
  std::size_t count = 0;
  friend bool operator==(const View&, const View&) = default;
};

// One frame as it is drawn: the items in view with the highlight on
// `index`, laid out for `screen`, and its lines as they appear, the
// highlight's colour aside.
struct Frame {
  View view;
  std::size_t index = 0;
  Screen screen;
  // The prompt, in rows that each fit the screen's width.
  std::vector<std::string> prompt;
  // The labels of the items in view as shown: their controls made visible,
  // each cut to fit its row.
  std::vector<std::string> labels;
};

// The prompt and the items, laid out for a screen.
//
// On a screen of known size every line fits its row: the prompt is broken
// into rows between words (and cut with "…" when it would leave no room for
// an item), a label too wide for its row is cut with "…". So the rows a
// frame takes do not depend on how the terminal wraps, and a terminal that
// grows wider does not join them again: only a narrower one wraps them.
class Menu {
 public:
  // `label` and `items` must outlive the menu. `label` is drawn as it is;
  // the items' labels come from outside and are drawn through
  // text::visible.
  Menu(std::string_view label, std::span<const Item> items, Style style);

  // The frame with the highlight on `index`, the window following
  // `previous` (see place).
  Frame frame(std::size_t index, View previous, Screen screen) const;

  // The items to show with the highlight on `index`. All of them when the
  // whole menu and the cursor's line below it fit on `screen`, or when its
  // size is unknown. Otherwise as many as fit below the prompt, starting
  // from `previous.first` and scrolled no further than it takes to show the
  // highlight; at least the highlighted item.
  View place(std::size_t index, View previous, Screen screen) const;

  // The frame as one text. The highlighted item is "> " and its label, in
  // cyan when the style has colour; the others are two spaces and the
  // label; every line ends in "\r\n".
  std::string render(const Frame& frame) const;

  // Rows `frame` takes on a terminal that is now as wide as `now`: one that
  // was resized since has wrapped the frame's lines anew. One a line when
  // the width is unknown.
  std::size_t rows(const Frame& frame, Screen now) const;

  // Clears `frame`, the cursor on the line below it, on the terminal as it
  // is now, and leaves the cursor where the frame began. A whole menu of a
  // row a line goes with one erase to the end of the screen (see erase).
  // Any other frame goes row by row from the bottom up: some terminals
  // (tmux) save a screen cleared from its top left corner to the
  // scrollback, which would keep a copy of the menu there for every key.
  std::string clear(const Frame& frame, Screen now) const;

  View all() const { return {0, m_items.size()}; }

 private:
  std::vector<std::string> promptRows(Screen screen) const;
  std::string shownLabel(std::size_t i, Screen screen) const;
  std::size_t itemRows(std::size_t i, Screen screen) const;

  std::string_view m_label;
  std::span<const Item> m_items;
  Style m_style;
  // Each item's label with its controls made visible.
  std::vector<std::string> m_visible;
};

// Moves the cursor up `rows` lines and clears to the end of the screen.
std::string erase(std::size_t rows);

// Moves the cursor up and clears the row, `rows` times.
std::string clearUpwards(std::size_t rows);

}  // namespace sorvo::prompt
