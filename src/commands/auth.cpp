#include "commands/groups.hpp"

namespace sorvo::commands {

cli::Command authCommand(Env& env) {
  return cli::Command{
      .name = "auth",
      .usage = "Authenticate with Sorvo",
      .subcommands =
          {
              {.name = "login", .usage = "Log in via the browser (device flow)",
               .action = withEnv(env, runAuthLogin)},
              {.name = "logout", .usage = "Revoke the session and clear local credentials",
               .action = withEnv(env, runAuthLogout)},
              {.name = "status", .usage = "Show the logged-in user and current context",
               .action = withEnv(env, runAuthStatus)},
          },
  };
}

errors::Status runAuthLogin(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runAuthLogout(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runAuthStatus(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

}  // namespace sorvo::commands
