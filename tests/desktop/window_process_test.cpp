// The window host as a program of its own on SDL's dummy drivers: the signals that end a window
// by default (a hang-up, a quit from the keyboard, the user signals) end it as closing it does,
// the session stored on the way out.
#include <gtest/gtest.h>

#if LEAPWICK_WINDOW_HOST

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

class WindowProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("leapwick_window_process_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // The window on the home screen, where nothing runs: the session is stored once at the start
  // and then only when the program ends.
  void Start() {
    std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                    "XDG_CONFIG_HOME=" + dir_.string()};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "SDL_", 4) != 0 && std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
        env.push_back(*e);
    }
    const std::vector<std::string> argv = {LEAPWICK_TESTHOST, "--host",     "window",     "--mute",
                                           "--home",          "--data-dir", dir_.string()};
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, (dir_ / "err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Whatever the test runner ignores, the program starts with every signal at its default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    ASSERT_EQ(posix_spawn(&pid_, args[0], &files, &attributes, args.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
  }
  // The exit status; 128 + N when signal N ended it, -1 when it did not end in time.
  int Wait() {
    int raw = 0;
    if (!WaitFor([&] { return ::waitpid(pid_, &raw, WNOHANG) == pid_; })) return -1;
    pid_ = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }

  fs::path dir_;
  pid_t pid_ = -1;
};

TEST_F(WindowProcess, EndingSignalsCloseTheWindowAndStoreTheSession) {
  for (const int signal : {SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) {
    SCOPED_TRACE(strsignal(signal));
    const fs::path session = dir_ / "session.lws";
    fs::remove(session);
    Start();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(session); })) << ReadFile(dir_ / "err.txt");
    // Gone now, so that only the store on the way out can bring it back.
    fs::remove(session);
    ::kill(pid_, signal);
    EXPECT_EQ(Wait(), 0) << ReadFile(dir_ / "err.txt");
    EXPECT_TRUE(fs::exists(session)) << ReadFile(dir_ / "err.txt");
  }
}

}  // namespace

#endif
