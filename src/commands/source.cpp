#include "commands/groups.hpp"

namespace sorvo::commands {

cli::Command sourceCommand(Env& env) {
  return cli::Command{
      .name = "source",
      .usage = "Manage data sources",
      .subcommands =
          {
              {.name = "list", .usage = "List data sources in the current project",
               .action = withEnv(env, runSourceList)},
              {.name = "index", .usage = "Trigger re-indexing of a source",
               .argsUsage = "<source-id>", .action = withEnv(env, runSourceIndex)},
          },
  };
}

errors::Status runSourceList(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runSourceIndex(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

}  // namespace sorvo::commands
