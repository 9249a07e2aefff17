#include "listpath/list_reader.hpp"

#include <cerrno>
#include <memory>
#include <vector>

#include "json/arena.hpp"
#include "records/decode.hpp"
#include "records/document.hpp"
#include "records/element.hpp"

namespace sorvo::listpath {
namespace {

using records::Document;
using records::List;
using records::Request;

// Reads elements into records of its own and hands them on in order. The
// records' texts point into the elements' bytes and into `m_texts`, which
// both stay put until the records have been handed on.
template <class T>
class RecordReader final : public detail::ElementReader {
 public:
  RecordReader(const typename ListReader<T>::Each& each, std::uint64_t fields)
      : m_each(each), m_fields(fields) {}

  errors::Status read(std::string_view bytes) override {
    T& element = m_elements.emplace_back();
    errors::Status st = records::detail::readListElement(m_texts, bytes, element, m_fields);
    if (st.ok()) m_read = m_elements.size();
    return st;
  }
  // A record that failed to read is not handed on.
  void deliver() override {
    for (std::size_t i = 0; i < m_read; ++i) m_each(m_elements[i]);
    discard();
  }
  void discard() override {
    m_elements.clear();
    m_read = 0;
    m_texts.reset();
  }

 private:
  const typename ListReader<T>::Each& m_each;
  std::uint64_t m_fields;
  std::vector<T> m_elements;
  std::size_t m_read = 0;
  json::Arena m_texts;
};

// Checks elements and keeps nothing of them.
template <class T>
class RecordChecker final : public detail::ElementReader {
 public:
  errors::Status read(std::string_view bytes) override {
    errors::Status st = records::detail::checkListElement<T>(m_scratch, bytes);
    m_scratch.reset();
    return st;
  }
  void deliver() override {}
  void discard() override {}

 private:
  json::Arena m_scratch;
};

// A document that is no list at all, read whole: it must still be one that
// decode<List<T>> accepts (null, or fails as that would).
template <class T>
errors::Status validateWhole(std::string_view bytes) {
  Document doc{json::Buffer::copyOf(bytes), {}};
  if (doc.bytes.size() != bytes.size()) return errors::fromErrno(ENOMEM, "read body");
  return records::validate<List<T>>(doc);
}

}  // namespace

template <class T>
ListReader<T>::ListReader(Each each, std::span<const std::string_view> shown)
    : m_each(std::move(each)),
      m_fields(records::detail::fieldMask<T>(shown)),
      m_stream([this] { return std::make_unique<RecordReader<T>>(m_each, m_fields); },
               validateWhole<T>) {}

template <class T>
ListCheck<T>::ListCheck(std::size_t reserve)
    : m_stream([] { return std::make_unique<RecordChecker<T>>(); }, validateWhole<T>,
               detail::ElementStream::Holding::Body, reserve) {}

template class ListReader<Request>;
template class ListCheck<Request>;

}  // namespace sorvo::listpath
