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
};

// The items on screen: `count` of them from `first`.
struct View {
  std::size_t first = 0;
  std::size_t count = 0;
  friend bool operator==(const View&, const View&) = default;
};

// The prompt and the items, with the rows each line takes.
class Menu {
 public:
  // `label` and `items` must outlive the menu.
  Menu(std::string_view label, std::span<const Item> items, Style style);

  // The items to show with the highlight on `index`. All of them when the
  // whole menu and the cursor's line below it fit on `screen`, or when its
  // size is unknown. Otherwise as many as fit below the prompt, starting
  // from `previous.first` and scrolled no further than it takes to show the
  // highlight; at least the highlighted item.
  View place(std::size_t index, View previous, Screen screen) const;

  // The prompt and the view's items as one text. The highlighted item is
  // "> " and its label, in cyan when the style has colour; the others are
  // two spaces and the label; every line ends in "\r\n".
  std::string render(View view, std::size_t index) const;

  // Rows the prompt and the view's items take on `screen`, one a line when
  // its width is unknown.
  std::size_t rows(View view, Screen screen) const;

  // Clears the frame of `view` drawn on `screen`, the cursor on the line
  // below it, and leaves the cursor where the frame began. The whole menu
  // goes with one erase to the end of the screen (see erase). A window,
  // which starts at the top of the screen, goes row by row from the bottom
  // up: some terminals (tmux) save a screen cleared from its top left corner
  // to the scrollback, which would keep a copy of the window for every key.
  std::string clear(View view, Screen screen) const;

  View all() const { return {0, m_items.size()}; }

 private:
  std::size_t itemRows(std::size_t i, Screen screen) const;

  std::string_view m_label;
  std::span<const Item> m_items;
  Style m_style;
  // Each item's line as it is measured: two columns of marker, then the
  // label. "> " and two spaces are equally wide.
  std::vector<std::string> m_lines;
};

// Moves the cursor up `rows` lines and clears to the end of the screen.
std::string erase(std::size_t rows);

// Moves the cursor up and clears the row, `rows` times.
std::string clearUpwards(std::size_t rows);

}  // namespace sorvo::prompt
