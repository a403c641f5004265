// A simulator stand-in for the ends of a run that only show at process
// level: Python threads left running at a stop or at exit, and what the
// library writes to standard error. Prints "host done" when it reaches its
// end; the exit code tells which step failed.
#include <cstdio>
#include <string>

#include "tavrik_host.h"

using namespace tavrik_host;

namespace {

bool python(const std::string& statements) {
  const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EXEC, statements));
  if (!ok(response)) std::fprintf(stderr, "request failed: %s\n", describe(response).c_str());
  return ok(response);
}

// A non-daemon thread that would run for ever: it polls, as a model's
// worker does, so it wants the interpreter again and again.
constexpr const char* kStrayThread = R"(
import threading
def poll_for_ever():
    import time
    while True:
        time.sleep(0.05)
threading.Thread(target=poll_for_ever, name='stray-poller').start()
)";

// A non-daemon thread that ends by itself a little later.
constexpr const char* kFinishingThread = R"(
import threading
def finish_soon():
    import time
    time.sleep(0.5)
    print('worker finished', flush=True)
threading.Thread(target=finish_soon, name='finishing-worker').start()
)";

// A pool whose worker never returns: the pool's exit callback would join it
// without a limit.
constexpr const char* kStuckPool = R"(
import concurrent.futures, threading
blocker = threading.Event()
pool = concurrent.futures.ThreadPoolExecutor(max_workers=1, thread_name_prefix='stuck-pool')
pool.submit(blocker.wait)
)";

int done() {
  std::printf("host done\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // The lifecycle lines under each verbosity: none configured, 0, -1, 100.
  if (mode == "unconfigured" || mode == "verbosity-0" || mode == "verbosity--1" ||
      mode == "traced") {
    if (mode == "verbosity-0" && !configure(0)) return 2;
    if (mode == "verbosity--1" && !configure(-1)) return 2;
    if (mode == "traced" && !configure(100)) return 2;
    start();
    if (!python("x = 6 * 7")) return 3;
    stop();
    return done();
  }
  start();
  if (mode == "stray-thread-stop") {
    if (!python(kStrayThread)) return 3;
    stop();
    return done();
  }
  if (mode == "stray-thread-exit") {
    if (!python(kStrayThread)) return 3;
    return done();  // the testbench ends without stopping the engine
  }
  if (mode == "stuck-pool-exit") {
    if (!python(kStuckPool)) return 3;
    return done();
  }
  if (mode == "finishing-thread-stop") {
    if (!python(kFinishingThread)) return 3;
    stop();
    return done();
  }
  if (mode == "os-exit") {
    python("import os\nos._exit(7)");
    return 5;  // not reached: os._exit ends the process from the request thread
  }
  if (mode == "restart-after-stray-thread") {
    if (!python(kStrayThread)) return 3;
    stop();
    start();
    const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "6 * 7"));
    if (!ok(response) || as_uint(response.args()) != 42u) return 4;
    stop();
    return done();
  }
  std::fprintf(stderr, "unknown mode '%s'\n", mode.c_str());
  return 2;
}
