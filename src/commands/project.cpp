#include "commands/groups.hpp"

namespace sorvo::commands {

cli::Command projectCommand() {
  return cli::Command{
      .name = "project",
      .usage = "Manage project context",
      .subcommands =
          {
              {.name = "list", .usage = "List projects in the current workspace",
               .action = runProjectList},
              {.name = "switch", .usage = "Set the current project", .argsUsage = "[project-id]",
               .action = runProjectSwitch},
          },
  };
}

errors::Status runProjectList(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runProjectSwitch(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

}  // namespace sorvo::commands
