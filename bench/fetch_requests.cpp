// Fetches and decodes a list of requests from a local service, beside curl
// fetching the same URL, and prints the times and peak memory as ratios of
// curl's. Not part of the test suite: build with -DSORVO_BENCH=ON and run
// build/fetch_requests [count] (100000 by default, about 130 MB of JSON).
//
// The process serves the body on 127.0.0.1 and starts itself again for each
// measured fetch, so the peak memory of a child is that of the fetch alone.
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/client.hpp"
#include "cancel/context.hpp"

namespace {

// One request as the service sends it: texts of realistic length, some with
// escapes and non-ASCII, captures and solution paths.
std::string requestJson(int i) {
  const std::string n = std::to_string(i);
  std::string s =
      R"({"id":"req_)" + n + R"(","name":"Feature request number )" + n +
      R"( \u2014 export","description":"Users ask for a way to export their boards as )"
      R"(PDF with custom headers and footers, including page numbers and the )"
      R"(company logo.\nThey mention \"quarterly reports\" often.","analysis":"Several )"
      R"(customers mention this in support tickets; effort is moderate. Kunden )"
      R"(wünschen sich das seit Langem; 顧客からの要望も多い。","type":"feature",)"
      R"("status":"open","reach":)" +
      std::to_string(i % 97) + R"(,"impact":2.5,"goal_alignment":0.8,"effort":3,"score":)" +
      std::to_string((i * 7919) % 1000) + R"(.125,"captures":[)";
  for (int c = 0; c < 3; ++c) {
    if (c) s += ',';
    s += R"({"id":"cap_)" + n + "_" + std::to_string(c) +
         R"(","name":"Ticket","description":"Customer wrote: I need PDF export for the board )"
         R"(review every Monday.","status":"processed"})";
  }
  s += R"(],"solution_paths":[{"id":"sp_)" + n +
       R"(","question":"Which page layout should the export use?","context":"Export",)"
       R"("impact":"high","multiple":false,"options":[{"label":"A4","impact":"low"},)"
       R"({"label":"Letter","impact":"low"}],"selections":[]}],"spec":null,)"
       R"("created_at":"2024-05-01T10:00:00.5+02:00"})";
  return s;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct Run {
  double seconds;
  long maxRssKiB;
};

// Runs `argv` to its end; its wall time and peak resident memory.
Run runChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    std::perror("exec");
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0].c_str());
    std::exit(1);
  }
  return {seconds(start, end), usage.ru_maxrss};
}

Run best(const std::vector<std::string>& args, int times) {
  Run out{1e9, 0};
  for (int i = 0; i < times; ++i) {
    const Run r = runChild(args);
    out.seconds = std::min(out.seconds, r.seconds);
    out.maxRssKiB = std::max(out.maxRssKiB, r.maxRssKiB);
  }
  return out;
}

// The child: one fetch and decode through the API client.
int fetch(const std::string& base, const std::string& mode) {
  sorvo::cancel::Context ctx;
  sorvo::api::Client client;
  client.BaseURL = base;
  if (mode == "body") {
    // The transfer alone: the body lands in memory, nothing is decoded.
    auto doc = client.get(ctx, "/request/", {{"project_id", {"p1"}}}, nullptr);
    if (!doc.ok()) {
      std::fprintf(stderr, "fetch: %s\n", doc.error().message().c_str());
      return 1;
    }
    return (*doc)->bytes.empty() ? 1 : 0;
  }
  if (mode == "stream") {
    // Read while it arrives, as `request list` does: nothing held but what
    // each request leaves behind.
    double sum = 0;
    std::size_t count = 0;
    auto st = client.EachRequest(ctx, "p1", [&](const sorvo::api::Request& req) {
      sum += req.Score;
      ++count;
    });
    if (!st.ok()) {
      std::fprintf(stderr, "fetch: %s\n", st.error().message().c_str());
      return 1;
    }
    return count == 0 || sum <= 0 ? 1 : 0;
  }
  const auto decoding =
      mode == "check" ? sorvo::api::Decoding::CheckOnly : sorvo::api::Decoding::Records;
  auto r = client.ListRequests(ctx, "p1", decoding);
  if (!r.ok()) {
    std::fprintf(stderr, "fetch: %s\n", r.error().message().c_str());
    return 1;
  }
  double sum = 0;
  std::size_t texts = 0;
  if (r->value) {
    for (const auto& req : *r->value) {
      sum += req.Score;
      texts += req.Name.size() + req.Description.size();
    }
  }
  if (mode == "records" && (!r->value || r->value->empty() || sum <= 0 || texts == 0)) return 1;
  return 0;
}

// Serves the body on 127.0.0.1 until killed; writes "<port> <size>\n" to
// `ready` once it listens.
[[noreturn]] void serve(int count, int ready) {
  std::string body = "[";
  for (int i = 0; i < count; ++i) {
    if (i) body += ',';
    body += requestJson(i);
  }
  body += ']';

  httplib::Server server;
  // A content type the server never compresses: curl asks for no
  // compression, so both fetch the same bytes.
  const char* kType = "application/octet-stream";
  server.Get("/length/request/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        body.size(), kType,
        [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          sink.write(body.data() + offset, std::min(length, body.size() - offset));
          return true;
        });
  });
  server.Get("/chunked/request/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(kType, [&body](std::size_t offset, httplib::DataSink& sink) {
      const std::size_t n = std::min<std::size_t>(1 << 20, body.size() - offset);
      sink.write(body.data() + offset, n);
      if (offset + n == body.size()) sink.done();
      return true;
    });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  const std::string line = std::to_string(port) + " " + std::to_string(body.size()) + "\n";
  std::thread announce([&] {
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (::write(ready, line.data(), line.size()) < 0) std::_Exit(1);
    ::close(ready);
  });
  server.listen_after_bind();
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--fetch") == 0) return fetch(argv[2], argv[3]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;

  // The server runs in a process of its own, so the measured children start
  // from a small parent and their peak memory is their own.
  int fds[2];
  if (::pipe(fds) != 0) return 1;
  const pid_t server = ::fork();
  if (server == 0) {
    ::close(fds[0]);
    serve(count, fds[1]);
  }
  ::close(fds[1]);
  char line[64] = {};
  std::size_t got = 0;
  while (got < sizeof line - 1) {
    const ssize_t n = ::read(fds[0], line + got, sizeof line - 1 - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  int port = 0;
  double bodySize = 0;
  if (std::sscanf(line, "%d %lf", &port, &bodySize) != 2) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  if (argc > 2 && std::strcmp(argv[2], "--serve") == 0) {
    std::printf("http://127.0.0.1:%d/length and /chunked\n", port);
    ::pause();
  }

  char exe[4096] = {};
  const ssize_t len = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string me = len > 0 ? std::string(exe, static_cast<std::size_t>(len)) : argv[0];
  const std::string root = "http://127.0.0.1:" + std::to_string(port);
  const int times = 5;

  std::printf("%d requests, %.1f MB body; best of %d runs, peak resident memory\n\n", count,
              bodySize / 1e6, times);
  std::printf("| what | time | x curl | peak MB | x body |\n|---|---|---|---|---|\n");
  for (const char* transfer : {"length", "chunked"}) {
    const std::string base = root + "/" + transfer;
    const Run curl =
        best({"curl", "-s", "-o", "/dev/null", base + "/request/?project_id=p1"}, times);
    auto row = [&](const char* what, const Run& r) {
      std::printf("| %s (%s) | %.3f s | %.2f | %.0f | %.2f |\n", what, transfer, r.seconds,
                  r.seconds / curl.seconds, r.maxRssKiB / 1024.0, r.maxRssKiB * 1024.0 / bodySize);
    };
    row("curl -s -o /dev/null", curl);
    row("fetch the body only", best({me, "--fetch", base, "body"}, times));
    row("fetch and decode records", best({me, "--fetch", base, "records"}, times));
    row("fetch and check only", best({me, "--fetch", base, "check"}, times));
    row("read while it arrives", best({me, "--fetch", base, "stream"}, times));
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  return 0;
}
