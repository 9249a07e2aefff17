#include "records/list_reader.hpp"

#include <cerrno>
#include <memory>

#include "json/arena.hpp"
#include "records/decode.hpp"
#include "records/document.hpp"
#include "records/element.hpp"

namespace sorvo::records {
namespace {

// What reading one element needs from one element to the next.
template <class T>
struct Scratch {
  json::Arena texts;
  T element{};
};

}  // namespace

template <class T>
ListReader<T>::ListReader(Each each)
    : m_stream(
          [each = std::move(each),
           scratch = std::make_shared<Scratch<T>>()](std::string_view bytes) -> errors::Status {
            SORVO_TRY(detail::readShallow(scratch->texts, bytes, scratch->element));
            each(scratch->element);
            // Unescaped texts are needed only during the call.
            scratch->texts.reset();
            return {};
          },
          [](std::string_view bytes) -> errors::Status {
            Document doc{json::Buffer::copyOf(bytes), {}};
            if (doc.bytes.size() != bytes.size()) return errors::fromErrno(ENOMEM, "read body");
            return validate<List<T>>(doc);
          }) {}

template class ListReader<Request>;

}  // namespace sorvo::records
