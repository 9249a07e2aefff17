/*
 * Builds the `project` command group and runs its two leaves, one listing projects and one making
 * a project current. Both load the configuration first and then build an API client from it.
 * Switching is split in two: chooseProject settles on a project, by argument or by prompt, and
 * runProjectSwitch then writes it to the configuration, where later commands find it. The global
 * output options decide what is printed.
 */
#include <optional>
#include <vector>

#include "commands/groups.hpp"
#include "commands/root.hpp"
#include "output/json.hpp"
#include "output/table.hpp"
#include "output/truncate.hpp"
#include "prompt/select.hpp"

namespace sorvo::commands {

cli::Command projectCommand(Env& env) {
  return cli::Command{
      .name = "project",
      .usage = "Manage project context",
      .subcommands =
          {
              {.name = "list",
               .usage = "List projects in the current workspace",
               .action = withEnv(env, runProjectList)},
              {.name = "switch",
               .usage = "Set the current project",
               .argsUsage = "[project-id]",
               .action = withEnv(env, runProjectSwitch)},
          },
  };
}

namespace {

constexpr std::size_t kDescriptionWidth = 60;

// The fields of a project that switching uses, owned.
struct ChosenProject {
  std::string id;
  std::string workspaceId;
  std::string name;
};

// Copies the fields into strings of their own, so the result can outlive the fetched list, which
// ends when chooseProject returns.
ChosenProject own(const api::Project& p) {
  return {std::string(p.ID), std::string(p.WorkspaceID), std::string(p.Name)};
}

// No record without an error means that nothing was chosen.
errors::Result<std::optional<ChosenProject>> chooseProject(Env& env, const cancel::Context& ctx,
                                                           const cli::Parsed& cmd) {
  // Checked first, so a wrong call fails before the configuration, the credentials or the service
  // are used.
  if (cmd.count() > 1) return errors::message("usage: sorvo project switch [project-id]");
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));

  const std::string wanted = cmd.first();
  // An empty argument counts as none: `sorvo project switch ""` goes on to the prompt.
  if (!wanted.empty()) {
    // Searched across every workspace, not only the current one.
    SORVO_TRY_ASSIGN(const auto listed, client.ListProjects(ctx, ""));
    if (listed.value) {
      for (const api::Project& p : *listed.value) {
        if (p.ID == wanted) return std::optional<ChosenProject>(own(p));
      }
    }
    // An identifier the service does not list is accepted as it is.
    return std::optional<ChosenProject>(ChosenProject{wanted, "", ""});
  }

  // Only the current workspace is offered here. With no workspace configured the ID is empty,
  // which asks for the projects of every workspace, as the search above does.
  SORVO_TRY_ASSIGN(const auto listed, client.ListProjects(ctx, cfg.Context.WorkspaceID));
  if (!listed.value || listed.value->empty()) {
    return errors::message("no projects available in the current workspace");
  }
  std::vector<prompt::Item> items;
  items.reserve(listed.value->size());
  for (const api::Project& p : *listed.value) {
    items.push_back({std::string(p.ID), std::string(p.Name)});
  }
  // The prompt is drawn on `err`, which keeps `out` free for results.
  auto chosen =
      prompt::Select(env.in, env.err,
                     "Select a project (↑/↓ or j/k to move, Enter to select, q to cancel):", items,
                     prompt::styleFrom(env.lookupEnv));
  if (!chosen.ok()) {
    // Cancelling is no failure: the empty result makes the command end with success and change
    // nothing. Other errors are passed on.
    if (errors::is(chosen.error(), prompt::ErrSelectionCancelled)) {
      return std::optional<ChosenProject>();
    }
    return chosen.error();
  }
  // The prompt's items carry only ID and name, so the record is looked up again to get its
  // workspace.
  for (const api::Project& p : *listed.value) {
    if (p.ID == chosen->ID) return std::optional<ChosenProject>(own(p));
  }
  return std::optional<ChosenProject>();  // not reached: the ID came from the list
}

}  // namespace

errors::Status runProjectList(Env& env, const cancel::Context& ctx, const cli::Parsed&) {
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));
  const std::string& workspaceId = cfg.Context.WorkspaceID;
  const output::Writer out = stdoutWriter(env);
  // Here the body is printed as it was received, so no project records are needed and decoding is
  // limited to a check.
  if (globalOptions.JSON) {
    SORVO_TRY_ASSIGN(const auto raw,
                     client.ListProjects(ctx, workspaceId, api::Decoding::CheckOnly));
    return output::JSON(out, raw.raw);
  }
  SORVO_TRY_ASSIGN(const auto listed, client.ListProjects(ctx, workspaceId));
  // Stands in for a missing list, so that the reference below always has something to refer to and
  // no list is copied. A missing list then shows as one without projects.
  static const std::vector<api::Project> kNone;
  const std::vector<api::Project>& projects = listed.value ? *listed.value : kNone;
  if (globalOptions.Quiet) {
    std::string ids;
    for (const api::Project& p : projects) ids.append(p.ID).append("\n");
    if (!ids.empty()) static_cast<void>(env.out.write(ids));
    return {};
  }
  output::Table table({"ID", "NAME", "DESCRIPTION"}, output::ambiguousWidth(env.lookupEnv));
  std::string description;
  for (const api::Project& p : projects) {
    // Cleared for each row because appendTruncated adds to what the string already holds.
    description.clear();
    output::appendTruncated(description, p.Description, kDescriptionWidth);
    table.addRow({p.ID, p.Name, description});
  }
  return table.write(out);
}

errors::Status runProjectSwitch(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd) {
  SORVO_TRY_ASSIGN(const auto chosen, chooseProject(env, ctx, cmd));
  if (!chosen) return {};
  SORVO_TRY(env.config.set("context.project_id", chosen->id));
  // The project's workspace becomes the current one too, when it is known.
  if (!chosen->workspaceId.empty()) {
    // An identifier typed by the user that the service does not list has no known workspace, so
    // the configured one stays as it is.
    SORVO_TRY(env.config.set("context.workspace_id", chosen->workspaceId));
  }
  if (!globalOptions.Quiet) {
    // A project without a known name is shown by its ID: switching to an unlisted `p9` prints
    // "Project set to p9".
    const std::string& shown = chosen->name.empty() ? chosen->id : chosen->name;
    static_cast<void>(env.out.write("Project set to " + shown + "\n"));
  }
  return {};
}

}  // namespace sorvo::commands
