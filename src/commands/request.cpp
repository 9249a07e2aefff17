#include "commands/groups.hpp"

namespace sorvo::commands {

cli::Command requestCommand(Env& env) {
  return cli::Command{
      .name = "request",
      .usage = "Work with feedback requests",
      .subcommands =
          {
              {.name = "list",
               .usage = "List requests in the current project, sorted by RIGE score",
               .action = withEnv(env, runRequestList)},
              {.name = "view", .usage = "Show a request's analysis, score and solution paths",
               .argsUsage = "<request-id>", .action = withEnv(env, runRequestView)},
              {.name = "regenerate", .usage = "Regenerate a request's solution paths",
               .argsUsage = "<request-id>",
               .options = {{.name = "expectation", .alias = "e", .kind = cli::OptionKind::Text,
                            .usage = "expectation guiding the regeneration"}},
               .action = withEnv(env, runRequestRegenerate)},
              {.name = "draft", .usage = "Answer solution paths and trigger spec generation",
               .argsUsage = "<request-id>",
               .options = {{.name = "file", .alias = "f", .kind = cli::OptionKind::Text,
                            .usage = "answers JSON file (use '-' for stdin)", .required = true}},
               .action = withEnv(env, runRequestDraft)},
          },
  };
}

errors::Status runRequestList(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runRequestView(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runRequestRegenerate(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runRequestDraft(Env&, const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

}  // namespace sorvo::commands
