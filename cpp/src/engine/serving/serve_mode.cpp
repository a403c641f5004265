/*
 * Picks the serving mode of the next run: a name set through request_serve_mode wins over
 * TAVRIK_SERVE, and with neither the mode is thread. Both sources go through parse, which turns an
 * unknown name into ok false with an error naming where it came from; the requested name is kept
 * under a mutex.
 */
#include "engine/serving/serve_mode.h"

#include <cstdlib>
#include <mutex>

namespace {

constexpr const char* kAccepted = "accepted values: caller, thread";

std::mutex requested_mutex;
bool requested_by_testbench = false;  // guarded by requested_mutex
std::string requested_name;           // guarded by requested_mutex

serve_mode_choice parse(const std::string& name, const std::string& origin) {
  serve_mode_choice choice;
  // The default-built choice is already ok and thread.
  if (name == "thread") return choice;
  if (name == "caller") {
    choice.mode = serve_mode::caller;
    return choice;
  }
  choice.ok = false;
  choice.error = "Unknown serving mode '" + name + "' (" + origin + "); " + kAccepted + ".";
  return choice;
}

}  // namespace

const char* serve_mode_name(serve_mode mode) {
  return mode == serve_mode::caller ? "caller" : "thread";
}

serve_mode_choice choose_serve_mode() {
  {
    std::lock_guard<std::mutex> lock(requested_mutex);
    if (requested_by_testbench) return parse(requested_name, "asked for by the testbench");
  }
  const char* variable = std::getenv("TAVRIK_SERVE");
  // Unset and empty both mean thread, without parsing.
  if (variable == nullptr || *variable == '\0') return serve_mode_choice{};
  return parse(variable, "from TAVRIK_SERVE");
}

void request_serve_mode(const std::string& name) {
  std::lock_guard<std::mutex> lock(requested_mutex);
  // An empty name clears the request, so TAVRIK_SERVE decides again.
  requested_by_testbench = !name.empty();
  requested_name = name;
}
