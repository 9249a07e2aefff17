#include "commands/groups.hpp"

namespace sorvo::commands {

cli::Command sourceCommand() {
  return cli::Command{
      .name = "source",
      .usage = "Manage data sources",
      .subcommands =
          {
              {.name = "list", .usage = "List data sources in the current project",
               .action = runSourceList},
              {.name = "index", .usage = "Trigger re-indexing of a source",
               .argsUsage = "<source-id>", .action = runSourceIndex},
          },
  };
}

errors::Status runSourceList(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runSourceIndex(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

}  // namespace sorvo::commands
