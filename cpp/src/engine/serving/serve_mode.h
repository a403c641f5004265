// Where the requests of an engine run are served: on the engine's request
// thread (the default), or on the thread that submits each request, normally
// the simulator's own. Chosen once per run, at its start.
#pragma once

#include <string>

enum class serve_mode { thread, caller };

// "thread" or "caller".
const char* serve_mode_name(serve_mode mode);

// The outcome of choosing the mode of the next run.
struct serve_mode_choice {
  bool ok = true;
  serve_mode mode = serve_mode::thread;
  std::string error;  // why the start must fail, when !ok
};

// The mode for the next start: the one the testbench asked for through
// set_serve_mode_dpic when it did, else the TAVRIK_SERVE environment
// variable when set, else thread. An unknown name is refused with a text
// that names the accepted values.
serve_mode_choice choose_serve_mode();

// What set_serve_mode_dpic received; empty withdraws the request, so that
// TAVRIK_SERVE decides again. Called on the simulator's thread only.
void request_serve_mode(const std::string& name);
