#include "records/list_reader.hpp"

#include <cerrno>
#include <memory>
#include <vector>

#include "json/arena.hpp"
#include "records/decode.hpp"
#include "records/document.hpp"
#include "records/element.hpp"

namespace sorvo::records {
namespace {

// Reads elements into records of its own and hands them on in order. The
// records' texts point into the elements' bytes and into `m_texts`, which
// both stay put until the records have been handed on.
template <class T>
class Reader final : public detail::ElementReader {
 public:
  explicit Reader(const typename ListReader<T>::Each& each) : m_each(each) {}

  errors::Status read(std::string_view bytes) override {
    T& element = m_elements.emplace_back();
    errors::Status st = detail::readShallow(m_texts, bytes, element);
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
  std::vector<T> m_elements;
  std::size_t m_read = 0;
  json::Arena m_texts;
};

}  // namespace

template <class T>
ListReader<T>::ListReader(Each each)
    : m_each(std::move(each)),
      m_stream([this] { return std::make_unique<Reader<T>>(m_each); },
               [](std::string_view bytes) -> errors::Status {
                 Document doc{json::Buffer::copyOf(bytes), {}};
                 if (doc.bytes.size() != bytes.size()) {
                   return errors::fromErrno(ENOMEM, "read body");
                 }
                 return validate<List<T>>(doc);
               }) {}

template class ListReader<Request>;

}  // namespace sorvo::records
