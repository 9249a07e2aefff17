// Display width of text in terminal columns, measured per grapheme cluster:
// the tables' column widths and the rows a line takes on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sorvo::text {

// The value of an environment variable; empty when unset.
using LookupEnv = std::function<std::string(std::string_view name)>;

// How many columns a character of ambiguous East Asian width takes.
enum class AmbiguousWidth : std::uint8_t { Narrow = 1, Wide = 2 };

// The variable that overrides the locale: "1" selects East Asian (wide)
// ambiguous characters, any other non-empty value narrow ones.
inline constexpr std::string_view kEastAsianWidthVariable = "SORVO_EAST_ASIAN_WIDTH";

// True when the locale name (a value of LC_ALL, LC_CTYPE or LANG) is an East
// Asian one: a Chinese, Japanese or Korean UTF-8 locale, or one of the East
// Asian code sets, unless it ends in "@cjk_narrow".
bool isEastAsianLocale(std::string_view locale);

// Decides the width of ambiguous characters for a whole run: the override
// variable when set, else the first non-empty of LC_ALL, LC_CTYPE and LANG;
// narrow when none is set.
AmbiguousWidth ambiguousWidth(const LookupEnv& lookupEnv);

// Columns that `text` takes. Each grapheme cluster is as wide as its first
// character of non-zero width: 2 for wide and full-width characters (and
// ambiguous ones when `ambiguous` is Wide), 0 for combining marks, zero-width
// characters, the soft hyphen and C0/C1 controls, 1 otherwise. A byte that is
// not valid UTF-8 counts as U+FFFD, itself ambiguous.
std::size_t displayWidth(std::string_view text, AmbiguousWidth ambiguous);

// Rows that `text`, written from the first column of a terminal `columns`
// wide and ended by a line break, takes: at least one. A cluster that does
// not fit in what is left of a row starts the next one, so a wide character
// never straddles two rows. A row filled to its last column takes the line
// break without wrapping. `columns` of 0 means unknown: one row.
std::size_t rowsAt(std::string_view text, std::size_t columns, AmbiguousWidth ambiguous);

// The length in bytes of the longest start of `text` that is made of whole
// grapheme clusters and takes at most `columns` columns.
std::size_t fittingPrefix(std::string_view text, std::size_t columns, AmbiguousWidth ambiguous);

}  // namespace sorvo::text
