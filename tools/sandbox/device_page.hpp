// The /device page, where a person types the code that sorvo printed and
// approves or denies the sign-in: a plain HTML form without scripts, and
// the reading of what it posts.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace sorvo::sandbox {

struct DevicePage {
  std::string heading;
  std::string message;
  std::string userCode;  // put back into the field
  bool showForm = true;
};

// The whole HTML document; every text is escaped.
std::string renderDevicePage(const DevicePage& page);

// The fields of an application/x-www-form-urlencoded body or query ("+" is a
// blank, %XX a byte); of repeated names the first wins.
std::map<std::string, std::string> parseForm(std::string_view body);

}  // namespace sorvo::sandbox
