#include "commands/groups.hpp"

namespace sorvo::commands {

cli::Command captureCommand(Env& env) {
  using cli::OptionKind;
  return cli::Command{
      .name = "capture",
      .usage = "Feed raw feedback into Sorvo",
      .subcommands =
          {
              {.name = "create", .usage = "Create a capture from a message, file, or stdin",
               .argsUsage = "[-]",
               .options =
                   {
                       {.name = "message", .alias = "m", .kind = OptionKind::Text,
                        .usage = "feedback text"},
                       {.name = "file", .alias = "f", .kind = OptionKind::Text,
                        .usage = "read feedback from a file"},
                       {.name = "origin", .kind = OptionKind::Text, .usage = "origin id"},
                       {.name = "tag", .kind = OptionKind::List, .usage = "tag name (repeatable)"},
                   },
               .action = withEnv(env, runCaptureCreate)},
          },
  };
}

errors::Status runCaptureCreate(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

}  // namespace sorvo::commands
