/*
 * Runs the record decoder and encoder against small JSON bodies and compares fields, error
 * messages and encoded text with exact values. Decoding passes through one helper that stores each
 * document for good, because the records it fills hold views into those bytes; two thin wrappers
 * on top of it return either the filled record or the error message. Encoding goes the other way,
 * from hand-built records to text, and the last test joins both directions by demanding the same
 * bytes back. Most failures are checked by message, so a change of wording in the decoder shows up
 * here.
 */
#include "records/records.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>

#include "json/limits.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace sorvo::records {
namespace {

// Decodes `body` into `out`; the document stays alive for the whole test
// program, since `out` points into it.
template <class T>
errors::Status decodeText(const std::string& body, T& out) {
  // The static sits in a template, so each record type T has a deque of its own. Holding the
  // documents by shared_ptr means that growth of the deque never moves a document, and views from
  // earlier calls stay valid. Entries are never removed.
  static std::deque<std::shared_ptr<Document>> kept;
  kept.push_back(Document::copyOf(body));
  return decode(*kept.back(), out);
}

template <class T>
std::string encoded(const T& value) {
  auto text = records::toJson(value);
  // The streamed part is evaluated only when the expectation fails, so error() is not asked of a
  // successful result.
  EXPECT_TRUE(text.ok()) << text.error().message();
  // The empty string stands in for a failed encoding: the test goes on and its comparison fails
  // too, instead of reading a value that is not there.
  return text.ok() ? *text : std::string();
}

template <class T>
T decoded(const std::string& body) {
  // Braces value-initialize the target, so a field the body does not mention has its default.
  // After a failed decode the test is marked failed, but the record is still returned as far as it
  // was filled.
  T out{};
  auto status = decodeText(body, out);
  EXPECT_TRUE(status.ok()) << body << ": " << status.error().message();
  return out;
}

template <class T>
std::string failure(const std::string& body) {
  // The partly filled record is dropped and just the message leaves. A body that decodes after all
  // yields "<decoded>", which does not begin with "json: ", so callers that check no more than
  // that prefix notice an unexpected success as well.
  T out{};
  auto status = decodeText(body, out);
  if (status.ok()) return "<decoded>";
  return status.error().message();
}

TEST(RecordDecodeTest, KeysMatchExactlyOrWithoutCaseAndUnknownOnesAreIgnored) {
  auto r = decoded<Request>(
      R"({"ID":"r1","Name":"x","name":"Dark mode","unknown":{"deep":[1,2]},"GOAL_ALIGNMENT":2,)"
      R"("sCoRe":7.5,"\u212Aind":1,"ty\u0130pe":"ignored","status":null})");
  EXPECT_EQ(r.ID, "r1");
  EXPECT_EQ(r.Name, "Dark mode");
  EXPECT_EQ(r.GoalAlignment, 2.0);
  EXPECT_EQ(r.Score, 7.5);
  EXPECT_EQ(r.Type, "");
  EXPECT_EQ(r.Status, "");

  // Of two keys that select one field, the later one in the document wins,
  // whether it matched exactly or without regard to case.
  EXPECT_EQ(decoded<User>(R"({"name":"exact","NAME":"folded"})").Name, "folded");
  EXPECT_EQ(decoded<User>(R"({"NAME":"folded","name":"exact"})").Name, "exact");
  EXPECT_EQ(decoded<User>(R"({"id":"a","id":"b"})").ID, "b");
  // The Kelvin sign folds to "k".
  EXPECT_EQ(decoded<Tokens>(R"({"access_to\u212Aen":"t"})").AccessToken, "t");
}

TEST(RecordDecodeTest, MissingAndNullLeaveEmptyValues) {
  auto w = decoded<Workspace>(R"({"id":"w1","name":null,"team_size":"1-10"})");
  // A null text and a missing text both end up as an empty view, so the caller cannot tell them
  // apart. Lists and optional records keep more: has_value() separates absent from present but
  // empty.
  EXPECT_EQ(w.Name, "");
  EXPECT_EQ(w.TeamSize, "1-10");
  EXPECT_FALSE(w.Projects.has_value());
  EXPECT_FALSE(w.Member.has_value());

  // Assigning a fresh record replaces every field of w, so nothing from the previous body can
  // satisfy the checks below.
  w = decoded<Workspace>(R"({"projects":[],"workspace_member":{"role":2}})");
  ASSERT_TRUE(w.Projects.has_value());
  EXPECT_TRUE(w.Projects->empty());
  ASSERT_TRUE(w.Member.has_value());
  EXPECT_EQ(w.Member->Role, 2);

  // An explicit null has the same effect as a missing key: no list and no member, rather than an
  // empty list or a member with role 0.
  w = decoded<Workspace>(R"({"projects":null,"workspace_member":null})");
  EXPECT_FALSE(w.Projects.has_value());
  EXPECT_FALSE(w.Member.has_value());

  auto s = decoded<Source>(R"({"id":"s1","last_indexed_at":null,"lookup_status":"done"})");
  EXPECT_TRUE(s.LastIndexedAt.isZero());
  EXPECT_TRUE(decoded<Source>(R"({"id":"s1"})").LastIndexedAt.isZero());

  // Elements that are null become empty records.
  auto r = decoded<Request>(R"({"captures":[null,{"id":"c2"}],"spec":null})");
  // The null element still takes its place in the list, so the size is 2 and "c2" keeps index 1.
  ASSERT_EQ(r.Captures->size(), 2u);
  EXPECT_EQ((*r.Captures)[0].ID, "");
  EXPECT_EQ((*r.Captures)[1].ID, "c2");
  EXPECT_FALSE(r.Spec.has_value());
}

TEST(RecordDecodeTest, NullBodyAndStaleTargets) {
  // These targets are filled before decoding, which the other helpers never do. A null body must
  // clear the whole record, including the nested request on the heap; leaving the target untouched
  // would let "stale" survive.
  Spec spec;
  spec.ID = "stale";
  spec.Request.emplace().ID = "stale";
  ASSERT_TRUE(decodeText(" null ", spec).ok());
  EXPECT_EQ(spec.ID, "");
  EXPECT_FALSE(spec.Request.has_value());

  // The same target is used twice. Null turns three elements into an absent list, then [] has to
  // make the list present again with no elements.
  List<Request> list = std::vector<Request>(3);
  ASSERT_TRUE(decodeText("null", list).ok());
  EXPECT_FALSE(list.has_value());
  ASSERT_TRUE(decodeText("[]", list).ok());
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->empty());
}

TEST(RecordDecodeTest, NumbersAreTypedStrictly) {
  EXPECT_EQ(decoded<Tokens>(R"({"expires_in":3600})").ExpiresIn, 3600);
  // This is the smallest int64. Reading the digits first as a positive int64 and negating
  // afterwards would overflow, since 9223372036854775808 is one above the largest value.
  EXPECT_EQ(decoded<Tokens>(R"({"expires_in":-9223372036854775808})").ExpiresIn, INT64_MIN);
  EXPECT_EQ(decoded<Tokens>(R"({"expires_in":-0})").ExpiresIn, 0);
  // A float field takes every number form: integer, exponent and fraction. The effort literal is
  // 2^64 - 1, which fits uint64 but not int64; a double cannot hold it exactly, so both the
  // decoded value and the literal in the check round to 2^64.
  auto r =
      decoded<Request>(R"({"reach":5,"impact":1e3,"effort":18446744073709551615,"score":-0.5})");
  EXPECT_EQ(r.Reach, 5.0);
  EXPECT_EQ(r.Impact, 1000.0);
  EXPECT_EQ(r.Effort, 18446744073709551615.0);
  EXPECT_EQ(r.Score, -0.5);

  // Integer literals beyond 64 bits are still numbers for a float field,
  // including the plain form the encoder itself writes for 1e20.
  r = decoded<Request>(R"({"reach":100000000000000000000,"impact":-9223372036854775809,)"
                       R"("name":"1234567890123456789012345","effort":18446744073709551616})");
  EXPECT_EQ(r.Reach, 1e20);
  // The literal is one below the int64 range. As a double it rounds to -2^63, and the expected
  // value rounds the same way.
  EXPECT_EQ(r.Impact, -9223372036854775809.0);
  EXPECT_EQ(r.Name, "1234567890123456789012345");
  EXPECT_EQ(r.Effort, 18446744073709551616.0);
  // The comma after the digits is part of the search text, so a longer number or an added fraction
  // would not match. 1e20 is still written out in full, while 1e21 takes the exponent form in the
  // encoding test below.
  EXPECT_EQ(encoded(r).find(R"("reach":100000000000000000000,)") != std::string::npos, true);
}

TEST(RecordDecodeTest, TimestampsKeepTheirOffset) {
  auto spec = decoded<Spec>(R"({"created_at":"2024-05-01T10:00:00.500+02:00"})");
  // 10:00 at +02:00 is 08:00 UTC, which gives 1714550400. The half second is kept apart as
  // 500000000 nanoseconds, and formatting restores the original offset but trims .500 to .5.
  EXPECT_EQ(spec.CreatedAt.unixSeconds(), 1714550400);
  EXPECT_EQ(spec.CreatedAt.nanos(), 500000000);
  EXPECT_EQ(spec.CreatedAt.format(), "2024-05-01T10:00:00.5+02:00");
}

TEST(RecordDecodeTest, FailuresAreOneLineAndNameTheField) {
  using Decoder = std::function<std::string(const std::string&)>;
  struct Case {
    const char* name;
    Decoder decoder;
    std::string body;
    std::string want;  // the whole message, or a prefix ending in "..."
  };
  // Each decoder is an instance of failure for one target type. Storing them behind one function
  // type lets a single table mix records and lists.
  const Decoder request = failure<Request>;
  const Decoder tokens = failure<Tokens>;
  const Decoder user = failure<User>;
  const Decoder requests = failure<List<Request>>;
  // A message names the innermost record and its field, not the path: the bad id inside
  // request.captures is reported as Capture.id. With no field at hand, as for a body or a list
  // element, it says "value" instead. Integer fields go by the form of the literal, so 5.0 and 1e3
  // are refused although their values are whole. In the line break case the decoded text holds a
  // real newline, and the message must show it as backslash and n.
  const Case cases[] = {
      {"float from string", request, R"({"reach":"5"})",
       "json: cannot unmarshal string into field Request.reach of type float64"},
      {"text from number", user, R"({"id":5})",
       "json: cannot unmarshal number into field User.id of type string"},
      {"integer from 5.0", tokens, R"({"expires_in":5.0})",
       "json: cannot unmarshal number into field Tokens.expires_in of type int64"},
      {"integer from 1e3", tokens, R"({"expires_in":1e3})",
       "json: cannot unmarshal number into field Tokens.expires_in of type int64"},
      {"integer beyond int64", tokens, R"({"expires_in":9223372036854775808})",
       "json: cannot unmarshal number into field Tokens.expires_in of type int64"},
      {"integer beyond uint64", tokens, R"({"expires_in":100000000000000000000})",
       "json: cannot unmarshal number into field Tokens.expires_in of type int64"},
      {"invalid number", tokens, R"({"expires_in":012})", "json: invalid number literal"},
      {"integer from text", tokens, R"({"expires_in":"5"})",
       "json: cannot unmarshal string into field Tokens.expires_in of type int64"},
      {"bool from text", failure<Spec>, R"({"locked":"true"})",
       "json: cannot unmarshal string into field Spec.locked of type bool"},
      {"bool from number", failure<SolutionSelection>, R"({"custom":1})",
       "json: cannot unmarshal number into field SolutionSelection.custom of type bool"},
      {"list from object", failure<Workspace>, R"({"projects":{}})",
       "json: cannot unmarshal object into field Workspace.projects of type []Project"},
      {"record from array", failure<Workspace>, R"({"workspace_member":[]})",
       "json: cannot unmarshal array into field Workspace.workspace_member of type "
       "WorkspaceMember"},
      {"nested record from text", failure<Spec>, R"({"request":"r1"})",
       "json: cannot unmarshal string into field Spec.request of type Request"},
      {"deeply nested", failure<Spec>, R"({"request":{"captures":[{"id":"c"},{"id":7}]}})",
       "json: cannot unmarshal number into field Capture.id of type string"},
      {"timestamp without time", failure<Source>, R"({"last_indexed_at":"2024-03-01"})",
       "json: cannot parse \"2024-03-01\" as an RFC 3339 timestamp for field "
       "Source.last_indexed_at"},
      {"timestamp with a line break", failure<Source>, "{\"last_indexed_at\":\"x\\ny\"}",
       "json: cannot parse \"x\\ny\" as an RFC 3339 timestamp for field Source.last_indexed_at"},
      {"timestamp from number", failure<Source>, R"({"last_indexed_at":0})",
       "json: cannot unmarshal number into field Source.last_indexed_at of type timestamp"},
      {"record from array body", request, "[]",
       "json: cannot unmarshal array into value of type Request"},
      {"record from text body", request, R"("x")",
       "json: cannot unmarshal string into value of type Request"},
      {"list from object body", requests, "{}",
       "json: cannot unmarshal object into value of type []Request"},
      {"list element of wrong type", requests, "[{},1]",
       "json: cannot unmarshal number into value of type Request"},
      {"trailing data", request, "{} {}", "json: ..."},
      {"trailing data after null", request, "null null", "json: ..."},
      {"null misspelt", request, "nul", "json: ..."},
      {"white space only", request, " \n ", "json: ..."},
      {"empty body", request, "", "json: ..."},
      {"syntax error", request, R"({"id":"a",})", "json: ..."},
      {"invalid UTF-8", request, "{\"id\":\"\xff\"}", "json: ..."},
      {"meta from text", failure<ErrorBody>, R"({"code":"x","meta":"m"})",
       "json: cannot unmarshal string into field ErrorBody.meta of type object"},
      {"code from number", failure<ErrorBody>, R"({"code":422})",
       "json: cannot unmarshal number into field ErrorBody.code of type string"},
  };
  for (const auto& c : cases) {
    const std::string got = c.decoder(c.body);
    // A want that ends in "..." is compared without those three characters: "json: ..." demands
    // that the message start with "json: ". The size check comes first because the subtraction
    // would wrap for a shorter text.
    if (c.want.size() > 3 && c.want.compare(c.want.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(got.rfind(c.want.substr(0, c.want.size() - 3), 0), 0u) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
    // This applies to the prefix cases too, whose remaining text is not compared above.
    EXPECT_EQ(got.find('\n'), std::string::npos) << c.name;
  }
}

TEST(RecordDecodeTest, ListsAndDocuments) {
  auto list = decoded<List<Workspace>>(
      R"([{"id":"w1","projects":[{"id":"p1","workspace_id":"w1","name":"App"}]},{"id":"w2"}])");
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Projects->at(0).Name, "App");
  // The first workspace has projects and the second does not mention them, so this also shows that
  // no field carries over from one element to the next.
  EXPECT_FALSE((*list)[1].Projects.has_value());

  auto answers = decoded<AnswersDocument>(
      R"({"version":2,"answers":[{"solution_path_id":"P1","selections":[{"label":"A"},)"
      R"({"label":"T","custom":true}]},{"solution_path_id":"P2"}]})");
  // The unknown "version" key does not disturb the list after it. The second answer has no
  // "selections" key, so its list is absent, not empty.
  ASSERT_EQ(answers.Answers->size(), 2u);
  EXPECT_EQ(answers.Answers->at(0).Selections->at(1).Label, "T");
  EXPECT_TRUE(answers.Answers->at(0).Selections->at(1).Custom);
  EXPECT_FALSE(answers.Answers->at(1).Selections.has_value());

  auto err = decoded<ErrorBody>(R"({"error":"slow_down","meta":{"retry":[1,2.5,"x"]}})");
  EXPECT_EQ(err.Code, "");
  EXPECT_EQ(err.Error, "slow_down");
  ASSERT_TRUE(err.Meta.has_value());
  // Meta has no fixed shape, so it is compared by encoding it again: the integer, the fraction and
  // the text must each keep their kind and order.
  EXPECT_EQ(json::toJson(*err.Meta), R"({"retry":[1,2.5,"x"]})");
}

TEST(RecordDecodeTest, TextsPointIntoTheDocumentUnlessEscaped) {
  // This test holds the document itself, since it needs the address range of its bytes. It is
  // declared before the list and so outlives the views in it. In the raw literal \n and \" are
  // JSON escapes, not C++ ones.
  auto doc = Document::copyOf(R"([{"id":"s1","display_name":"Repo\n\"x\""}])");
  List<Source> sources;
  ASSERT_TRUE(decode(*doc, sources).ok());
  const TextView id = sources->at(0).ID;
  EXPECT_EQ(id, "s1");
  // The pointer must lie strictly inside the buffer, because the id follows the opening bracket,
  // the brace and its key. For the escaped name just the content is checked, not where it is
  // stored.
  EXPECT_TRUE(id.data() > doc->bytes.data() && id.data() < doc->bytes.data() + doc->bytes.size());
  EXPECT_EQ(sources->at(0).DisplayName, "Repo\n\"x\"");
}

TEST(RecordDecodeTest, WellFormedValuesUnderUnknownKeysNeverFail) {
  // Services written in JavaScript cut texts between the halves of a
  // surrogate pair, and send numbers no double holds.
  const char* bodies[] = {
      R"({"x":1e400,"id":"r1"})",
      R"({"x":-1e400,"y":123456789012345678901234567890,"id":"r1"})",
      R"({"x":{"y":[1e999,"\ud800",{"z":null}],"w":true},"id":"r1"})",
      R"({"\ud800":"a","id":"r1"})",
  };
  // The id comes after the odd value in each body, so reading "r1" proves that the decoder skipped
  // that value to its exact end and went on.
  for (const char* body : bodies) EXPECT_EQ(decoded<Request>(body).ID, "r1") << body;

  struct Case {
    const char* body;
    const char* want;
  };
  const Case texts[] = {
      {R"({"name":"\ud800"})", "\xEF\xBF\xBD"},
      {R"({"name":"a\udc00b"})",
       "a\xEF\xBF\xBD"
       "b"},
      {R"({"name":"\ud800\u0041"})",
       "\xEF\xBF\xBD"
       "A"},
      {R"({"name":"\ud83d\ude00!"})", "\xF0\x9F\x98\x80!"},
      {R"({"name":"\u00e9\/\t"})", "\xC3\xA9/\t"},
  };
  for (const auto& c : texts) EXPECT_EQ(decoded<Request>(c.body).Name, c.want) << c.body;

  // Numbers fail only where the field cannot hold them.
  EXPECT_EQ(decoded<Request>(R"({"reach":1e-400})").Reach, 0.0);
  // 1e400 is above the largest double, about 1.8e308, and fails here, though the same literal
  // passes under an unknown key. 1e-400 is merely too small and becomes 0.
  EXPECT_EQ(failure<Request>(R"({"reach":1e400})"),
            "json: cannot unmarshal number into field Request.reach of type float64");

  // The document must still be well-formed JSON everywhere.
  const char* malformed[] = {
      R"({"x":tru,"id":"r1"})",
      R"({"x":"\q"})",
      R"({"x":01})",
      R"({"x":[1,]})",
      "{\"x\":\"a\x01b\"}",
      R"({"x":nul})",
      R"({"x":-})",
      R"({"x":1.})",
      R"({"x":"\u12"})",
      R"({"x":{"a" 1}})",
      R"({"id":"a" "b"})",
      "{\"n\x01\":1}",
      // A text followed by a colon is no key.
      R"({"":"a":"}"},"x":1})",
      R"({"name":"a":"b","x":1})",
      R"({"x":["a":"b"]})",
      R"({"x":{"y":"a":"b"},"z":1})",
      R"({"created_at":"2024-05-01T10:00:00Z":"x","id":"b"})",
  };
  for (const char* body : malformed) {
    // The wording is left open, but "<decoded>" does not match the prefix, so a body accepted by
    // mistake fails the test.
    EXPECT_EQ(failure<Request>(body).rfind("json: ", 0), 0u) << body;
  }
}

// Records nested in records, values under unknown keys, the generic object
// of an error body: each level read takes a call of its own, so a document
// may nest 1,024 levels and no more, whatever holds the levels.
TEST(RecordDecodeTest, NestingIsBoundedWhateverHoldsIt) {
  const auto arrays = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  // objects(2) gives {"a":{"a":1}}. The innermost value is a number and adds no level.
  const auto objects = [](std::size_t levels) {
    std::string s;
    for (std::size_t i = 0; i < levels; ++i) s += R"({"a":)";
    s += "1";
    return s + std::string(levels, '}');
  };
  // A spec holding a request holding a spec, and so on: `levels` objects.
  const auto specs = [](std::size_t levels) {
    std::string s;
    // The outermost object is a Spec, so odd steps open "request" and even ones "spec": specs(3)
    // gives {"request":{"spec":{}}}. The final {} is a level too, which is why the loop starts at
    // 1 and levels must be at least 1.
    for (std::size_t i = 1; i < levels; ++i) s += i % 2 ? R"({"request":)" : R"({"spec":)";
    return s + "{}" + std::string(levels - 1, '}');
  };
  using Decoder = std::function<std::string(const std::string&)>;
  struct Case {
    const char* name;
    Decoder decoder;
    // The body with `levels` levels of nesting in all.
    std::function<std::string(std::size_t)> body;
  };
  // Each body subtracts the levels its wrapper uses. The "captures" case has an outer object, a
  // list and an element object, so 3 levels are taken and arrays(n - 3) brings the total to n. A
  // new case with the wrong number would miss the limit by one.
  const Case cases[] = {
      {"arrays under an unknown key", failure<Request>,
       [&](std::size_t n) { return R"({"zzz":)" + arrays(n - 1) + "}"; }},
      {"objects under an unknown key", failure<Tokens>,
       [&](std::size_t n) { return R"({"zzz":)" + objects(n - 1) + "}"; }},
      {"records in records", failure<Spec>, specs},
      {"the meta of an error body", failure<ErrorBody>,
       [&](std::size_t n) { return R"({"meta":)" + objects(n - 1) + "}"; }},
      {"a list field", failure<Request>,
       [&](std::size_t n) { return R"({"captures":[{"zzz":)" + arrays(n - 3) + "}]}"; }},
      {"a list element", failure<List<Request>>,
       [&](std::size_t n) { return R"([{"id":"a"},{"zzz":)" + objects(n - 2) + "}]"; }},
      {"an answers file", failure<AnswersDocument>,
       [&](std::size_t n) { return R"({"answers":[{"zzz":)" + arrays(n - 3) + "}]}"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit is inclusive: exactly kMaxDepth levels decode, and one more fails. Testing both
    // neighbours catches a count that is off by one in either direction.
    EXPECT_EQ(c.decoder(c.body(json::kMaxDepth)), "<decoded>");
    EXPECT_EQ(c.decoder(c.body(json::kMaxDepth + 1)), "json: exceeded max depth");
    // Far deeper than any stack, closed or not.
    const std::string deep = c.body(100000);
    EXPECT_EQ(c.decoder(deep), "json: exceeded max depth");
    // Half of the text is both too deep and cut off before its end. Either may be reported first,
    // so just the prefix is checked.
    EXPECT_EQ(c.decoder(deep.substr(0, deep.size() / 2)).rfind("json: ", 0), 0u);
  }
}

TEST(RecordEncodeTest, SpecWithNestedRequest) {
  Spec spec;
  spec.ID = "s1";
  spec.Title = "Dark <mode> & more";
  spec.Content = "# Title\n";
  spec.Locked = true;
  // The reference points into the heap record owned by spec.Request. Another emplace() or a
  // reset() there would leave it dangling.
  auto& req = spec.Request.emplace();
  req.ID = "r1";
  req.Reach = 1e21;
  req.Impact = 1e-7;
  req.GoalAlignment = 0.000001;
  req.Effort = 100;
  req.Score = 123456789.125;
  // An emplaced list without elements is written as [], while the untouched Captures is written as
  // null.
  req.SolutionPaths.emplace();
  req.CreatedAt = *json::Timestamp::parse("2024-05-01T10:00:00.500+02:00");
  EXPECT_EQ(encoded(spec),
            R"({"id":"s1","request_id":"","title":"Dark \u003cmode\u003e \u0026 more",)"
            R"("content":"# Title\n","locked":true,"request":{"id":"r1","name":"",)"
            R"("description":"","analysis":"","type":"","status":"","reach":1e+21,)"
            R"("impact":1e-7,"goal_alignment":0.000001,"effort":100,"score":123456789.125,)"
            R"("captures":null,"solution_paths":[],"spec":null,)"
            R"("created_at":"2024-05-01T10:00:00.5+02:00"},)"
            R"("created_at":"0001-01-01T00:00:00Z"})");
}

TEST(RecordEncodeTest, EveryFieldIsWrittenInOrder) {
  Workspace w;
  w.Member = WorkspaceMember{3};
  EXPECT_EQ(encoded(w),
            R"({"id":"","name":"","team_size":"","projects":null,"workspace_member":{"role":3}})");
  SolutionPath p;
  // The inner braces fill fields by position, so reordering the fields of a record in the header
  // changes what these rows mean. The views refer to string literals, which live as long as the
  // program.
  p.Options = std::vector<SolutionOption>{{"A", "high"}};
  p.Selections = std::vector<SolutionSelection>{{"A", true}};
  EXPECT_EQ(
      encoded(p),
      R"({"id":"","question":"","context":"","impact":"","multiple":false,)"
      R"("options":[{"label":"A","impact":"high"}],"selections":[{"label":"A","custom":true}]})");
  EXPECT_EQ(encoded(Source{}), R"({"id":"","provider":"","type":"","subject":"","display_name":"",)"
                               R"("lookup_status":"","last_indexed_at":"0001-01-01T00:00:00Z"})");
  EXPECT_EQ(encoded(Tokens{"a", "r", 60}),
            R"({"access_token":"a","refresh_token":"r","expires_in":60})");
}

TEST(RecordEncodeTest, CaptureInputLeavesOutEmptyOriginAndTags) {
  struct Case {
    CaptureInput in;
    const char* want;
  };
  // Only "origin_id" and "tags" can disappear: the second case still writes the empty description.
  // An absent and an empty tag list give the same output here, unlike the lists of other records,
  // which are written as null or [].
  const Case cases[] = {
      {{"p1", "text", "", std::nullopt}, R"({"project_id":"p1","description":"text"})"},
      {{"p1", "", "", std::vector<TextView>{}}, R"({"project_id":"p1","description":""})"},
      {{"p1", "t", "o1", std::nullopt},
       R"({"project_id":"p1","description":"t","origin_id":"o1"})"},
      {{"p1", "t", "", std::vector<TextView>{"a", "<b>"}},
       R"({"project_id":"p1","description":"t","tags":["a","\u003cb\u003e"]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.in), c.want);
}

TEST(RecordEncodeTest, AnswersKeepAbsentAndEmptySelectionsApart) {
  // The three answers cover each state of a list in turn: absent gives null, empty gives [], and
  // filled gives its elements.
  List<Answer> answers = std::vector<Answer>{{"P1", std::nullopt},
                                             {"P2", std::vector<Selection>{}},
                                             {"P3", std::vector<Selection>{{"T", true}}}};
  EXPECT_EQ(encoded(answers),
            R"([{"solution_path_id":"P1","selections":null},)"
            R"({"solution_path_id":"P2","selections":[]},)"
            R"({"solution_path_id":"P3","selections":[{"label":"T","custom":true}]}])");
}

TEST(RecordEncodeTest, AFloatJSONCannotHoldIsAnError) {
  Spec spec;
  // The NaN sits one record below the one being encoded, so the error has to travel out of the
  // nested request.
  spec.Request.emplace().Score = std::nan("");
  auto text = toJson(spec);
  // The assertion ends the test if encoding succeeded, so error() below is read only from a failed
  // result.
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message().rfind("json: unsupported value", 0), 0u)
      << text.error().message();
  List<Request> list = std::vector<Request>(1);
  // Negative infinity inside a list element covers the other kind of value JSON has no number for,
  // and the path through a list.
  list->front().Reach = -HUGE_VAL;
  EXPECT_FALSE(toJson(list).ok());
}

TEST(RecordEncodeTest, DecodedSpecReencodesAsReceived) {
  // Canonical form: all keys, in field order, compact.
  const std::string body =
      R"({"id":"s1","request_id":"r1","title":"T","content":"a\tb\u003c","locked":false,)"
      R"("request":{"id":"r1","name":"N","description":"D","analysis":"A","type":"feature",)"
      R"("status":"open","reach":3,"impact":2.5,"goal_alignment":0.1,"effort":1e-7,)"
      R"("score":75,"captures":[],"solution_paths":[{"id":"p","question":"Q?","context":"",)"
      R"("impact":"high","multiple":true,"options":null,"selections":[]}],)"
      R"("spec":{"id":"s1","request_id":"","title":"","content":"","locked":true,)"
      R"("request":null,"created_at":"2024-01-02T03:04:05Z"},)"
      R"("created_at":"2024-05-01T10:00:00.000000001-07:30"},)"
      R"("created_at":"2024-05-01T10:00:00+02:00"})";
  auto spec = decoded<Spec>(body);
  EXPECT_EQ(encoded(spec), body);

  // A copy is deep: changing the copy leaves the original alone.
  Spec copy = spec;
  // The two records hold their nested ones at different addresses, so this is true only because
  // Box compares contents, not pointers.
  EXPECT_EQ(copy, spec);
  // The change goes through two boxes, request and then spec. If either were shared between the
  // copies, the original title would change as well. The texts are still views into the same
  // document, but assigning one replaces the view and not the bytes.
  copy.Request->Spec->Title = "changed";
  EXPECT_EQ(spec.Request->Spec->Title, "");
  EXPECT_NE(copy, spec);
  EXPECT_EQ(encoded(spec), body);
}

}  // namespace
}  // namespace sorvo::records
