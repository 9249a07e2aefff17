/*
 * Draws random tokens and user codes from a std::random_device kept per thread, and folds typed
 * codes to bare upper-case letters. A generated code contains a hyphen that normalizeUserCode
 * drops, so both sides of a comparison must be normalized.
 */
#include "sandbox/secrets.hpp"

#include <cctype>
#include <random>

namespace sorvo::sandbox {
namespace {

constexpr std::string_view kCodeAlphabet = "BCDFGHJKLMNPQRSTVWXZ";

std::random_device& source() {
  thread_local std::random_device device;
  return device;
}

}  // namespace

std::string randomToken(std::string_view prefix, std::size_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(prefix);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t i = 0; i < bytes; ++i) {
    const int b = byte(source());
    // High digit first: 167 gives 167 >> 4 = 10, 'a', then 167 & 15 = 7, '7'.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string randomUserCode() {
  std::uniform_int_distribution<std::size_t> pick(0, kCodeAlphabet.size() - 1);
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == 4) out.push_back('-');
    out.push_back(kCodeAlphabet[pick(source())]);
  }
  return out;
}

std::string normalizeUserCode(std::string_view typed) {
  std::string out;
  for (char c : typed) {
    if (std::isalpha(static_cast<unsigned char>(c)))
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace sorvo::sandbox
