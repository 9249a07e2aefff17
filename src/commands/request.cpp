#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/groups.hpp"
#include "commands/request_answers.hpp"
#include "commands/request_view.hpp"
#include "commands/root.hpp"
#include "output/json.hpp"
#include "output/table.hpp"
#include "output/truncate.hpp"
#include "output/width.hpp"
#include "text/quote.hpp"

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
              {.name = "view",
               .usage = "Show a request's analysis, score and solution paths",
               .argsUsage = "<request-id>",
               .action = withEnv(env, runRequestView)},
              {.name = "regenerate",
               .usage = "Regenerate a request's solution paths",
               .argsUsage = "<request-id>",
               .options = {{.name = "expectation",
                            .alias = "e",
                            .kind = cli::OptionKind::Text,
                            .usage = "expectation guiding the regeneration"}},
               .action = withEnv(env, runRequestRegenerate)},
              {.name = "draft",
               .usage = "Answer solution paths and trigger spec generation",
               .argsUsage = "<request-id>",
               .options = {{.name = "file",
                            .alias = "f",
                            .kind = cli::OptionKind::Text,
                            .usage = "answers JSON file (use '-' for stdin)",
                            .required = true}},
               .action = withEnv(env, runRequestDraft)},
          },
  };
}

namespace {

constexpr std::string_view kViewUsage = "sorvo request view <request-id>";
constexpr std::string_view kRegenerateUsage =
    "sorvo request regenerate <request-id> [-e <expectation>]";
constexpr std::string_view kDraftUsage = "sorvo request draft <request-id> -f <answers.json>";
constexpr std::size_t kNameWidth = 50;
// What the list shows of each request; the rest is checked, not kept.
constexpr std::string_view kTableFields[] = {"id", "name", "type", "status", "score"};
constexpr std::string_view kQuietFields[] = {"id", "score"};

// Positions of the scores, highest first; equal scores keep the service's
// order. Sorting positions moves a few bytes per swap, not a row, and each
// score travels with its position, so no comparison looks elsewhere.
std::vector<std::uint32_t> byScore(const std::vector<double>& scores) {
  struct Ranked {
    double score;
    std::uint32_t position;
  };
  std::vector<Ranked> ranked(scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) {
    ranked[i] = {scores[i], static_cast<std::uint32_t>(i)};
  }
  // Ties broken by position: the order a stable sort would give.
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return a.score > b.score || (a.score == b.score && a.position < b.position);
  });
  std::vector<std::uint32_t> order(scores.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) order[i] = ranked[i].position;
  return order;
}

// The one-line report of regenerate and draft, unless an output option
// asks for the raw body or for nothing.
errors::Status report(Env& env, const api::Fetched<records::Request>& fetched,
                      std::string_view what) {
  if (globalOptions.JSON) return output::JSON(stdoutWriter(env), fetched.raw);
  if (globalOptions.Quiet) return {};
  std::string line(what);
  line.append(" ").append(text::quote(fetched.value.Name));
  line.append(" (status: ").append(fetched.value.Status).append(")\n");
  static_cast<void>(env.out.write(line));
  return {};
}

}  // namespace

errors::Status runRequestList(Env& env, const cancel::Context& ctx, const cli::Parsed&) {
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  SORVO_TRY_ASSIGN(const std::string projectId, requireProject(cfg));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));
  if (globalOptions.JSON) {
    // The body is only checked, while it arrives, never turned into
    // records, and printed as it came: unsorted.
    SORVO_TRY_ASSIGN(json::Buffer body, client.CheckedRequests(ctx, projectId));
    return output::JSON(stdoutWriter(env), body);
  }
  // The list is read while it downloads; only what is shown is kept, the
  // table's rows in the service's order with the scores beside them.
  std::vector<double> scores;
  if (globalOptions.Quiet) {
    std::string ids;
    std::vector<std::size_t> ends;
    SORVO_TRY(client.EachRequest(
        ctx, projectId,
        [&](const records::Request& r) {
          ids.append(r.ID);
          ends.push_back(ids.size());
          scores.push_back(r.Score);
        },
        kQuietFields));
    std::string out;
    out.reserve(ids.size() + ends.size());
    for (const std::uint32_t i : byScore(scores)) {
      const std::size_t begin = i == 0 ? 0 : ends[i - 1];
      out.append(ids, begin, ends[i] - begin).push_back('\n');
    }
    // Only tables and JSON report a failed write.
    if (!out.empty()) static_cast<void>(env.out.write(out));
    return {};
  }
  output::Table table({"ID", "NAME", "TYPE", "STATUS", "SCORE"},
                      output::ambiguousWidth(env.lookupEnv));
  table.expectManyRows();
  std::string name;
  SORVO_TRY(client.EachRequest(
      ctx, projectId,
      [&](const records::Request& r) {
        name.clear();
        output::appendTruncated(name, r.Name, kNameWidth);
        table.addRow({r.ID, name, r.Type, r.Status, formatFixed1(r.Score)});
        scores.push_back(r.Score);
      },
      kTableFields));
  return table.write(stdoutWriter(env), byScore(scores));
}

errors::Status runRequestView(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd) {
  SORVO_TRY_ASSIGN(const std::string id, singleArg(cmd, kViewUsage));
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));
  SORVO_TRY_ASSIGN(const auto fetched, client.GetRequest(ctx, id));
  if (globalOptions.JSON) return output::JSON(stdoutWriter(env), fetched.raw);
  // --quiet leaves the view whole: it is the command's result.
  printRequest(env.out, fetched.value);
  return {};
}

errors::Status runRequestRegenerate(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd) {
  SORVO_TRY_ASSIGN(const std::string id, singleArg(cmd, kRegenerateUsage));
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));
  // Without the option the expectation is the empty text, which is sent too.
  const std::string expectation = cmd.text("expectation");
  SORVO_TRY_ASSIGN(const auto fetched, client.RegenerateRequest(ctx, id, expectation));
  return report(env, fetched, "Regenerating solution paths for");
}

errors::Status runRequestDraft(Env& env, const cancel::Context& ctx, const cli::Parsed& cmd) {
  // Local input is judged before the configuration, the credentials or the
  // service are touched: a bad document costs no keyring prompt.
  SORVO_TRY_ASSIGN(const std::string id, singleArg(cmd, kDraftUsage));
  SORVO_TRY_ASSIGN(const Answers answers, readAnswers(cmd.text("file"), env.in.fd));
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  SORVO_TRY_ASSIGN(api::Client client, newClient(env, cfg, ctx));
  SORVO_TRY_ASSIGN(const auto fetched, client.DraftRequest(ctx, id, answers.list));
  return report(env, fetched, "Drafting spec for");
}

}  // namespace sorvo::commands
