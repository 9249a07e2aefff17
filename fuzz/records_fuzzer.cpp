// Feeds arbitrary bytes to the record decoders. Whatever decodes must encode,
// decode again and encode to the very same bytes; timestamps that parse must
// format to text that parses to the same instant and offset. The one known
// difference: a negative zero may come back as 0 (and then stays put). What
// validate accepts, decode accepts, and the other way round.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/reader.hpp"
#include "json/timestamp.hpp"
#include "json/writer.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace {

// Checks that `again`, the encoding of what `encoded` decoded to, is the same
// text, allowing only a negative zero to turn into 0.
void expectStable(const std::string& encoded, const std::string& again, const std::string& third) {
  if (again == encoded) return;
  if (encoded.find("-0") == std::string::npos || third != again) std::abort();
}

template <class T>
std::string reencode(const std::string& body) {
  auto doc = sorvo::records::Document::copyOf(body);
  T value{};
  if (!doc || !sorvo::records::decode(*doc, value).ok()) std::abort();
  auto text = sorvo::records::toJson(value);
  if (!text.ok()) std::abort();
  return *text;
}

template <class T>
void roundTrip(const std::string& body) {
  auto doc = sorvo::records::Document::copyOf(body);
  if (!doc) return;
  T first{};
  const bool decoded = sorvo::records::decode(*doc, first).ok();
  if (decoded != sorvo::records::validate<T>(*doc).ok()) std::abort();
  if (!decoded) return;
  // Decoded floats are finite, so the record always encodes.
  auto text = sorvo::records::toJson(first);
  if (!text.ok()) std::abort();
  const std::string encoded = *text;
  const std::string again = reencode<T>(encoded);
  expectStable(encoded, again, again == encoded ? again : reencode<T>(again));
}

void timestamp(const std::string& text) {
  auto t = sorvo::json::Timestamp::parse(text);
  if (!t) return;
  auto again = sorvo::json::Timestamp::parse(t->format());
  if (!again || !(*again == *t) || again->offsetSeconds() != t->offsetSeconds()) std::abort();
}

void value(const std::string& body) {
  auto v = sorvo::json::parse(body);
  if (!v.ok()) return;
  const std::string encoded = sorvo::json::toJson(*v);
  auto reencode = [](const std::string& text) {
    auto parsed = sorvo::json::parse(text);
    if (!parsed.ok()) std::abort();
    return sorvo::json::toJson(*parsed);
  };
  const std::string again = reencode(encoded);
  expectStable(encoded, again, again == encoded ? again : reencode(again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the target, the rest is the body.
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  using namespace sorvo::records;
  switch (data[0] % 10) {
    case 0:
      roundTrip<Spec>(body);
      break;
    case 1:
      roundTrip<Request>(body);
      break;
    case 2:
      roundTrip<List<Request>>(body);
      break;
    case 3:
      roundTrip<List<Workspace>>(body);
      break;
    case 4:
      roundTrip<List<Source>>(body);
      break;
    case 5:
      roundTrip<AnswersDocument>(body);
      break;
    case 6:
      roundTrip<ErrorBody>(body);
      break;
    case 7:
      roundTrip<Tokens>(body);
      break;
    case 8:
      value(body);
      break;
    default:
      timestamp(body);
      break;
  }
  return 0;
}
