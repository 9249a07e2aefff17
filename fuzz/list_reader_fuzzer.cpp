// Reads arbitrary bytes as a list of requests whole, with decode, and in
// pieces three ways: with ListReader filling every field, with ListReader
// filling only the fields the table shows, and with ListCheck, which keeps
// the body whole. All must agree with decode on success; on success the
// readers must have seen the same requests in the same order (the fields not
// shown left empty), and ListCheck must keep the very bytes fed. The first
// input byte picks the size of the pieces and how much room ListCheck's
// buffer has before it must grow.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "listpath/list_reader.hpp"
#include "records/decode.hpp"

namespace {

std::string row(const sorvo::records::Request& r) {
  return std::string(r.ID) + '\0' + std::string(r.Name) + '\0' + std::string(r.Type) + '\0' +
         std::string(r.Status) + '\0' + std::to_string(r.Score);
}

// What a reader filling only id, name and score sees of `r`.
std::string shownRow(const sorvo::records::Request& r) {
  return std::string(r.ID) + '\0' + std::string(r.Name) + '\0' + '\0' + '\0' +
         std::to_string(r.Score);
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
  std::vector<std::string> expectedShown;
  if (wholeOk && whole) {
    for (const auto& r : *whole) {
      expected.push_back(row(r));
      expectedShown.push_back(shownRow(r));
    }
  }

  std::vector<std::string> seen;
  sorvo::listpath::ListReader<sorvo::records::Request> reader(
      [&seen](const sorvo::records::Request& r) { seen.push_back(row(r)); });
  for (std::size_t i = 0; i < body.size(); i += piece) {
    reader.feed(std::string_view(body).substr(i, piece));
  }
  const bool streamedOk = reader.finish().ok();

  static constexpr std::string_view kShown[] = {"id", "name", "score"};
  std::vector<std::string> seenShown;
  sorvo::listpath::ListReader<sorvo::records::Request> shownReader(
      [&seenShown](const sorvo::records::Request& r) { seenShown.push_back(row(r)); }, kShown);
  for (std::size_t i = 0; i < body.size(); i += piece) {
    shownReader.feed(std::string_view(body).substr(i, piece));
  }
  const bool shownOk = shownReader.finish().ok();

  sorvo::listpath::ListCheck<sorvo::records::Request> check(data[0] & 0x40 ? 16 : 1 << 20);
  for (std::size_t i = 0; i < body.size(); i += piece) {
    check.feed(std::string_view(body).substr(i, piece));
  }
  const bool checkOk = check.finish().ok();
  if (checkOk && check.takeBody().view() != body) std::abort();

  // An empty body is an absent list for the reader; decode is never asked
  // to read one (the client leaves the target alone).
  if (body.empty()) {
    return streamedOk && seen.empty() && shownOk && seenShown.empty() && checkOk
               ? 0
               : (std::abort(), 0);
  }
  if (streamedOk != wholeOk || shownOk != wholeOk || checkOk != wholeOk) std::abort();
  if (wholeOk && (seen != expected || seenShown != expectedShown)) std::abort();
  return 0;
}
