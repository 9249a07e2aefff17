// What the streaming list reader needs from the decoder: one element read on
// its own. Not for other callers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "errors/result.hpp"
#include "json/arena.hpp"
#include "records/records.hpp"

namespace sorvo::records::detail {

// Reads one element of a list, `bytes` (followed by at least
// json::kPadding readable bytes), as a whole JSON document into `out`,
// failing exactly where decode<T> would. The lists inside it are checked,
// not kept, and so are the fields outside `fields` (a fieldMask). Texts
// whose escapes had to be undone go to `texts`; the others are views into
// `bytes`.
template <class T>
errors::Status readListElement(json::Arena& texts, std::string_view bytes, T& out,
                               std::uint64_t fields);

// The fields of T that `keys` name, for readListElement; every field when `keys`
// is empty.
template <class T>
std::uint64_t fieldMask(std::span<const std::string_view> keys);

// Fails where readListElement would, keeping nothing: texts are checked, not
// copied. `scratch` holds what a check must unescape (a timestamp's text).
template <class T>
errors::Status checkListElement(json::Arena& scratch, std::string_view bytes);

}  // namespace sorvo::records::detail
