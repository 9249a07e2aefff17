#include "commands/groups.hpp"

namespace sorvo::commands {

cli::Command requestCommand() {
  return cli::Command{
      .name = "request",
      .usage = "Work with feedback requests",
      .subcommands =
          {
              {.name = "list",
               .usage = "List requests in the current project, sorted by RIGE score",
               .action = runRequestList},
              {.name = "view", .usage = "Show a request's analysis, score and solution paths",
               .argsUsage = "<request-id>", .action = runRequestView},
              {.name = "regenerate", .usage = "Regenerate a request's solution paths",
               .argsUsage = "<request-id>",
               .options = {{.name = "expectation", .alias = "e", .kind = cli::OptionKind::Text,
                            .usage = "expectation guiding the regeneration"}},
               .action = runRequestRegenerate},
              {.name = "draft", .usage = "Answer solution paths and trigger spec generation",
               .argsUsage = "<request-id>",
               .options = {{.name = "file", .alias = "f", .kind = cli::OptionKind::Text,
                            .usage = "answers JSON file (use '-' for stdin)", .required = true}},
               .action = runRequestDraft},
          },
  };
}

errors::Status runRequestList(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runRequestView(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runRequestRegenerate(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

errors::Status runRequestDraft(const cancel::Context&, const cli::Parsed&) {
  return errors::message("not implemented yet");
}

}  // namespace sorvo::commands
