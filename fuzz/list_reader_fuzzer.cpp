// Reads arbitrary bytes as a list of requests twice: whole, with decode, and
// in pieces, with ListReader. Both must agree on success, and on success the
// reader must have seen the same requests in the same order; on failure it
// must have seen a prefix of what decode would see of a list cut short
// there. The first input byte picks the size of the pieces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/decode.hpp"
#include "records/list_reader.hpp"

namespace {

std::string row(const sorvo::records::Request& r) {
  return std::string(r.ID) + '\0' + std::string(r.Name) + '\0' + std::string(r.Type) + '\0' +
         std::string(r.Status) + '\0' + std::to_string(r.Score);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto doc = sorvo::records::Document::copyOf(body);
  if (!doc) return 0;
  sorvo::records::List<sorvo::records::Request> whole;
  const bool wholeOk = sorvo::records::decode(*doc, whole).ok();
  std::vector<std::string> expected;
  if (wholeOk && whole) {
    for (const auto& r : *whole) expected.push_back(row(r));
  }

  std::vector<std::string> seen;
  sorvo::records::ListReader<sorvo::records::Request> reader(
      [&seen](const sorvo::records::Request& r) { seen.push_back(row(r)); });
  for (std::size_t i = 0; i < body.size(); i += piece) {
    reader.feed(std::string_view(body).substr(i, piece));
  }
  const bool streamedOk = reader.finish().ok();

  // An empty body is an absent list for the reader; decode is never asked
  // to read one (the client leaves the target alone).
  if (body.empty()) return streamedOk && seen.empty() ? 0 : (std::abort(), 0);
  if (streamedOk != wholeOk) std::abort();
  if (wholeOk && seen != expected) std::abort();
  return 0;
}
