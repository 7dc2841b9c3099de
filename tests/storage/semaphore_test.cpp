// The option semaphore between threads and between processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/storage.h"
#include "support/test_env.h"
#include "zqkut/uterr.h"

namespace {

// Adds 1 to the number in file, times times, each under the semaphore, with
// a pause between reading and writing that lets an unguarded writer in.
bool bump(const std::string& file, int times) {
  for (int i = 0; i < times; ++i) {
    if (UTGrabOptionSemaphore() != 0) return false;
    std::string s = zqk::test::readFile(file);
    int n = s.empty() ? 0 : std::stoi(s);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    zqk::test::writeFile(file, std::to_string(n + 1));
    if (UTReleaseOptionSemaphore() == 0) return false;
  }
  return true;
}

// Runs body in a child process; answers its exit status.
template <typename Body>
pid_t spawn(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(60);  // a child that hangs ends the test instead of stalling it
    _exit(body() ? 0 : 1);
  }
  return pid;
}

int wait(pid_t pid) {
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

class OptionSemaphore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(UTInitOptionSemaphore(), nullptr); }
  void TearDown() override { UTCloseOptionSemaphore(); }
  std::string counter = zqk::test::makeTempDir("sem") + "/counter";
};

TEST_F(OptionSemaphore, ThreadsTakeTurns) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      if (!bump(counter, 25)) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(zqk::test::readFile(counter), "100");
}

TEST_F(OptionSemaphore, ProcessesTakeTurns) {
  pid_t a = spawn([&] { return bump(counter, 30); });
  pid_t b = spawn([&] { return UTInitOptionSemaphore() != nullptr && bump(counter, 30); });
  EXPECT_TRUE(bump(counter, 30));
  EXPECT_EQ(wait(a), 0);
  EXPECT_EQ(wait(b), 0);
  EXPECT_EQ(zqk::test::readFile(counter), "90");
}

TEST_F(OptionSemaphore, SecondProcessWaitsForTheHolder) {
  std::string marker = counter + ".in";
  ASSERT_EQ(UTGrabOptionSemaphore(), 0u);
  // The child inherits the parent's open lock file (and its lock) and must
  // not take that for its own.
  pid_t child = spawn([&] {
    if (UTGrabOptionSemaphore() != 0) return false;
    zqk::test::writeFile(marker, "in");
    return UTReleaseOptionSemaphore() != 0;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the child entered while the parent held the semaphore";
  EXPECT_NE(UTReleaseOptionSemaphore(), 0);
  EXPECT_EQ(wait(child), 0);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(OptionSemaphore, ReleaseWithoutHoldAndClosedSemaphore) {
  EXPECT_EQ(UTReleaseOptionSemaphore(), 0);
  ASSERT_EQ(UTGrabOptionSemaphore(), 0u);
  EXPECT_NE(UTReleaseOptionSemaphore(), 0);
  EXPECT_EQ(UTReleaseOptionSemaphore(), 0);
  // A second Init answers the same handle.
  void* h = UTInitOptionSemaphore();
  EXPECT_EQ(UTInitOptionSemaphore(), h);
  UTCloseOptionSemaphore();
  EXPECT_EQ(UTGrabOptionSemaphore(), UTERR_GENERAL);
  EXPECT_EQ(UTReleaseOptionSemaphore(), 0);
  // A holder that closes gives its lock back to the other processes.
  ASSERT_NE(UTInitOptionSemaphore(), nullptr);
  ASSERT_EQ(UTGrabOptionSemaphore(), 0u);
  UTCloseOptionSemaphore();
  ASSERT_NE(UTInitOptionSemaphore(), nullptr);
  pid_t child = spawn([] {
    bool ok = UTGrabOptionSemaphore() == 0;
    return ok && UTReleaseOptionSemaphore() != 0;
  });
  EXPECT_EQ(wait(child), 0);
}

TEST_F(OptionSemaphore, NoDataDirectoryNoSemaphore) {
  UTCloseOptionSemaphore();
  std::string root = zqk::test::makeTempDir("nodir");
  zqk::test::ScopedEnv home("HOME", root + "/home");
  zqk::test::ScopedEnv xdg("XDG_DATA_HOME", root + "/xdg");
  zqk::test::ScopedEnv zmr("ZMR_DATA_PATH", root + "/missing/deeper");
  std::filesystem::create_directories(root + "/xdg");
  std::filesystem::create_directories(root + "/home/.local/share");
  std::filesystem::permissions(root + "/xdg", std::filesystem::perms::all);
  std::filesystem::permissions(root + "/home/.local/share", std::filesystem::perms::all);
  EXPECT_EQ(UTInitOptionSemaphore(), nullptr);
  EXPECT_EQ(UTGrabOptionSemaphore(), UTERR_GENERAL);
}

}  // namespace
