/*
 * Defines the capture command group and its create action, which sends one piece of feedback to
 * the service. The action gathers the text, the configuration, the project and a client in that
 * order, and the first failure ends it before anything is sent. The reply is then shown as raw
 * JSON, a bare identifier or a sentence, depending on the global options.
 */
#include <string>
#include <string_view>
#include <vector>

#include "commands/capture_description.hpp"
#include "commands/groups.hpp"
#include "commands/root.hpp"
#include "output/json.hpp"

namespace sorvo::commands {

cli::Command captureCommand(Env& env) {
  using cli::OptionKind;
  return cli::Command{
      .name = "capture",
      .usage = "Feed raw feedback into Sorvo",
      .subcommands =
          {
              {.name = "create",
               .usage = "Create a capture from a message, file, or stdin",
               .argsUsage = "[-]",
               .options =
                   {
                       {.name = "message",
                        .alias = "m",
                        .kind = OptionKind::Text,
                        .usage = "feedback text"},
                       {.name = "file",
                        .alias = "f",
                        .kind = OptionKind::Text,
                        .usage = "read feedback from a file"},
                       {.name = "origin", .kind = OptionKind::Text, .usage = "origin id"},
                       {.name = "tag", .kind = OptionKind::List, .usage = "tag name (repeatable)"},
                   },
               .action = withEnv(env, runCaptureCreate)},
          },
  };
}

errors::Status runCaptureCreate(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd) {
  // The text comes first, so that a missing or empty one is reported before
  // anything about the configuration or the login.
  SORVO_TRY_ASSIGN(const std::string description, captureDescription(cmd, env.in.fd));
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  // Checked before the client is built, so a missing project is reported ahead of any trouble with
  // the credentials.
  SORVO_TRY_ASSIGN(const std::string project, requireProject(cfg));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));

  const std::string origin = cmd.text("origin");
  const std::vector<std::string>& tags = cmd.list("tag");
  api::CaptureInput input{.ProjectID = project, .Description = description, .OriginID = origin};
  // Tags stays unset when no tag was given, rather than becoming an empty list; two tag options, a
  // and b, fill it with both in that order.
  if (!tags.empty()) input.Tags.emplace(tags.begin(), tags.end());

  SORVO_TRY_ASSIGN(const auto created, client.CreateCapture(ctx, input));
  // Tested before Quiet, so JSON wins when both are set.
  if (globalOptions.JSON) {
    return output::JSON(stdoutWriter(env), created.raw);
  }
  // Only the JSON document reports a failed write; the capture exists either way.
  const std::string_view id = created.value.ID;
  // Quiet shortens the line but does not drop it, so a script can still read the identifier: for
  // c1 it prints "c1", otherwise "Capture c1 created.".
  const std::string line =
      globalOptions.Quiet ? std::string(id) + "\n" : "Capture " + std::string(id) + " created.\n";
  static_cast<void>(env.out.write(line));
  return {};
}

}  // namespace sorvo::commands
