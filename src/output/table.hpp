// Aligned plain-text tables: a header row and data rows, columns separated by
// at least two spaces and measured in display columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/result.hpp"
#include "memory/large_blocks.hpp"
#include "output/width.hpp"
#include "output/writer.hpp"

namespace sorvo::output {

// Collects the rows (copying each cell once into one shared buffer and
// measuring it then), and formats the whole table into one buffer. With a
// row per request these buffers reach megabytes: they live on
// memory::largeBlocks().
class Table {
 public:
  // The headers fix the column count; `ambiguous` is the run's decision
  // (see ambiguousWidth).
  Table(std::initializer_list<std::string_view> headers, AmbiguousWidth ambiguous);
  Table(std::span<const std::string_view> headers, AmbiguousWidth ambiguous);

  // Appends a data row. Cells beyond the column count are dropped unmeasured;
  // missing cells are empty.
  void addRow(std::initializer_list<std::string_view> cells);
  void addRow(std::span<const std::string_view> cells);

  std::size_t rows() const;

  // For a table that may take a row per element of a long list: takes
  // address space for its buffers at once, so they grow without ever being
  // copied (pages are only used as the rows fill them). When that room
  // cannot be had the buffers grow as they fill, as without the call.
  void expectManyRows();

  // The table's text: one line per row, the header's first, each ending in
  // "\n"; every column but the last padded with spaces to its width plus two.
  std::string format() const;
  // The same with the data rows in `order`: positions of data rows (0 is the
  // first added), each below rows().
  std::string format(std::span<const std::uint32_t> order) const;

  // Hands format() to `writer` in one call; returns the writer's error.
  errors::Status write(const Writer& writer) const;
  errors::Status write(const Writer& writer, std::span<const std::uint32_t> order) const;

 private:
  struct Cell {
    std::size_t end;    // offset in m_bytes just past the cell's text
    std::size_t width;  // display columns
  };

  void append(std::span<const std::string_view> cells);
  template <class String>
  void formatLines(String& out, const std::uint32_t* order, std::size_t count) const;

  AmbiguousWidth m_ambiguous;
  std::size_t m_columns;
  std::size_t m_lines = 0;                                // the header's and the data rows
  std::pmr::string m_bytes{memory::largeBlocks()};        // every cell's text, header row first
  std::pmr::vector<Cell> m_cells{memory::largeBlocks()};  // m_columns cells per row
  std::vector<std::size_t> m_widths;                      // per column: the widest cell so far
};

}  // namespace sorvo::output
