// Times decoding of a generated list of Request records of about 20 MB, the
// size of a large project's "request list" body. Not part of the test suite;
// build it with -DSORVO_BENCH=ON and run build/decode_requests.
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "api/records.hpp"
#include "records/decode.hpp"

namespace {

// One request as the service sends it, with captures and solution paths.
std::string requestJson(int i) {
  const std::string n = std::to_string(i);
  std::string s = R"({"id":"req_)" + n + R"(","name":"Feature request number )" + n +
                  R"(","description":"Users ask for a way to export their boards as PDF with )"
                  R"(custom headers and footers, including page numbers.","analysis":"Several )"
                  R"(customers mention this in support tickets; effort is moderate.","type":)"
                  R"("feature","status":"open","reach":)" +
                  std::to_string(i % 97) +
                  R"(,"impact":2.5,"goal_alignment":0.8,"effort":3,"score":)" +
                  std::to_string(i % 1000) + R"(.125,"captures":[)";
  for (int c = 0; c < 3; ++c) {
    if (c) s += ',';
    s +=
        R"({"id":"cap_)" + n + "_" + std::to_string(c) +
        R"(","name":"Ticket","description":"Customer wrote: I need PDF export.","status":"processed"})";
  }
  s += R"(],"solution_paths":[{"id":"sp_)" + n +
       R"(","question":"Which layout?","context":"Export","impact":"high","multiple":false,)"
       R"("options":[{"label":"A4","impact":"low"},{"label":"Letter","impact":"low"}],)"
       R"("selections":[]}],"spec":null,"created_at":"2024-05-01T10:00:00.5+02:00"})";
  return s;
}

}  // namespace

int main() {
  std::string body = "[";
  for (int i = 0; body.size() < 20u * 1000 * 1000; ++i) {
    if (i) body += ',';
    body += requestJson(i);
  }
  body += ']';
  auto doc = sorvo::records::Document::copyOf(body);

  double best = 1e9;
  std::size_t count = 0;
  for (int run = 0; run < 5; ++run) {
    sorvo::api::List<sorvo::api::Request> list;
    const auto start = std::chrono::steady_clock::now();
    auto status = sorvo::records::decode(*doc, list);
    const auto end = std::chrono::steady_clock::now();
    if (!status.ok()) {
      std::fprintf(stderr, "decode failed: %s\n", status.error().message().c_str());
      return 1;
    }
    count = list->size();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  // For comparison: the DOM parse alone with a fresh parser.
  double parseOnly = 1e9;
  for (int run = 0; run < 5; ++run) {
    simdjson::dom::parser parser;
    const auto start = std::chrono::steady_clock::now();
    auto doc = parser.parse(body);
    const auto end = std::chrono::steady_clock::now();
    if (doc.error()) return 1;
    parseOnly = std::min(parseOnly, std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::printf("simdjson DOM parse alone: %.1f ms\n", parseOnly);
  std::printf("%zu requests, %.1f MB: best of 5 decodes %.1f ms (%.0f MB/s)\n", count,
              body.size() / 1e6, best, body.size() / 1e3 / best);
  return 0;
}
