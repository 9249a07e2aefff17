#include "commands/groups.hpp"

#include "commands/request_answers.hpp"
#include "commands/request_view.hpp"
#include "commands/root.hpp"
#include "output/json.hpp"
#include "output/table.hpp"
#include "output/truncate.hpp"
#include "output/width.hpp"
#include "text/quote.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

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

namespace {

constexpr std::string_view kViewUsage = "sorvo request view <request-id>";
constexpr std::string_view kRegenerateUsage =
    "sorvo request regenerate <request-id> [-e <expectation>]";
constexpr std::string_view kDraftUsage = "sorvo request draft <request-id> -f <answers.json>";
constexpr std::size_t kNameWidth = 50;

output::Writer stdoutWriter(Env& env) {
  return [&env](std::string_view bytes) { return env.out.write(bytes); };
}

// The columns of the list, gathered while the requests arrive: each row's
// texts sit back to back in one buffer (the name already shortened), so the
// requests themselves are never held.
class RequestRows {
 public:
  void add(const records::Request& r) {
    Row row{r.Score, m_texts.size(), 0, 0, 0, 0};
    m_texts.append(r.ID);
    row.name = m_texts.size();
    output::appendTruncated(m_texts, r.Name, kNameWidth);
    row.type = m_texts.size();
    m_texts.append(r.Type);
    row.status = m_texts.size();
    m_texts.append(r.Status);
    row.end = m_texts.size();
    m_rows.push_back(row);
  }

  std::size_t size() const { return m_rows.size(); }
  std::size_t textBytes() const { return m_texts.size(); }
  double score(std::uint32_t i) const { return m_rows[i].score; }
  std::string_view id(std::uint32_t i) const { return cut(m_rows[i].id, m_rows[i].name); }
  std::string_view name(std::uint32_t i) const { return cut(m_rows[i].name, m_rows[i].type); }
  std::string_view type(std::uint32_t i) const { return cut(m_rows[i].type, m_rows[i].status); }
  std::string_view status(std::uint32_t i) const { return cut(m_rows[i].status, m_rows[i].end); }

 private:
  struct Row {
    double score;
    std::size_t id, name, type, status, end;  // offsets into m_texts
  };
  std::string_view cut(std::size_t from, std::size_t to) const {
    return std::string_view(m_texts).substr(from, to - from);
  }

  std::string m_texts;
  std::vector<Row> m_rows;
};

// Row positions, highest score first; equal scores keep the service's order.
std::vector<std::uint32_t> byScore(const RequestRows& rows) {
  std::vector<std::uint32_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&rows](std::uint32_t a, std::uint32_t b) {
    return rows.score(a) > rows.score(b);
  });
  return order;
}

void printIdentifiers(Env& env, const RequestRows& rows, const std::vector<std::uint32_t>& order) {
  std::string ids;
  ids.reserve(rows.textBytes() + rows.size());
  for (const std::uint32_t i : order) ids.append(rows.id(i)).push_back('\n');
  // Only tables and JSON report a failed write.
  if (!ids.empty()) static_cast<void>(env.out.write(ids));
}

errors::Status printTable(Env& env, const RequestRows& rows,
                          const std::vector<std::uint32_t>& order) {
  output::Table table({"ID", "NAME", "TYPE", "STATUS", "SCORE"},
                      output::ambiguousWidth(env.lookupEnv));
  // A score rarely needs more than a few digits.
  table.reserve(rows.size(), rows.textBytes() + 8 * rows.size());
  for (const std::uint32_t i : order) {
    const std::string score = formatFixed1(rows.score(i));
    table.addRow({rows.id(i), rows.name(i), rows.type(i), rows.status(i), score});
  }
  return table.write(stdoutWriter(env));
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
    // The body is only checked, never turned into records, and printed as
    // it came: unsorted.
    SORVO_TRY_ASSIGN(const auto checked,
                     client.ListRequests(ctx, projectId, api::Decoding::CheckOnly));
    return output::JSON(stdoutWriter(env), checked.raw);
  }
  // The list is read while it downloads; only the shown columns are kept.
  RequestRows rows;
  SORVO_TRY(client.EachRequest(ctx, projectId, [&rows](const records::Request& r) { rows.add(r); }));
  const std::vector<std::uint32_t> order = byScore(rows);
  if (globalOptions.Quiet) {
    printIdentifiers(env, rows, order);
    return {};
  }
  return printTable(env, rows, order);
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
