#include "listpath/list_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "json/limits.hpp"
#include "records/decode.hpp"

namespace sorvo::listpath {
namespace {

using namespace records;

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

// The list fed to a ListCheck in the given pieces, its buffer `reserve`
// bytes at first: `seen` holds the body it kept.
Outcome checked(const std::vector<std::string>& pieces,
                std::size_t reserve = detail::kBodyReserve) {
  Outcome out;
  ListCheck<Request> check(reserve);
  for (const std::string& p : pieces) check.feed(p);
  const errors::Status st = check.finish();
  out.ok = st.ok();
  if (!st.ok()) out.failure = st.error().message();
  out.seen.emplace_back(check.takeBody().view());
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
    R"("captures":[{"id":"c1","content":"x]}\\\"{["}],"solution_paths":[]},)"
    "\n"
    R"({"id":"r\u00e92","NAME":"Dark, [mode]","score":90,"unknown":{"a":[1,{"b":"]"}]}} ] )";

TEST(ListReaderTest, SeesWhatTheWholeDecoderSeesWhereverThePiecesAreCut) {
  // A text longer than the scanner's blocks, framing bytes inside it.
  const std::string longText = R"([{"id":"l","name":")" + std::string(70, 'x') + "],{[" +
                               std::string(70, 'y') + R"("},{"id":"m"}])";
  const std::vector<std::string> bodies = {
      kTwo, longText, "[]", " [ ] \n", "null", " null ", "[{}]", R"([{"id":"a","captures":null}])",
  };
  for (const std::string& body : bodies) {
    const Outcome expected = whole(body);
    ASSERT_TRUE(expected.ok) << body << ": " << expected.failure;
    for (const auto& pieces : cuts(body)) {
      const Outcome got = streamed(pieces);
      EXPECT_TRUE(got.ok) << body << " in " << pieces.size() << " pieces: " << got.failure;
      EXPECT_EQ(got.seen, expected.seen) << body;
      const Outcome check = checked(pieces, 16);
      EXPECT_TRUE(check.ok) << body << " in " << pieces.size() << " pieces: " << check.failure;
      EXPECT_EQ(check.seen, std::vector<std::string>{body});
    }
  }
  EXPECT_EQ(whole(kTwo).seen.size(), 2u);
  EXPECT_EQ(whole(kTwo).seen[0], "r1|Quote \" and \\|feature|new|7.500000");
}

TEST(ListReaderTest, FailsWhereTheWholeDecoderFails) {
  const std::vector<std::string> bodies = {
      " ",                                          // white space only
      R"([{"id":"a"},{"id":"b","score":"high"}])",  // an element of the wrong shape
      R"([{"id":"a"}, 5])",                         // an element that is no record
      R"([{"id":"a"},{"id":"b"})",                  // the body ends inside the list
      R"([{"id":"a"},{"id":"b)",                    // ... inside a string
      R"([{"id":"a"},])",                           // an element missing
      R"([,{"id":"a"}])",
      R"([{"id":"a"}] x)",  // content after the list
      R"([{"id":"a"}][])",
      R"({"id":"a"})",  // not a list
      R"("text")",
      R"(nul)",
      "[{\"id\":\"a\x01\"}]",  // a control character in a text
      "[{\"id\":\"\xff\"}]",   // not UTF-8
  };
  for (const std::string& body : bodies) {
    const Outcome expected = whole(body);
    ASSERT_FALSE(expected.ok) << body;
    for (const auto& pieces : cuts(body)) {
      const Outcome got = streamed(pieces);
      EXPECT_FALSE(got.ok) << body << " in " << pieces.size() << " pieces";
      EXPECT_EQ(got.failure.rfind("json: ", 0), 0u) << body << ": " << got.failure;
      const Outcome check = checked(pieces, 16);
      EXPECT_FALSE(check.ok) << body << " in " << pieces.size() << " pieces";
      EXPECT_EQ(check.failure.rfind("json: ", 0), 0u) << body << ": " << check.failure;
    }
  }
}

// Fields that are not shown are checked exactly as the whole decoder checks
// them, and left empty.
TEST(ListReaderTest, FieldsNotShownAreCheckedAndLeftEmpty) {
  const std::string_view shown[] = {"id", "score"};
  const auto read = [&](const std::string& body) {
    Outcome out;
    ListReader<Request> reader([&out](const Request& r) { out.seen.push_back(row(r)); }, shown);
    reader.feed(body);
    const errors::Status st = reader.finish();
    out.ok = st.ok();
    if (!st.ok()) out.failure = st.error().message();
    return out;
  };
  const Outcome good = read(R"([{"id":"a","NAME":"n \u00e9","Score":2.5,"reach":1e5,"type":"t"}])");
  EXPECT_TRUE(good.ok) << good.failure;
  EXPECT_EQ(good.seen, std::vector<std::string>{"a||||2.500000"});
  const std::string bad[] = {
      R"([{"id":"a","description":"bad \q escape"}])",
      R"([{"id":"a","reach":1e400}])",
      R"([{"id":"a","reach":"far"}])",
      R"([{"id":"a","effort":01}])",
      R"([{"id":"a","created_at":"yesterday"}])",
      R"([{"id":"a","name":5}])",
      R"([{"id":"a","spec":{"id":7}}])",
  };
  for (const std::string& body : bad) {
    const Outcome expected = whole(body);
    ASSERT_FALSE(expected.ok) << body;
    const Outcome got = read(body);
    EXPECT_FALSE(got.ok) << body;
    EXPECT_EQ(got.failure, expected.failure) << body;
  }
}

TEST(ListReaderTest, ElementsBeforeAFailureAreSeenAndNoneAfterIt) {
  const Outcome got = streamed({R"([{"id":"a"},{"id":"b","reach":"far"},{"id":"c"}])"});
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.seen, std::vector<std::string>{"a||||0.000000"});
  EXPECT_EQ(got.failure, whole(R"([{"id":"a"},{"id":"b","reach":"far"},{"id":"c"}])").failure);
}

// A list long enough to be read on a thread of its own, in pieces of a few
// sizes: the same elements in the same order, and a failure after thousands
// of elements still comes after exactly the ones before it.
TEST(ListReaderTest, LongListsAreSeenInOrderWhateverThePieces) {
  std::string body = "[";
  std::vector<std::string> ids;
  for (int i = 0; i < 6000; ++i) {
    ids.push_back("r" + std::to_string(i));
    body += (i ? ",\n " : "") + std::string(R"({"id":")") + ids.back() +
            R"(","name":"a \"quoted\" [name], {x}","captures":[{"id":"c","content":")" +
            std::string(200, 'z') + R"("}]})";
  }
  const auto split = [](const std::string& text, std::size_t size) {
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < text.size(); i += size) pieces.push_back(text.substr(i, size));
    return pieces;
  };
  const auto idsOf = [](const Outcome& o) {
    std::vector<std::string> out;
    for (const std::string& r : o.seen) out.push_back(r.substr(0, r.find('|')));
    return out;
  };
  for (const std::size_t size : {std::size_t{997}, std::size_t{65536}, std::size_t{700000}}) {
    SCOPED_TRACE(size);
    const Outcome good = streamed(split(body + "]", size));
    EXPECT_TRUE(good.ok) << good.failure;
    EXPECT_EQ(idsOf(good), ids);

    const Outcome bad = streamed(split(body + R"(,{"id":"x","score":"high"},{"id":"y"}])", size));
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(idsOf(bad), ids);

    const Outcome cut = streamed(split(body + R"(,{"id":"x)", size));
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(idsOf(cut), ids);
  }
}

// A list checked while it arrives and kept whole: its buffer, far too small
// at first, grows (and moves) while the threads check what arrived before,
// and the body kept is the body sent. The failure is the one of the element
// that does not decode, wherever it lies.
TEST(ListCheckTest, LongListsAreCheckedInPlaceAndKeptWhole) {
  std::string body = "[";
  for (int i = 0; i < 6000; ++i) {
    body += (i ? ",\n " : "") + std::string(R"({"id":"r)") + std::to_string(i) +
            R"(","name":"caf\u00e9 \"q\" [n]","score":1.5,"created_at":"2026-01-02T03:04:05Z",)"
            R"("captures":[{"id":"c","content":")" +
            std::string(200, 'z') + R"("}]})";
  }
  const auto split = [](const std::string& text, std::size_t size) {
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < text.size(); i += size) pieces.push_back(text.substr(i, size));
    return pieces;
  };
  const std::string bad = R"(,{"id":"x","captures":[{"id":"c","content":"\q"}]},{"id":"y"}])";
  const std::string expected = whole(body + bad).failure;
  ASSERT_FALSE(expected.empty());
  for (const std::size_t reserve : {std::size_t{4096}, detail::kBodyReserve}) {
    for (const std::size_t size : {std::size_t{997}, std::size_t{65536}, std::size_t{700000}}) {
      SCOPED_TRACE(std::to_string(reserve) + " " + std::to_string(size));
      const Outcome good = checked(split(body + "]", size), reserve);
      EXPECT_TRUE(good.ok) << good.failure;
      EXPECT_EQ(good.seen, std::vector<std::string>{body + "]"});

      const Outcome failed = checked(split(body + bad, size), reserve);
      EXPECT_FALSE(failed.ok);
      EXPECT_EQ(failed.failure, expected);

      const Outcome cut = checked(split(body + R"(,{"id":"x)", size), reserve);
      EXPECT_FALSE(cut.ok);
      EXPECT_EQ(cut.failure.rfind("json: ", 0), 0u) << cut.failure;
    }
  }
}

// An element that fails after hundreds of good ones, in the last run or
// the one that makes the buffer grow (and move): every reader hands on the
// runs before it, ends with its failure and returns, however the pieces
// fall. The element that starts with a byte order mark is one that a
// reader which skips a document's mark would take for good.
TEST(ListCheckTest, AnElementThatFailsLateEndsTheListWhileTheBufferGrows) {
  std::string body = "[";
  for (int i = 0; i < 600; ++i) {
    body += (i ? "," : "") + std::string(R"({"id":"r)") + std::to_string(i) + R"(","name":")" +
            std::string(2000, 'n') + "\"}";
  }
  const std::string tails[] = {
      ",\xEF\xBB\xBF{\"id\":\"x\"}]",
      ",\xEF\xBB\xBF{\"id\":\"x\"},{\"id\":\"y\"}]",
      ",{\"id\":\"x\",\"score\":\"high\"}]",
      ",{\"id\":\"x\",\"score\":\"high\"}",
  };
  const auto split = [](const std::string& text, std::size_t size) {
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < text.size(); i += size) pieces.push_back(text.substr(i, size));
    return pieces;
  };
  for (const std::string& tail : tails) {
    const Outcome expected = whole(body + tail);
    ASSERT_FALSE(expected.ok) << tail;
    for (const std::size_t size : {std::size_t{61}, std::size_t{4096}, std::size_t{1} << 20}) {
      SCOPED_TRACE(tail + " in pieces of " + std::to_string(size));
      const Outcome got = streamed(split(body + tail, size));
      EXPECT_FALSE(got.ok);
      EXPECT_EQ(got.failure, expected.failure);
      EXPECT_EQ(got.seen.size(), 600u);
      for (const std::size_t reserve : {std::size_t{4096}, body.size() - 3000}) {
        const Outcome check = checked(split(body + tail, size), reserve);
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.failure, expected.failure);
      }
    }
  }
}

// A reader dropped without finish() (the body broke off) stops its threads:
// nothing reads or hands on elements once it is gone.
TEST(ListReaderTest, AReaderLeftUnfinishedStopsCleanly) {
  std::atomic<int> seen = 0;
  {
    ListReader<Request> reader([&seen](const Request&) { ++seen; });
    std::string piece = "[";
    for (int i = 0; i < 4000; ++i)
      piece += R"({"id":"r","name":")" + std::string(300, 'n') + "\"},";
    reader.feed(piece);
  }
  const int atEnd = seen;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(seen, atEnd);
}

// A long list is read on threads of their own, whose stacks must hold the
// deepest element too.
TEST(ListReaderDepthTest, ElementsAtTheLimitReadOnEveryThread) {
  // The list, the element, and below it objects down to the last level.
  std::string element = R"({"id":"r","zzz":)";
  for (std::size_t level = 3; level < json::kMaxDepth; ++level) element += R"({"request":)";
  element += "{}" + std::string(json::kMaxDepth - 3, '}') + "}";
  std::string body = "[";
  for (int i = 0; i < 40; ++i) body += (i ? "," : "") + element;
  body += "]";
  std::atomic<int> seen = 0;
  ListReader<Request> reader([&seen](const Request&) { ++seen; });
  for (std::size_t i = 0; i < body.size(); i += 4096)
    reader.feed(std::string_view(body).substr(i, 4096));
  const errors::Status st = reader.finish();
  EXPECT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(seen, 40);
}

TEST(ListReaderTest, NothingFedIsAnAbsentList) {
  const Outcome got = streamed({});
  EXPECT_TRUE(got.ok);
  EXPECT_TRUE(got.seen.empty());
}

}  // namespace
}  // namespace sorvo::listpath
