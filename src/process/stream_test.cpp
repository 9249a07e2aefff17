// Writing whole buffers to descriptors, and the failure of a closed pipe.
#include "process/stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace sorvo::process {
namespace {

// A pipe whose ends close with the test.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void closeReader() {
    ::close(fds[0]);
    fds[0] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(FdWriter, WritesEveryByteThroughPartialWritesAndAFullPipe) {
  // A small non-blocking pipe takes a few KiB per write(2) and then refuses
  // with EAGAIN until the reader drains it.
  Pipe pipe;
  ASSERT_GE(::fcntl(pipe.fds[1], F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(::fcntl(pipe.fds[1], F_SETFL, O_NONBLOCK), 0);
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + (i * 7) % 26);

  std::string received;
  std::thread reader([&] {
    char chunk[1000];
    for (;;) {
      const ssize_t n = ::read(pipe.fds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      received.append(chunk, static_cast<size_t>(n));
    }
  });
  FdWriter writer(pipe.fds[1], "/dev/stdout");
  const errors::Status st = writer.write(data);
  ::close(pipe.fds[1]);
  pipe.fds[1] = -1;
  reader.join();
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_TRUE(received == data) << "received " << received.size() << " bytes";
}

TEST(FdWriter, AClosedPipeIsAnOsErrorNamingTheStream) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
  Pipe pipe;
  pipe.closeReader();
  const errors::Status st = FdWriter(pipe.fds[1], "/dev/stdout").write("x");
  ::sigaction(SIGPIPE, &old, nullptr);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind(), errors::Kind::Os);
  EXPECT_EQ(st.error().osErrno(), EPIPE);
  EXPECT_EQ(st.error().message(), "write /dev/stdout: broken pipe");
}

TEST(StandardInput, TellsAPipeFromACharacterDevice) {
  // The tests answer for descriptor 0; give it a pipe, then /dev/null.
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  const Input in = standardInput();
  EXPECT_EQ(in.fd, 0);
  {
    Pipe pipe;
    ASSERT_EQ(::dup2(pipe.fds[0], 0), 0);
    EXPECT_FALSE(in.isTerminal());
    EXPECT_FALSE(in.isCharDevice());
  }
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::dup2(null, 0), 0);
  ::close(null);
  EXPECT_FALSE(in.isTerminal());
  EXPECT_TRUE(in.isCharDevice());
  ::dup2(saved, 0);
  ::close(saved);
}

}  // namespace
}  // namespace sorvo::process
