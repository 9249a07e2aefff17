#include "commands/groups.hpp"

namespace sorvo::commands {

cli::Command specCommand() {
  return cli::Command{
      .name = "spec",
      .usage = "Work with specs",
      .subcommands =
          {
              {.name = "list", .usage = "List specs in the current project",
               .action = runSpecList},
              {.name = "info", .usage = "Print a spec's metadata (without its markdown content)",
               .argsUsage = "<spec-id>", .action = runSpecInfo},
              {.name = "view", .usage = "Print a spec's markdown content",
               .argsUsage = "<spec-id>", .action = runSpecView},
              {.name = "download", .usage = "Write a spec's markdown content to a local file",
               .argsUsage = "<spec-id>",
               .options = {{.name = "output", .alias = "o", .kind = cli::OptionKind::Text,
                            .usage = "output file path (default: <title>.md)"}},
               .action = runSpecDownload},
              {.name = "lock", .usage = "Lock a spec to prevent further edits",
               .argsUsage = "<spec-id>", .action = runSpecLock},
          },
  };
}

errors::Status runSpecList(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runSpecInfo(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runSpecView(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runSpecDownload(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runSpecLock(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

}  // namespace sorvo::commands
