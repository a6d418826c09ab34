// Standard input of a spawned child: a pipe of ours, or no descriptor at all; and the one
// descriptor a child may be given beside its standard streams.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "proc/child_process.h"

namespace tw::proc {
namespace {

TEST(ChildProcess, PipedInputReachesTheChild) {
  SpawnSpec launch;
  launch.program = "/bin/cat";
  launch.stdin_mode = Stdio::Pipe;
  launch.stderr_mode = Stdio::Null;
  auto child = spawn(launch);
  ASSERT_TRUE(child.ok()) << child.error();
  ASSERT_GE(child->stdin_fd, 0);
  const std::string text = "to the child\n";
  ASSERT_EQ(::write(child->stdin_fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(child->stdin_fd);
  auto [out, err] = read_both(child->stdout_fd, child->stderr_fd);
  EXPECT_EQ(out, text);
  EXPECT_EQ(wait_for_exit(child->pid).code_or_minus_one(), 0);
}

TEST(ChildProcess, EachInputModeAsTheChildSeesIt) {
  struct Case {
    Stdio mode;
    const char* expect;
  };
  for (const Case& c : {Case{Stdio::Closed, "closed\n"}, Case{Stdio::Null, "open\n"},
                        Case{Stdio::Pipe, "open\n"}}) {
    SpawnSpec launch;
    launch.program = "/bin/sh";
    launch.arguments = {"-c", "if [ -e /proc/self/fd/0 ]; then echo open; else echo closed; fi"};
    launch.stdin_mode = c.mode;
    // run_to_end gives a piped input nothing and closes it, so the child never waits on it.
    auto finished = run_to_end(launch);
    ASSERT_TRUE(finished.ok()) << finished.error();
    EXPECT_EQ(finished->stdout_bytes, c.expect) << static_cast<int>(c.mode);
  }
}

TEST(ChildProcess, APassedDescriptorIsTheChildsThreeAndNothingElseLeaks) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // A descriptor of ours without close-on-exec must not reach the child either.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  SpawnSpec launch;
  launch.program = "/bin/sh";
  launch.arguments = {"-c", "ls /proc/self/fd; echo through >&3"};
  launch.pass_fd = pair[1];
  auto finished = run_to_end(launch);
  ASSERT_TRUE(finished.ok()) << finished.error();
  // 0-2, 3, and the descriptor ls reads the folder with.
  EXPECT_EQ(finished->stdout_bytes, "0\n1\n2\n3\n4\n");
  char got[16] = {};
  ASSERT_EQ(::read(pair[0], got, sizeof got), 8);
  EXPECT_STREQ(got, "through\n");
  ::close(stray);
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
}  // namespace tw::proc
