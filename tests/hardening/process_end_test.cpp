// The ends of a run as a whole simulator process sees them: Python threads
// that user code leaves running never hang a stop or the exit, and the
// library keeps quiet unless tracing was asked for. Each case runs the host
// in a child process under a watchdog, so a hang fails instead of stalling.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

struct process_result {
  bool finished = false;  // false: killed by the watchdog
  int status = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

std::string drain(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// Runs the host in `mode` with TAVRIK_THREAD_JOIN_TIMEOUT set to `wait`
// (unset when empty), killing it after `limit`.
process_result run_host(const std::string& mode, const std::string& wait = "1",
                        std::chrono::seconds limit = std::chrono::seconds(60)) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    if (wait.empty()) {
      unsetenv("TAVRIK_THREAD_JOIN_TIMEOUT");
    } else {
      setenv("TAVRIK_THREAD_JOIN_TIMEOUT", wait.c_str(), 1);
    }
    execl(TAVRIK_HARDENING_HOST, TAVRIK_HARDENING_HOST, mode.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  std::thread watchdog([pid, limit] {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (kill(pid, 0) != 0) return;
      int status;
      if (waitpid(pid, &status, WNOHANG | WNOWAIT) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
  });
  process_result result;
  std::thread err_reader([&] { result.err = drain(err_pipe[0]); });
  result.out = drain(out_pipe[0]);
  err_reader.join();
  waitpid(pid, &result.status, 0);
  watchdog.join();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  result.finished = !(WIFSIGNALED(result.status) && WTERMSIG(result.status) == SIGKILL);
  return result;
}

void expect_clean_end(const process_result& r) {
  ASSERT_TRUE(r.finished) << "hung; stderr:\n" << r.err;
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status << "\n" << r.err;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
  EXPECT_NE(r.out.find("host done"), std::string::npos) << r.out;
}

}  // namespace

TEST(StrayThreads, StopWaitsBoundedThenNamesTheThread) {
  const auto r = run_host("stray-thread-stop");
  expect_clean_end(r);
  EXPECT_NE(r.err.find("Python threads still running 1 s after the end of the run, not waited "
                       "for: 'stray-poller'."),
            std::string::npos)
      << r.err;
  // Start and stop cost about 1.1 s; the wait adds its bound, not more.
  EXPECT_LT(r.seconds, 15.0);
}

TEST(StrayThreads, ExitWithoutStopDoesNotHang) {
  const auto r = run_host("stray-thread-exit");
  expect_clean_end(r);
  EXPECT_NE(r.err.find("'stray-poller'"), std::string::npos) << r.err;
}

TEST(StrayThreads, StuckThreadPoolDoesNotHangTheExit) {
  const auto r = run_host("stuck-pool-exit");
  expect_clean_end(r);
  EXPECT_NE(r.err.find("'stuck-pool_0'"), std::string::npos) << r.err;
}

TEST(StrayThreads, DefaultWaitIsAFewSeconds) {
  const auto r = run_host("stray-thread-stop", "");
  expect_clean_end(r);
  EXPECT_NE(r.err.find("still running 3 s after"), std::string::npos) << r.err;
  EXPECT_GT(r.seconds, 3.0);
}

TEST(StrayThreads, ThreadThatEndsInTimeIsWaitedForWithoutWarning) {
  const auto r = run_host("finishing-thread-stop", "10");
  expect_clean_end(r);
  EXPECT_NE(r.out.find("worker finished"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("still running"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("\nW"), std::string::npos) << r.err;
}

TEST(StrayThreads, RestartAfterAStopThatLeftAThreadServesRequests) {
  const auto r = run_host("restart-after-stray-thread");
  expect_clean_end(r);
}

// Inherent to running Python inside the simulator's process, and documented:
// os._exit ends the simulator at once, with Python's exit status.
TEST(OsExit, EndsTheSimulatorProcess) {
  const auto r = run_host("os-exit");
  ASSERT_TRUE(r.finished);
  ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
  EXPECT_EQ(WEXITSTATUS(r.status), 7);
  EXPECT_EQ(r.out.find("host done"), std::string::npos);
}

// The start and stop lines are written whatever the verbosity, in glog's
// layout and without glog's complaint about its missing initialisation; the
// trace lines only when the verbosity is above UVM_NONE.
TEST(LifecycleLines, StartAndStopAreAnnouncedAtEveryVerbosity) {
  for (const std::string mode : {"unconfigured", "verbosity-0", "verbosity--1", "traced"}) {
    SCOPED_TRACE(mode);
    const auto r = run_host(mode);
    expect_clean_end(r);
    EXPECT_EQ(r.err.find("Logging before InitGoogleLogging"), std::string::npos) << r.err;
    for (const char* line :
         {"Running Tavrik 1.0.9.", "Starting Python interpreter...", "Python interpreter started.",
          "Shutting down python interpreter ...", "Python interpreter is shut down."}) {
      EXPECT_NE(r.err.find(std::string("] ") + line + "\n"), std::string::npos) << line << "\n"
                                                                                << r.err;
    }
    EXPECT_EQ(r.err.rfind("I", 0), 0u) << r.err;  // glog's severity letter opens each line
    EXPECT_NE(r.err.find(" py_entry_lifecycle.cpp:"), std::string::npos) << r.err;
    const bool traced = mode == "traced";
    EXPECT_EQ(r.err.find("] Flushed pending requests.") != std::string::npos, traced) << r.err;
  }
}

TEST(LifecycleLines, TavrikQuietSilencesThem) {
  setenv("TAVRIK_QUIET", "1", 1);
  const auto r = run_host("unconfigured");
  unsetenv("TAVRIK_QUIET");
  expect_clean_end(r);
  EXPECT_EQ(r.err, "");
}
