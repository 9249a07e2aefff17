// What the keyring end-to-end tests share about signing in and out: a
// service that grants a device-flow sign-in at once, what `sorvo auth login`
// prints against it, and what a user nobody has signed in sees.
#pragma once

#include <string>
#include <vector>

#include "support/http_service.hpp"

namespace sorvo::support {

// Grants the device code "ABCD-EFGH" (at https://x.test/device) and, at the
// first poll, the pair `access`/`refresh`.
void onDeviceSignIn(HttpService& svc, const std::string& access, const std::string& refresh);

// What `sorvo auth login` prints against that service before "Logged in.".
inline constexpr const char* kDeviceSignInLines =
    "First copy your one-time code: ABCD-EFGH\n"
    "Open https://x.test/device and enter the code.\n"
    "Waiting for approval...\n";

// One `sorvo auth <command>` run and what it ends with.
struct AuthRun {
  std::string command;
  int status;
  std::string out;
  std::string err;
};

// With no token stored anywhere: nobody is logged in, and signing out has
// nothing to do and succeeds. Neither asks the service anything.
inline const std::vector<AuthRun> kSignedOutRuns = {
    {"status", 2, "", "sorvo: not logged in: run `sorvo auth login`\n"},
    {"logout", 0, "Logged out.\n", ""},
};

}  // namespace sorvo::support
