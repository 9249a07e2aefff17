#include "sandbox/device_page.hpp"

#include <algorithm>

namespace sorvo::sandbox {
namespace {

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
               hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

constexpr const char* kStyle = R"(
  body { font-family: system-ui, sans-serif; background: #f4f1ea; color: #222; margin: 0; }
  main { max-width: 26rem; margin: 12vh auto; background: #fff; padding: 2rem 2.5rem;
         border-radius: 12px; box-shadow: 0 2px 12px rgba(0,0,0,.08); }
  h1 { font-size: 1.4rem; margin-top: 0; }
  label { display: block; font-weight: 600; margin: 1.2rem 0 .4rem; }
  input { font: 1.4rem ui-monospace, monospace; letter-spacing: .15em; width: 100%;
          box-sizing: border-box; padding: .5rem; text-transform: uppercase; }
  .buttons { display: flex; gap: .8rem; margin-top: 1.2rem; }
  button { flex: 1; font-size: 1rem; padding: .6rem; border-radius: 8px; border: 1px solid #999;
           cursor: pointer; background: #fff; }
  button[value=approve] { background: #2d6a4f; color: #fff; border-color: #2d6a4f; }
  small { color: #666; }
)";

}  // namespace

std::string renderDevicePage(const DevicePage& page) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Sorvo sandbox: sign in a device</title>\n<style>";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n<main>\n<h1 id=\"heading\">" + escaped(page.heading) +
          "</h1>\n<p id=\"message\">" + escaped(page.message) + "</p>\n";
  if (page.showForm) {
    html +=
        "<form method=\"post\" action=\"/device\">\n"
        "<label for=\"user_code\">Code shown in your terminal</label>\n"
        "<input id=\"user_code\" name=\"user_code\" autocomplete=\"off\" autofocus "
        "placeholder=\"BCDF-GHJK\" value=\"" +
        escaped(page.userCode) +
        "\">\n<div class=\"buttons\">\n"
        "<button type=\"submit\" name=\"action\" value=\"approve\">Approve</button>\n"
        "<button type=\"submit\" name=\"action\" value=\"deny\">Deny</button>\n"
        "</div>\n</form>\n";
  }
  html +=
      "<p><small>This is the local sandbox of the service: approving signs sorvo in as the "
      "sandbox's demo user.</small></p>\n</main>\n</body>\n</html>\n";
  return html;
}

std::map<std::string, std::string> parseForm(std::string_view body) {
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    const std::string_view pair = body.substr(0, body.find('&'));
    body.remove_prefix(std::min(body.size(), pair.size() + 1));
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string name = decoded(pair.substr(0, eq));
    const std::string value = eq == std::string_view::npos ? "" : decoded(pair.substr(eq + 1));
    fields.emplace(name, value);
  }
  return fields;
}

}  // namespace sorvo::sandbox
