// The fast path of `request list`: a long list read while it arrives. The
// body of a list endpoint comes in pieces; the elements are cut apart as
// their bytes come in (records' ArrayFramer, which the whole-body decoder
// shares, so both refuse the same framing) and read on threads of their own
// (ElementStream), so only a few hundred kilobytes are ever held and reading
// overlaps the download. ListCheck keeps the body whole in one buffer that
// grows in place, for --json, which prints it once every element checked.
//
// This layer owns everything that only the streamed list needs: the
// reading threads and their hand-offs, the per-element readers, the whole
// body held while the threads read it where it lies. It exists apart so
// that every other command reads on the main thread, without modes:
// api::Client's streamed list operations are its only callers.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "errors/result.hpp"
#include "listpath/element_stream.hpp"
#include "records/records.hpp"

namespace sorvo::listpath {

template <class T>
class ListReader {
 public:
  // Sees every element, one at a time and in order, on one of the reading
  // threads (or on the caller's, for a short list). The element's texts are valid
  // only during the call; the lists inside it are checked but not kept.
  using Each = std::function<void(const T&)>;

  // `shown`: the keys of the fields `each` reads; the others are checked
  // and left empty. Empty fills every field.
  explicit ListReader(Each each, std::span<const std::string_view> shown = {});

  // The next piece of the document. Never throws: a failure is kept for
  // finish(), and once there is one the rest is only looked at as far as
  // its failure text needs.
  void feed(std::string_view piece) noexcept { m_stream.feed(piece); }

  // After the last piece: succeeds and fails where decode<List<T>> on the
  // whole document would (nothing fed, or null, is an absent list), once
  // `each` has seen the last element. Elements before a failure have been
  // seen. The cause texts of a document that is not well-formed may differ
  // from decode's.
  errors::Status finish() { return m_stream.finish(); }

 private:
  Each m_each;
  std::uint64_t m_fields;
  detail::ElementStream m_stream;
};

// Checks a list while it arrives, failing where decode<List<T>> on the whole
// document would, and keeps the body whole: for a caller that prints the
// body once it has been checked. The elements are checked on the reading
// threads where they lie in the body, so checking overlaps the download and
// the body is never copied.
template <class T>
class ListCheck {
 public:
  // `reserve`: the bytes the body may take before its buffer must grow.
  explicit ListCheck(std::size_t reserve = detail::kBodyReserve);

  void feed(std::string_view piece) noexcept { m_stream.feed(piece); }
  // After the last piece; the cause texts are ListReader's.
  errors::Status finish() { return m_stream.finish(); }
  // After finish(): the body as it arrived.
  json::Buffer takeBody() { return m_stream.takeBody(); }

 private:
  detail::ElementStream m_stream;
};

}  // namespace sorvo::listpath
