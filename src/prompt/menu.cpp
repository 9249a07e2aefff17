#include "prompt/menu.hpp"

#include <algorithm>

namespace sorvo::prompt {

Style styleFrom(const process::LookupEnv& lookupEnv) {
  if (!lookupEnv) return {};
  // An empty NO_COLOR asks for nothing: colour stays.
  return {.color = lookupEnv("NO_COLOR").empty(), .ambiguous = text::ambiguousWidth(lookupEnv)};
}

Menu::Menu(std::string_view label, std::span<const Item> items, Style style)
    : m_label(label), m_items(items), m_style(style) {
  m_lines.reserve(items.size());
  for (const Item& item : items) m_lines.push_back("  " + item.Label);
}

std::size_t Menu::itemRows(std::size_t i, Screen screen) const {
  return text::rowsAt(m_lines[i], screen.columns, m_style.ambiguous);
}

std::size_t Menu::rows(View view, Screen screen) const {
  std::size_t rows = text::rowsAt(m_label, screen.columns, m_style.ambiguous);
  for (std::size_t i = view.first; i < view.first + view.count; ++i) rows += itemRows(i, screen);
  return rows;
}

View Menu::place(std::size_t index, View previous, Screen screen) const {
  if (!screen.known()) return all();
  // After drawing, the cursor stands on the line below the menu. Were that
  // line below the screen, the prompt would scroll off the top, out of reach
  // of the erase, and stay behind in the scrollback.
  const std::size_t room = screen.rows - 1;
  const std::size_t promptRows = text::rowsAt(m_label, screen.columns, m_style.ambiguous);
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

std::string Menu::render(View view, std::size_t index) const {
  std::string menu;
  menu.append(m_label).append("\r\n");
  for (std::size_t i = view.first; i < view.first + view.count; ++i) {
    const std::string& label = m_items[i].Label;
    if (i != index) {
      menu.append("  ").append(label).append("\r\n");
    } else if (m_style.color) {
      menu.append("\033[36m> ").append(label).append("\033[0m\r\n");
    } else {
      menu.append("> ").append(label).append("\r\n");
    }
  }
  return menu;
}

std::string Menu::clear(View view, Screen screen) const {
  const std::size_t height = rows(view, screen);
  return view == all() ? erase(height) : clearUpwards(height);
}

std::string erase(std::size_t rows) { return "\033[" + std::to_string(rows) + "A\033[J"; }

std::string clearUpwards(std::size_t rows) {
  std::string bytes;
  for (std::size_t i = 0; i < rows; ++i) bytes.append("\033[A\033[2K");
  return bytes;
}

}  // namespace sorvo::prompt
