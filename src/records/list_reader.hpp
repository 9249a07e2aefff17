// Reading a long list while it arrives. The body of a list endpoint comes in
// pieces; each element is read as soon as its last byte is in and handed on,
// so only the unfinished element is ever held, and reading overlaps the
// download.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "errors/result.hpp"
#include "json/arena.hpp"
#include "json/buffer.hpp"
#include "records/records.hpp"

namespace sorvo::records {

template <class T>
class ListReader {
 public:
  // Sees every element in order. Its texts are valid only during the call;
  // the lists inside it are checked but not kept.
  using Each = std::function<void(const T&)>;

  explicit ListReader(Each each) : m_each(std::move(each)) {}

  // The next piece of the document. Never throws: a failure is kept for
  // finish(), and once there is one the rest is only looked at as far as
  // its failure text needs.
  void feed(std::string_view piece) noexcept;

  // After the last piece: succeeds and fails where decode<List<T>> on the
  // whole document would (nothing fed, or null, is an absent list). Elements
  // before a failure have been handed on already. The cause texts of a
  // document that is not well-formed may differ from decode's.
  errors::Status finish();

 private:
  enum class State {
    Start,      // before the first byte that is not white space
    First,      // after "[", before the first element or "]"
    Next,       // after ",", before the next element
    InElement,  // inside an element
    After,      // after the closing "]"
    Whole,      // not an array: held whole and decoded at the end
    Broken,     // the array's framing is broken: the rest is held for the failure text
    Failed,     // an element failed to decode
  };

  void process();
  void scanAll();
  bool findElementEnd();
  void readElement(std::size_t end);
  void breakAt(std::size_t from, std::string_view prefix);
  void compact();

  Each m_each;
  State m_state = State::Start;
  bool m_fedAny = false;
  // The bytes not used up yet, with the reader's padding behind them.
  json::Buffer m_pending;
  std::size_t m_pos = 0;           // where scanning goes on in m_pending
  std::size_t m_elementStart = 0;  // of the element being scanned
  int m_depth = 0;
  bool m_inString = false;
  std::string_view m_brokenPrefix;
  json::Arena m_texts;
  T m_element{};
  std::optional<errors::Error> m_failure;
};

}  // namespace sorvo::records
