#include "commands/groups.hpp"

namespace sorvo::commands {

cli::Command projectCommand(Env& env) {
  return cli::Command{
      .name = "project",
      .usage = "Manage project context",
      .subcommands =
          {
              {.name = "list", .usage = "List projects in the current workspace",
               .action = withEnv(env, runProjectList)},
              {.name = "switch", .usage = "Set the current project", .argsUsage = "[project-id]",
               .action = withEnv(env, runProjectSwitch)},
          },
  };
}

errors::Status runProjectList(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runProjectSwitch(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

}  // namespace sorvo::commands
