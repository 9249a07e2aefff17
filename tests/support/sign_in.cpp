/*
 * Registers two canned replies on the service, one for each step of the device flow. The tokens
 * are pasted into the JSON as they are, so they must need no escaping.
 */
#include "support/sign_in.hpp"

namespace sorvo::support {

void onDeviceSignIn(HttpService& svc, const std::string& access, const std::string& refresh) {
  svc.on(
      "POST", "/auth/device/code",
      Reply{200, R"({"device_code":"dc-1","user_code":"ABCD-EFGH",)"
                 R"("verification_uri":"https://x.test/device","expires_in":600,"interval":1})"});
  svc.on(
      "POST", "/auth/device/token",
      Reply{200, R"({"access_token":")" + access + R"(","refresh_token":")" + refresh + R"("})"});
}

}  // namespace sorvo::support
