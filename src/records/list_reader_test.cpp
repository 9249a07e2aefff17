#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/decode.hpp"
#include "records/list_reader.hpp"

namespace sorvo::records {
namespace {

// What a caller can tell about one list: the requests it saw (id, name,
// type, status, score) and whether the whole succeeded.
struct Outcome {
  std::vector<std::string> seen;
  bool ok = false;
  std::string failure;
};

std::string row(const Request& r) {
  return std::string(r.ID) + "|" + std::string(r.Name) + "|" + std::string(r.Type) + "|" +
         std::string(r.Status) + "|" + std::to_string(r.Score);
}

// The list read whole by decode<List<Request>>.
Outcome whole(const std::string& body) {
  auto doc = Document::copyOf(body);
  List<Request> list;
  Outcome out;
  const errors::Status st = decode(*doc, list);
  out.ok = st.ok();
  if (!st.ok()) {
    out.failure = st.error().message();
  } else if (list) {
    for (const Request& r : *list) out.seen.push_back(row(r));
  }
  return out;
}

// The list fed to a ListReader in the given pieces.
Outcome streamed(const std::vector<std::string>& pieces) {
  Outcome out;
  ListReader<Request> reader([&out](const Request& r) { out.seen.push_back(row(r)); });
  for (const std::string& p : pieces) reader.feed(p);
  const errors::Status st = reader.finish();
  out.ok = st.ok();
  if (!st.ok()) out.failure = st.error().message();
  return out;
}

// Every way of cutting `body` in two, and byte by byte.
std::vector<std::vector<std::string>> cuts(const std::string& body) {
  std::vector<std::vector<std::string>> all;
  for (std::size_t i = 0; i <= body.size(); ++i) all.push_back({body.substr(0, i), body.substr(i)});
  std::vector<std::string> bytes;
  for (const char c : body) bytes.emplace_back(1, c);
  all.push_back(bytes);
  return all;
}

const std::string kTwo =
    R"( [ {"id":"r1","name":"Quote \" and \\","type":"feature","status":"new","score":7.5,)"
    R"("captures":[{"id":"c1","content":"x]}\\\"{["}],"solution_paths":[]},)" "\n"
    R"({"id":"r\u00e92","NAME":"Dark, [mode]","score":90,"unknown":{"a":[1,{"b":"]"}]}} ] )";

TEST(ListReaderTest, SeesWhatTheWholeDecoderSeesWhereverThePiecesAreCut) {
  const std::vector<std::string> bodies = {
      kTwo, "[]", " [ ] \n", "null", " null ", "[{}]", R"([{"id":"a","captures":null}])",
  };
  for (const std::string& body : bodies) {
    const Outcome expected = whole(body);
    ASSERT_TRUE(expected.ok) << body << ": " << expected.failure;
    for (const auto& pieces : cuts(body)) {
      const Outcome got = streamed(pieces);
      EXPECT_TRUE(got.ok) << body << " in " << pieces.size() << " pieces: " << got.failure;
      EXPECT_EQ(got.seen, expected.seen) << body;
    }
  }
  EXPECT_EQ(whole(kTwo).seen.size(), 2u);
  EXPECT_EQ(whole(kTwo).seen[0], "r1|Quote \" and \\|feature|new|7.500000");
}

TEST(ListReaderTest, FailsWhereTheWholeDecoderFails) {
  const std::vector<std::string> bodies = {
      " ",                                            // white space only
      R"([{"id":"a"},{"id":"b","score":"high"}])",  // an element of the wrong shape
      R"([{"id":"a"}, 5])",                           // an element that is no record
      R"([{"id":"a"},{"id":"b"})",                    // the body ends inside the list
      R"([{"id":"a"},{"id":"b)",                      // ... inside a string
      R"([{"id":"a"},])",                             // an element missing
      R"([,{"id":"a"}])",
      R"([{"id":"a"}] x)",                            // content after the list
      R"([{"id":"a"}][])",
      R"({"id":"a"})",                                // not a list
      R"("text")",
      R"(nul)",
      "[{\"id\":\"a\x01\"}]",                         // a control character in a text
      "[{\"id\":\"\xff\"}]",                          // not UTF-8
  };
  for (const std::string& body : bodies) {
    const Outcome expected = whole(body);
    ASSERT_FALSE(expected.ok) << body;
    for (const auto& pieces : cuts(body)) {
      const Outcome got = streamed(pieces);
      EXPECT_FALSE(got.ok) << body << " in " << pieces.size() << " pieces";
      EXPECT_EQ(got.failure.rfind("json: ", 0), 0u) << body << ": " << got.failure;
    }
  }
}

TEST(ListReaderTest, ElementsBeforeAFailureAreSeenAndNoneAfterIt) {
  const Outcome got = streamed({R"([{"id":"a"},{"id":"b","reach":"far"},{"id":"c"}])"});
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.seen, std::vector<std::string>{"a||||0.000000"});
  EXPECT_EQ(got.failure, whole(R"([{"id":"a"},{"id":"b","reach":"far"},{"id":"c"}])").failure);
}

TEST(ListReaderTest, NothingFedIsAnAbsentList) {
  const Outcome got = streamed({});
  EXPECT_TRUE(got.ok);
  EXPECT_TRUE(got.seen.empty());
}

}  // namespace
}  // namespace sorvo::records
