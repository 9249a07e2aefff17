/*
 * Turns the program's arguments into an Options value, or into the first error met. The loop
 * settles the plain flags, then refuses unknown names, then takes the next argument as the value
 * and passes it through one range-checked number reader before converting it to the field's type.
 * Results gather in a local Options, so a failure hands nothing half-filled to the caller. An
 * option given twice keeps its last value.
 */
#include "sandbox/options.hpp"

#include <charconv>

namespace sorvo::sandbox {

const char* const kUsage =
    "usage: sorvo-sandbox [options]\n"
    "\n"
    "A local stand-in for the Sorvo service, all in memory, on 127.0.0.1.\n"
    "The first line printed is its base URL; sign in through <base URL>/device.\n"
    "\n"
    "  --port N            port to listen on (default 0: a free one)\n"
    "  --auto-approve      approve every sign-in at its first poll\n"
    "  --token-ttl S       seconds an access token lives (default 3600)\n"
    "  --poll-interval S   seconds between device-flow polls (default 5)\n"
    "  --code-ttl S        seconds a device code lives (default 900)\n"
    "  --seed-requests N   add N generated requests in project prj_firehose\n"
    "  --exit-after S      stop by itself after S seconds (default 0: on SIGINT/SIGTERM)\n"
    "  --log               one line per request on standard error (no tokens, no bodies)\n"
    "  --help              show this help\n";

namespace {

errors::Result<long long> number(const std::string& option, const std::string& text, long long min,
                                 long long max) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars skips no blanks, takes no plus sign, and reports empty text or overflow in ec. ptr
  // must reach end as well: "1s" parses as 1 but stops at the s, so it is refused.
  if (ec != std::errc() || ptr != end || value < min || value > max) {
    return errors::message(option + ": expected a whole number from " + std::to_string(min) +
                           " to " + std::to_string(max) + ", got \"" + text + "\"");
  }
  return value;
}

}  // namespace

errors::Result<Options> parseOptions(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--auto-approve") {
      o.settings.device.autoApprove = true;
      continue;
    }
    if (a == "--log") {
      o.log = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      // Parsing goes on after this, so "--help --verbose" still fails on the second word.
      o.help = true;
      continue;
    }
    if (a != "--port" && a != "--token-ttl" && a != "--poll-interval" && a != "--code-ttl" &&
        a != "--seed-requests" && a != "--exit-after") {
      return errors::message("unknown option \"" + a + "\" (see --help)");
    }
    if (i + 1 == args.size()) return errors::message(a + " needs a value");
    // Stepping i here keeps the loop from reading the value as an option. "--port --log" therefore
    // takes "--log" as the port's text and fails in number().
    const std::string& v = args[++i];
    constexpr long long kDay = 24 * 3600;
    if (a == "--port") {
      SORVO_TRY_ASSIGN(const long long port, number(a, v, 0, 65535));
      o.port = static_cast<int>(port);
    } else if (a == "--token-ttl") {
      SORVO_TRY_ASSIGN(const long long s, number(a, v, 1, 365 * kDay));
      o.settings.tokenTtl = std::chrono::seconds(s);
    } else if (a == "--poll-interval") {
      SORVO_TRY_ASSIGN(const long long s, number(a, v, 1, 3600));
      o.settings.device.interval = std::chrono::seconds(s);
    } else if (a == "--code-ttl") {
      SORVO_TRY_ASSIGN(const long long s, number(a, v, 1, kDay));
      o.settings.device.lifetime = std::chrono::seconds(s);
    } else if (a == "--seed-requests") {
      SORVO_TRY_ASSIGN(const long long n, number(a, v, 0, 10'000'000));
      o.settings.generatedRequests = static_cast<std::size_t>(n);
    } else {
      // This last branch stands for --exit-after because the name check above lets nothing else
      // through; a new option with a value needs a place in that check and a branch of its own
      // before this one.
      SORVO_TRY_ASSIGN(const long long s, number(a, v, 0, 365 * kDay));
      o.exitAfter = std::chrono::seconds(s);
    }
  }
  return o;
}

}  // namespace sorvo::sandbox
