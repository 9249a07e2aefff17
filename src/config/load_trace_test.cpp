// What the trace learns from Load: which file was read, by which variable
// its path was chosen, and what set the API base and the project.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"
#include "config/test_env.hpp"
#include "process/stream.hpp"
#include "trace/trace.hpp"

namespace sorvo::config {
namespace {

using LoadTraceTest = testing::ConfigEnvTest;
using ::testing::HasSubstr;

TEST_F(LoadTraceTest, NamesTheFileAndWhatDecidedEachSetting) {
  const std::string path = useConfigFile();
  writeFile(path, "api_base = 'http://u:SECRET@file'\n[context]\nproject_id = 'P1'\n");
  ::setenv("SORVO_PROJECT", "P9", 1);
  process::StringWriter err;
  trace::Trace trace(err);
  auto cfg = loadTraced(&trace);
  ASSERT_TRUE(cfg.ok()) << cfg.error().message();
  EXPECT_EQ(cfg->Context.ProjectID, "P9");
  EXPECT_EQ(err.text, "sorvo debug: * config: read " + path +
                          " (path from SORVO_CONFIG)\n"
                          "sorvo debug: * config: api_base http://u:***@file from the file\n"
                          "sorvo debug: * config: project P1 from the file\n"
                          "sorvo debug: * config: SORVO_PROJECT sets the project P9\n");

  ::unsetenv("SORVO_CONFIG");
  ::setenv("XDG_CONFIG_HOME", (dir + "/none").c_str(), 1);
  ::setenv("SORVO_API_BASE", "http://env", 1);
  err.text.clear();
  ASSERT_TRUE(loadTraced(&trace).ok());
  EXPECT_THAT(err.text, HasSubstr("* config: no file at " + dir +
                                  "/none/sorvo/config.toml (path from XDG_CONFIG_HOME): the "
                                  "defaults stand\n"));
  EXPECT_THAT(err.text, HasSubstr("* config: SORVO_API_BASE sets the API base http://env\n"));

  // Typed without its scheme, the base is no URL to the trace's own hiding.
  ::setenv("SORVO_API_BASE", "u:SECRET@host:1/v1", 1);
  err.text.clear();
  ASSERT_TRUE(loadTraced(&trace).ok());
  EXPECT_THAT(err.text, HasSubstr("* config: SORVO_API_BASE sets the API base ***@host:1/v1\n"));
  EXPECT_THAT(err.text, ::testing::Not(HasSubstr("SECRET")));
}

}  // namespace
}  // namespace sorvo::config
