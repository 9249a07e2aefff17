#include "prompt/menu.hpp"

#include <algorithm>

#include "text/visible.hpp"

namespace sorvo::prompt {
namespace {

constexpr std::string_view kMarker = "  ";  // as wide as "> "
constexpr std::string_view kEllipsis = "\u2026";

// The start of `text` that fits in `columns` with "…" after it.
std::string cut(std::string_view text, std::size_t columns, text::AmbiguousWidth ambiguous) {
  const std::size_t ellipsis = text::displayWidth(kEllipsis, ambiguous);
  if (columns < ellipsis)
    return std::string(text.substr(0, text::fittingPrefix(text, columns, ambiguous)));
  std::string shown(text.substr(0, text::fittingPrefix(text, columns - ellipsis, ambiguous)));
  return shown.append(kEllipsis);
}

// `text` in rows of at most `columns`, broken at spaces where it can be (the
// space at a break is left out), at most `maxRows` of them, the last cut
// when the text goes on.
std::vector<std::string> wrap(std::string_view text, std::size_t columns, std::size_t maxRows,
                              text::AmbiguousWidth ambiguous) {
  std::vector<std::string> rows;
  for (;;) {
    if (text::displayWidth(text, ambiguous) <= columns) {
      rows.emplace_back(text);
      return rows;
    }
    if (rows.size() + 1 >= maxRows) {
      rows.push_back(cut(text, columns, ambiguous));
      return rows;
    }
    std::size_t end = text::fittingPrefix(text, columns, ambiguous);
    std::size_t next = end;
    if (const std::size_t space = text.substr(0, end + 1).rfind(' ');
        space != std::string_view::npos && space > 0) {
      end = space;
      next = space;
    } else if (end == 0) {
      // A character wider than the row takes a row of its own.
      end = next = text::fittingPrefix(text, 2, ambiguous);
    }
    rows.emplace_back(text.substr(0, end));
    while (next < text.size() && text[next] == ' ') ++next;
    text.remove_prefix(next);
    if (text.empty()) return rows;
  }
}

}  // namespace

Style styleFrom(const process::LookupEnv& lookupEnv) {
  if (!lookupEnv) return {};
  // An empty NO_COLOR asks for nothing: colour stays.
  return {.color = lookupEnv("NO_COLOR").empty(), .ambiguous = text::ambiguousWidth(lookupEnv)};
}

Menu::Menu(std::string_view label, std::span<const Item> items, Style style)
    : m_label(label), m_items(items), m_style(style) {
  m_visible.reserve(items.size());
  for (const Item& item : items) m_visible.push_back(text::visible(item.Label));
}

std::vector<std::string> Menu::promptRows(Screen screen) const {
  if (!screen.known()) return {std::string(m_label)};
  // Room for one item and the cursor's line below the prompt.
  const std::size_t maxRows = screen.rows > 2 ? screen.rows - 2 : 1;
  return wrap(m_label, screen.columns, maxRows, m_style.ambiguous);
}

std::string Menu::shownLabel(std::size_t i, Screen screen) const {
  const std::string& label = m_visible[i];
  if (!screen.known()) return label;
  const std::size_t room = screen.columns > kMarker.size() ? screen.columns - kMarker.size() : 0;
  if (text::displayWidth(label, m_style.ambiguous) <= room) return label;
  return cut(label, room, m_style.ambiguous);
}

std::size_t Menu::itemRows(std::size_t i, Screen screen) const {
  return text::rowsAt(std::string(kMarker) + shownLabel(i, screen), screen.columns,
                      m_style.ambiguous);
}

View Menu::place(std::size_t index, View previous, Screen screen) const {
  if (!screen.known()) return all();
  // After drawing, the cursor stands on the line below the menu. Were that
  // line below the screen, the prompt would scroll off the top, out of reach
  // of the erase, and stay behind in the scrollback.
  const std::size_t room = screen.rows - 1;
  const std::size_t promptRows = this->promptRows(screen).size();
  std::size_t total = promptRows;
  for (std::size_t i = 0; i < m_items.size() && total <= room; ++i) total += itemRows(i, screen);
  if (total <= room) return all();

  const std::size_t budget = room > promptRows ? room - promptRows : 0;
  std::size_t first = std::min(previous.first, index);
  std::size_t used = 0;
  for (std::size_t i = first; i <= index; ++i) used += itemRows(i, screen);
  // Scroll down just enough to bring the highlight into view...
  while (first < index && used > budget) used -= itemRows(first++, screen);
  std::size_t end = index + 1;
  // ...then fill the room below it, and above it (the screen may have grown).
  while (end < m_items.size() && used + itemRows(end, screen) <= budget) {
    used += itemRows(end++, screen);
  }
  while (first > 0 && used + itemRows(first - 1, screen) <= budget) {
    used += itemRows(--first, screen);
  }
  return {first, end - first};
}

Frame Menu::frame(std::size_t index, View previous, Screen screen) const {
  Frame frame{.view = place(index, previous, screen),
              .index = index,
              .screen = screen,
              .prompt = promptRows(screen),
              .labels = {}};
  frame.labels.reserve(frame.view.count);
  for (std::size_t i = frame.view.first; i < frame.view.first + frame.view.count; ++i) {
    frame.labels.push_back(shownLabel(i, screen));
  }
  return frame;
}

std::string Menu::render(const Frame& frame) const {
  std::string menu;
  for (const std::string& row : frame.prompt) menu.append(row).append("\r\n");
  for (std::size_t k = 0; k < frame.labels.size(); ++k) {
    const std::string& label = frame.labels[k];
    if (frame.view.first + k != frame.index) {
      menu.append(kMarker).append(label).append("\r\n");
    } else if (m_style.color) {
      menu.append("\033[36m> ").append(label).append("\033[0m\r\n");
    } else {
      menu.append("> ").append(label).append("\r\n");
    }
  }
  return menu;
}

std::size_t Menu::rows(const Frame& frame, Screen now) const {
  std::size_t rows = 0;
  for (const std::string& row : frame.prompt) {
    rows += text::rowsAt(row, now.columns, m_style.ambiguous);
  }
  for (const std::string& label : frame.labels) {
    rows += text::rowsAt(std::string(kMarker) + label, now.columns, m_style.ambiguous);
  }
  return rows;
}

std::string Menu::clear(const Frame& frame, Screen now) const {
  const std::size_t height = rows(frame, now);
  return frame.view == all() && height == m_items.size() + 1 ? erase(height) : clearUpwards(height);
}

std::string erase(std::size_t rows) { return "\033[" + std::to_string(rows) + "A\033[J"; }

std::string clearUpwards(std::size_t rows) {
  std::string bytes;
  for (std::size_t i = 0; i < rows; ++i) bytes.append("\033[A\033[2K");
  return bytes;
}

}  // namespace sorvo::prompt
