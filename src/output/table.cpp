#include "output/table.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace sorvo::output {

namespace {

constexpr std::size_t kGap = 2;  // spaces between columns, at the least
// The room expectManyRows takes: about half a million rows of a request list.
constexpr std::size_t kManyRowsBytes = std::size_t{64} << 20;

}  // namespace

Table::Table(std::initializer_list<std::string_view> headers, AmbiguousWidth ambiguous)
    : Table(std::span<const std::string_view>(headers.begin(), headers.size()), ambiguous) {}

Table::Table(std::span<const std::string_view> headers, AmbiguousWidth ambiguous)
    : m_ambiguous(ambiguous), m_columns(headers.size()), m_widths(headers.size(), 0) {
  append(headers);
}

void Table::addRow(std::initializer_list<std::string_view> cells) {
  append(std::span<const std::string_view>(cells.begin(), cells.size()));
}

void Table::addRow(std::span<const std::string_view> cells) { append(cells); }

std::size_t Table::rows() const { return m_lines - 1; }

void Table::expectManyRows() {
  try {
    m_bytes.reserve(kManyRowsBytes);
    m_cells.reserve(kManyRowsBytes / sizeof(Cell));
  } catch (const std::bad_alloc&) {
    // A system that counts address space as memory: grow as rows come.
  }
}

void Table::append(std::span<const std::string_view> cells) {
  for (std::size_t i = 0; i < m_columns; ++i) {
    std::size_t width = 0;
    if (i < cells.size()) {
      m_bytes.append(cells[i]);
      width = displayWidth(cells[i], m_ambiguous);
      m_widths[i] = std::max(m_widths[i], width);
    }
    m_cells.push_back({m_bytes.size(), width});
  }
  ++m_lines;
}

std::string Table::format() const {
  std::string out;
  formatLines(out, nullptr, 0);
  return out;
}

std::string Table::format(std::span<const std::uint32_t> order) const {
  std::string out;
  formatLines(out, order.data(), order.size());
  return out;
}

// Appends to the empty `out` the header, then the data rows
// `order[0..count)`, or all of them in the order they came when `order` is
// null.
template <class String>
void Table::formatLines(String& out, const std::uint32_t* order, std::size_t count) const {
  const std::size_t rows = m_lines - 1;
  if (order == nullptr) count = rows;
  // With no columns every line is empty.
  if (m_columns == 0) {
    out.assign(count + 1, '\n');
    return;
  }
  const std::size_t last = m_columns - 1;

  // Every line holds its cells' bytes, its padding and a line feed; the
  // padding of a line is the sum of the column widths and gaps (the last
  // column's excepted) less what its cells fill.
  std::size_t lineSpan = 1;
  for (std::size_t i = 0; i < last; ++i) lineSpan += m_widths[i] + kGap;
  const auto lineSize = [&](std::size_t line) {
    const std::size_t first = line * m_columns;
    const std::size_t begin = first == 0 ? 0 : m_cells[first - 1].end;
    std::size_t size = lineSpan + m_cells[first + last].end - begin;
    for (std::size_t i = 0; i < last; ++i) size -= m_cells[first + i].width;
    return size;
  };
  std::size_t total = lineSize(0);
  for (std::size_t k = 0; k < count; ++k)
    total += lineSize(order ? std::size_t{order[k]} + 1 : k + 1);
  // Sized once and filled in place: a long table is megabytes of small
  // pieces.
  out.resize(total);
  char* at = out.data();
  const auto putLine = [&](std::size_t line) {
    const std::size_t first = line * m_columns;
    std::size_t begin = first == 0 ? 0 : m_cells[first - 1].end;
    for (std::size_t i = 0; i < m_columns; ++i) {
      const Cell& cell = m_cells[first + i];
      const std::size_t size = cell.end - begin;
      std::memcpy(at, m_bytes.data() + begin, size);
      at += size;
      begin = cell.end;
      if (i != last) {
        const std::size_t pad = m_widths[i] - cell.width + kGap;
        std::memset(at, ' ', pad);
        at += pad;
      }
    }
    *at++ = '\n';
  };
  putLine(0);
  for (std::size_t k = 0; k < count; ++k) putLine(order ? std::size_t{order[k]} + 1 : k + 1);
}

errors::Status Table::write(const Writer& writer) const {
  std::pmr::string out(memory::largeBlocks());
  formatLines(out, nullptr, 0);
  return writer(out);
}

errors::Status Table::write(const Writer& writer, std::span<const std::uint32_t> order) const {
  std::pmr::string out(memory::largeBlocks());
  formatLines(out, order.data(), order.size());
  return writer(out);
}

}  // namespace sorvo::output
