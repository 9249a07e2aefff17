/*
 * Checks parseOptions directly: one command line with the options that set a value or switch, then
 * a table of short ones that have to fail.
 */
#include "sandbox/options.hpp"

#include <gtest/gtest.h>

namespace sorvo::sandbox {
namespace {

TEST(SandboxOptions, ReadsEveryOptionAndRefusesBadValues) {
  auto o = parseOptions({"--port", "8787", "--auto-approve", "--token-ttl", "2", "--poll-interval",
                         "1", "--code-ttl", "30", "--seed-requests", "100000", "--exit-after",
                         "600", "--log"});
  ASSERT_TRUE(o.ok()) << o.error().message();
  EXPECT_EQ(o->port, 8787);
  EXPECT_TRUE(o->settings.device.autoApprove);
  EXPECT_EQ(o->settings.tokenTtl.count(), 2);
  EXPECT_EQ(o->settings.device.interval.count(), 1);
  EXPECT_EQ(o->settings.device.lifetime.count(), 30);
  EXPECT_EQ(o->settings.generatedRequests, 100000u);
  EXPECT_EQ(o->exitAfter.count(), 600);
  EXPECT_TRUE(o->log);

  // One past the top port, one below the lowest, a lifetime under its minimum of 1, a value left
  // out, digits with a trailing letter, and an unknown name.
  const std::vector<std::vector<std::string>> bad = {
      {"--port", "65536"}, {"--port", "-1"},          {"--token-ttl", "0"},
      {"--token-ttl"},     {"--poll-interval", "1s"}, {"--verbose"},
  };
  for (const auto& args : bad) {
    // Names the failing row; args[1] is read only when the row has one.
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_FALSE(parseOptions(args).ok());
  }
}

}  // namespace
}  // namespace sorvo::sandbox
