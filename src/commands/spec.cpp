#include "commands/groups.hpp"

namespace sorvo::commands {

cli::Command specCommand(Env& env) {
  return cli::Command{
      .name = "spec",
      .usage = "Work with specs",
      .subcommands =
          {
              {.name = "list", .usage = "List specs in the current project",
               .action = withEnv(env, runSpecList)},
              {.name = "info", .usage = "Print a spec's metadata (without its markdown content)",
               .argsUsage = "<spec-id>", .action = withEnv(env, runSpecInfo)},
              {.name = "view", .usage = "Print a spec's markdown content",
               .argsUsage = "<spec-id>", .action = withEnv(env, runSpecView)},
              {.name = "download", .usage = "Write a spec's markdown content to a local file",
               .argsUsage = "<spec-id>",
               .options = {{.name = "output", .alias = "o", .kind = cli::OptionKind::Text,
                            .usage = "output file path (default: <title>.md)"}},
               .action = withEnv(env, runSpecDownload)},
              {.name = "lock", .usage = "Lock a spec to prevent further edits",
               .argsUsage = "<spec-id>", .action = withEnv(env, runSpecLock)},
          },
  };
}

errors::Status runSpecList(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runSpecInfo(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runSpecView(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runSpecDownload(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runSpecLock(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

}  // namespace sorvo::commands
