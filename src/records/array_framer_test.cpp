#include "records/array_framer.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <vector>

#include "json/buffer.hpp"
#include "json/limits.hpp"
#include "listpath/list_reader.hpp"
#include "records/decode.hpp"

namespace sorvo::records {
namespace {

using detail::ArrayFramer;
using listpath::ListReader;

// What the framer made of a body: its elements (each read back through the
// DOM parser and written compactly), and whether the whole was a list whose
// framing and elements all read.
struct Framed {
  bool array = true;  // false: the framer found no array to cut
  bool ok = false;
  std::vector<std::string> elements;
};

// The elements of `body` fed to the framer in `pieces`, as they arrive.
Framed frame(const std::vector<std::string>& pieces) {
  json::Buffer buffer;
  ArrayFramer framer;
  Framed out;
  simdjson::dom::parser parser;
  bool broken = false;
  const auto run = [&](bool last) {
    ArrayFramer::Range r;
    for (;;) {
      switch (framer.next(buffer.data(), buffer.size(), last, r)) {
        case ArrayFramer::Step::Element: {
          simdjson::dom::element e;
          const std::string text(buffer.view().substr(r.begin, r.end - r.begin));
          if (parser.parse(text).get(e) != simdjson::SUCCESS) {
            broken = true;
            return;
          }
          out.elements.push_back(simdjson::minify(e));
          break;
        }
        case ArrayFramer::Step::NeedMore:
          return;
        case ArrayFramer::Step::Done:
          out.ok = last;
          return;
        case ArrayFramer::Step::NotArray:
          out.array = false;
          return;
        case ArrayFramer::Step::Broken:
          EXPECT_EQ(framer.failure().message().rfind("json: ", 0), 0u);
          broken = true;
          return;
      }
    }
  };
  for (const std::string& p : pieces) {
    if (!buffer.append(p.data(), p.size())) ADD_FAILURE() << "out of memory";
    run(false);
    if (broken || !out.array) return out;
    // Keep only what the framer still needs, as the stream does.
    const std::size_t keep = framer.keepFrom();
    buffer.dropFront(keep);
    framer.dropped(keep);
  }
  run(true);
  if (broken) out.ok = false;
  return out;
}

// The DOM parser's verdict on the whole body, and the elements of the array
// it holds.
Framed strict(const std::string& body) {
  // Its default depth limit is ours.
  static_assert(simdjson::DEFAULT_MAX_DEPTH == json::kMaxDepth);
  simdjson::dom::parser parser;
  Framed out;
  simdjson::dom::element root;
  if (parser.parse(body).get(root) != simdjson::SUCCESS) return out;
  simdjson::dom::array items;
  if (root.get_array().get(items) != simdjson::SUCCESS) {
    out.array = false;
    return out;
  }
  out.ok = true;
  for (auto item : items) out.elements.push_back(simdjson::minify(item));
  return out;
}

std::vector<std::vector<std::string>> cuts(const std::string& body) {
  std::vector<std::vector<std::string>> all{{body}};
  for (std::size_t i = 0; i <= body.size(); ++i) all.push_back({body.substr(0, i), body.substr(i)});
  std::vector<std::string> bytes;
  for (const char c : body) bytes.emplace_back(1, c);
  all.push_back(bytes);
  return all;
}

std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Bodies that a framer which only counts brackets, or mistakes which bracket
// closes what, would cut into elements that each read well.
const std::vector<std::string> kBodies = {
    // Well-formed.
    "[]",
    " [ ] ",
    "[1]",
    "[{},[],\"\",0,null,true]",
    R"( [ {"id":"a","t":"x]},{\"[","n":[1,{"b":"}"}]} , {"id":"b"} ] )",
    R"(["\\",{"a":"\\\""},"\\\\\""])",
    R"([{"a":")" + std::string(100, 'x') + R"("},)" + std::string(70, ' ') + R"({"b":"\\"}])",
    "[" + nested(1023) + "]",
    // A brace, or a bracket, where a comma or the end belongs.
    R"([{"id":"w1","name":"A"}}{"id":"w2","name":"B"}])",
    R"([{"id":"w1"}]{"id":"w2"}])",
    R"([{"id":"w1"}}])",
    R"([{"id":"w1"}]])",
    R"([{}}])",
    R"([{}],{}])",
    R"([1}])",
    // Brackets crossed inside an element.
    R"([{"a":[1}]])",
    R"([{"a":1]})",
    R"([[{]}])",
    // Elements missing, lists never closed, content after the list.
    "[,]",
    "[1,]",
    "[,1]",
    "[1,,2]",
    "[",
    "[1",
    "[1,",
    R"([{"a":"]"})",
    "[] 1",
    "[][]",
    "[1] ]",
    "[\"a\\\"]",
    // Too deep: 1,025 levels with the list.
    "[" + nested(1024) + "]",
    // Not an array at all.
    "{}",
    "null",
    "1",
};

TEST(ArrayFramerTest, AgreesWithAStrictParserWhereverThePiecesAreCut) {
  for (const std::string& body : kBodies) {
    const Framed want = strict(body);
    for (const auto& pieces : cuts(body)) {
      const Framed got = frame(pieces);
      SCOPED_TRACE(body.substr(0, 80) + " in " + std::to_string(pieces.size()) + " pieces");
      ASSERT_EQ(got.array, want.array);
      if (!want.array) continue;
      ASSERT_EQ(got.ok, want.ok);
      if (want.ok) {
        EXPECT_EQ(got.elements, want.elements);
      }
    }
  }
}

// The two list readers on top of the framer: elements with no key that a
// request knows, so the only failures are those of the framing.
TEST(ArrayFramerTest, BothListReadersAcceptWhatTheStrictParserAccepts) {
  for (const std::string& body : kBodies) {
    const Framed want = strict(body);
    if (!want.array) continue;
    SCOPED_TRACE(body.substr(0, 80));
    auto doc = Document::copyOf(body);
    List<Request> list;
    const errors::Status whole = decode(*doc, list);
    // Numbers and arrays are no requests: only lists of objects can read.
    bool objects = true;
    for (const std::string& e : want.elements) objects = objects && e.front() == '{';
    if (want.ok && objects) {
      EXPECT_TRUE(whole.ok()) << whole.error().message();
    } else if (!want.ok) {
      ASSERT_FALSE(whole.ok());
      EXPECT_EQ(whole.error().message().rfind("json: ", 0), 0u) << whole.error().message();
    }
    for (const auto& pieces : cuts(body)) {
      ListReader<Request> reader([](const Request&) {});
      for (const std::string& p : pieces) reader.feed(p);
      EXPECT_EQ(reader.finish().ok(), whole.ok()) << pieces.size() << " pieces";
    }
  }
}

TEST(ArrayFramerTest, SaysWhyTheFramingBroke) {
  struct Case {
    std::string body;
    const char* want;
  };
  const Case cases[] = {
      {R"([{"id":"w1"}}{"id":"w2"}])", "json: invalid character '}' after array element"},
      {R"([{"a":1]})", "json: invalid character ']' after object key:value pair"},
      {"[{},]", "json: invalid character ']' looking for beginning of value"},
      {"[{},,{}]", "json: invalid character ',' looking for beginning of value"},
      {"[{}] {}", "json: invalid character after top-level value"},
      {"[{}, {\"a\":", "json: unexpected end of JSON input"},
      {"[" + nested(1024) + "]", "json: exceeded max depth"},
  };
  for (const auto& c : cases) {
    auto doc = Document::copyOf(c.body);
    List<Request> list;
    const errors::Status st = decode(*doc, list);
    ASSERT_FALSE(st.ok()) << c.body;
    EXPECT_EQ(st.error().message(), c.want) << c.body;
  }
}

}  // namespace
}  // namespace sorvo::records
