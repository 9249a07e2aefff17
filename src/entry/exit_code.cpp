/*
 * Derives the exit status from an error chain; an API error found in it decides alone, before the
 * login and OS checks are reached.
 */
#include "entry/exit_code.hpp"

#include "api/error.hpp"
#include "credentials/errors.hpp"

namespace sorvo::entry {

int exitCode(const errors::Error& err) {
  if (const api::Error* apiErr = api::findApiError(err)) {
    if (apiErr->Status == 401 || apiErr->Status == 403) return 2;
    if (apiErr->Status >= 500) return 3;
    return 1;
  }
  if (errors::is(err, credentials::ErrNotLoggedIn)) return 2;
  if (errors::find(err, errors::Kind::Url) || errors::find(err, errors::Kind::Os)) return 3;
  return 1;
}

}  // namespace sorvo::entry
