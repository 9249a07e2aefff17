// What the decoders leave mapped once their records are gone.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "listpath/list_reader.hpp"
#include "records/decode.hpp"

namespace sorvo::listpath {
namespace {

using namespace records;

// Mappings advised for transparent huge pages ("hg" among the VmFlags of
// /proc/self/smaps): what the large buffers of a decode are made of.
std::size_t hugeAdvisedMappings() {
  std::ifstream smaps("/proc/self/smaps");
  std::size_t n = 0;
  std::string line;
  while (std::getline(smaps, line)) {
    if (line.rfind("VmFlags:", 0) == 0 && (line + " ").find(" hg ") != std::string::npos) ++n;
  }
  return n;
}

// A list of `count` requests with nested lists and escaped texts, as a long
// list from the service looks.
std::string requests(int count) {
  std::string body = "[";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) body += ',';
    body += R"({"id":"req_)" + n + R"(","name":"Export \u2014 number )" + n + R"(","score":)" + n;
    body += R"(.5,"description":"They say \"quarterly reports\".","type":"feature",)"
            R"("status":"open","captures":[{"id":"c1","name":"Ticket"},{"id":"c2"}],)"
            R"("solution_paths":[{"id":"sp","options":[{"label":"A4"},{"label":"Letter"}]}]})";
  }
  return body + "]";
}

// A document of a few megabytes decoded into records, or read while it
// arrives on the list reader's threads: once the document, the records and
// the reader are gone, none of the memory they used stays mapped.
TEST(DecodeMemory, NothingStaysMappedOnceTheRecordsAreGone) {
  const std::string body = requests(12000);
  ASSERT_GT(body.size(), std::size_t{2200000});
  const std::size_t before = hugeAdvisedMappings();
  {
    auto doc = Document::copyOf(body);
    ASSERT_TRUE(doc);
    List<Request> list;
    ASSERT_TRUE(decode(*doc, list).ok());
    ASSERT_EQ(list->size(), 12000u);
    EXPECT_EQ(list->back().SolutionPaths->front().Options->back().Label, "Letter");
  }
  EXPECT_EQ(hugeAdvisedMappings(), before) << "decode";
  {
    std::size_t seen = 0;
    ListReader<Request> reader([&seen](const Request&) { ++seen; });
    for (std::size_t at = 0; at < body.size(); at += 16384) reader.feed(body.substr(at, 16384));
    ASSERT_TRUE(reader.finish().ok());
    EXPECT_EQ(seen, 12000u);
  }
  EXPECT_EQ(hugeAdvisedMappings(), before) << "list reader";
}

}  // namespace
}  // namespace sorvo::listpath
