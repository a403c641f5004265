// A simulator stand-in for behaviours that only show at process level:
// exit without a stop, Ctrl-C, and the ordering of printed output.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tavrik_host.h"

using namespace tavrik_host;

namespace {

bool python(const std::string& statements) {
  return ok(call(exec_request(pb::FUNC_CALL_TYPE_EXEC, statements)));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  start();
  if (mode == "exit-without-stop") {
    // The testbench returns with the engine running: the process must exit
    // normally and the text must reach standard output.
    if (!python("print('printed before exit')")) return 3;
    return 0;
  }
  if (mode == "sigint") {
    if (!python("x = 1")) return 3;
    struct sigaction pipe_action {};
    sigaction(SIGPIPE, nullptr, &pipe_action);
    if (pipe_action.sa_handler != SIG_DFL) return 4;  // SIGPIPE left alone
    raise(SIGINT);  // must end the process as usual
    sleep(5);
    return 5;
  }
  if (mode == "print-order") {
    std::printf("simulator one\n");
    if (!python("print('python two')")) return 3;
    std::printf("simulator three\n");
    if (!python("print('python four')")) return 3;
    stop();
    return 0;
  }
  std::fprintf(stderr, "unknown mode '%s'\n", mode.c_str());
  return 2;
}
