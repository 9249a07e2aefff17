/*
 * Checks which exit status an error chain leads to, and how API errors read and are found beneath
 * a wrapper. In the table, API statuses 401 and 403 and a missing login give 2, the 5xx API
 * statuses, URL errors and OS errors give 3, and the remaining rows give 1.
 */
#include "entry/exit_code.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "api/device_errors.hpp"
#include "api/error.hpp"
#include "cancel/context.hpp"
#include "credentials/errors.hpp"
#include "prompt/errors.hpp"

namespace sorvo::entry {
namespace {

using errors::Error;

Error apiError(int status, std::string code = "") {
  return api::toError(api::Error{.Status = status, .Code = std::move(code)});
}

TEST(ApiError, MessageAndSearchThroughTheChain) {
  EXPECT_EQ(apiError(400, "expired_token").message(), "expired_token (HTTP 400)");
  EXPECT_EQ(apiError(500).message(), "HTTP 500");

  // The wrapper has a kind of its own, so the API error can be reached only through the chain.
  // `wrapped` stays in scope while `found` is read.
  const Error wrapped = errors::wrap("context: ", apiError(404, "not_found"));
  const api::Error* found = api::findApiError(wrapped);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Status, 404);
  EXPECT_EQ(found->Code, "not_found");
  EXPECT_EQ(api::findApiError(errors::message("x")), nullptr);
}

TEST(ExitCode, EveryKindOfChain) {
  // Named because the last row passes its address; the Error built there keeps its own copy.
  const Error refused = errors::fromErrno(ECONNREFUSED, "dial tcp 127.0.0.1:9");
  struct Case {
    const char* what;
    Error err;
    int status;
  };
  // Wrapped rows show that added context, even two layers of it, leaves the status alone. The last
  // row's message is just "x", so its 3 has to come from the inner OS error.
  const Case cases[] = {
      {"plain message", errors::message("no workspaces available"), 1},
      {"usage", errors::message("usage: sorvo spec view <spec-id>"), 1},
      {"api 400", apiError(400, "bad_request"), 1},
      {"api 401", apiError(401), 2},
      {"api 403", apiError(403, "forbidden"), 2},
      {"api 404", apiError(404, "not_found"), 1},
      {"api 409", apiError(409), 1},
      {"api 499", apiError(499), 1},
      {"api 500", apiError(500), 3},
      {"api 502", apiError(502), 3},
      {"api wrapped", errors::wrap("a: ", apiError(503)), 3},
      {"not logged in", credentials::ErrNotLoggedIn, 2},
      {"not logged in wrapped twice",
       errors::wrap("outer: ", errors::wrap("inner: ", credentials::ErrNotLoggedIn)), 2},
      {"url error", errors::urlError("Get", "http://127.0.0.1:9/user", refused), 3},
      {"url error with a message cause",
       errors::urlError("Get", "http://x/", errors::message("context canceled")), 3},
      {"os error", errors::fromErrno(ENOENT, "open answers.json"), 3},
      {"os error in context",
       errors::wrap("load config /c.toml: ", errors::fromErrno(EACCES, "open /c.toml")), 3},
      {"other sentinel", api::ErrSlowDown, 1},
      {"selection cancelled", prompt::ErrSelectionCancelled, 1},
      {"decode wrapped", errors::wrap("decode response: ", errors::message("bad")), 1},
      {"os error wrapped in a plain context", errors::Error(errors::Kind::Wrapped, "x", &refused),
       3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exitCode(c.err), c.status) << c.what;
  }
}

}  // namespace
}  // namespace sorvo::entry
