// Start, request loop, submit, shutdown, cancel and wait of the engine.
#include <stdio_ext.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_log.h"
#include "engine/handlers/responses.h"
#include "engine/interpreter_setup.h"
#include "engine/py_entry.h"

namespace py = pybind11;
using tavrik_python_func_param_pkg::FUNC_CALL_TYPE_SHUTDOWN;

namespace {

// What the simulator printed so far goes out before what Python prints.
// Checked first because a flush takes the stream's lock even when there is
// nothing to write, and this runs for every request.
void flush_simulator_output() {
  if (__fpending(stdout) != 0) std::fflush(stdout);
}

bool tracing_requested(const tavrik_config_pkg::python_env_configuration& config) {
  return static_cast<std::int32_t>(config.verbosity()) > 0;
}

// How long the end of a run waits for Python threads that user code left
// running. A testbench that starts a worker thread and never ends it would
// otherwise hang the stop, or the simulator's exit, with no word said.
constexpr double kDefaultThreadWaitSeconds = 3.0;

double thread_wait_seconds() {
  const char* text = std::getenv("TAVRIK_THREAD_JOIN_TIMEOUT");
  if (text == nullptr || *text == '\0') return kDefaultThreadWaitSeconds;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(seconds >= 0.0) || seconds > 86400.0) {
    TAVRIK_LOG(WARNING) << "TAVRIK_THREAD_JOIN_TIMEOUT='" << text
                        << "' is no number of seconds; waiting " << kDefaultThreadWaitSeconds
                        << " s for Python threads.";
    return kDefaultThreadWaitSeconds;
  }
  return seconds;
}

void end_python_threads_of_run() {
  const double seconds = thread_wait_seconds();
  const std::vector<std::string> left = end_python_threads(seconds);
  if (left.empty()) return;
  std::string names;
  for (const std::string& name : left) names += (names.empty() ? "'" : ", '") + name + "'";
  TAVRIK_LOG(WARNING) << "Python threads still running " << seconds
                      << " s after the end of the run, not waited for: " << names
                      << ". Set TAVRIK_THREAD_JOIN_TIMEOUT to wait longer.";
}

constexpr std::chrono::milliseconds kInterpreterThreadHeadStart{100};

}  // namespace

std::string get_tavrik_version() { return TAVRIK_VERSION; }

py_entry::py_entry() = default;

py_entry::~py_entry() { end_run_at_unload(); }

bool py_entry::takes_requests() const { return is_python_interpreter_active() && run_takes_requests(); }

serve_mode py_entry::running_mode() const { return server ? server->mode() : serve_mode::thread; }

void py_entry::pc_start_non_blocking_python_simulation(python_env_configuration config) {
  // The configuration's verbosity governs the trace lines of this run.
  if (!run_script_t.joinable() || !run_takes_requests()) {
    tavrik_log::info_enabled() = tracing_requested(env_config);
  }
  TAVRIK_LOG_LIFECYCLE() << "Running Tavrik " << get_tavrik_version() << ".";
  TAVRIK_LOG_LIFECYCLE() << "Starting Python interpreter...";

  if (run_script_t.joinable()) {
    if (run_takes_requests()) {
      TAVRIK_LOG(WARNING) << "Python interpreter is already running; the start request is ignored.";
      return;
    }
    // The previous run has ended (shutdown request without a wait): collect
    // its thread so that a new one can be stored.
    wait_for_python_simulation_termination();
  }

  // Refused before anything starts, so that a wrong mode leaves nothing
  // half started.
  const serve_mode_choice mode = choose_serve_mode();
  start_error_ = mode.error;
  if (!mode.ok) {
    TAVRIK_LOG(ERROR) << "The Python interpreter does not start: " << mode.error;
    return;
  }
  // Whatever an earlier run left unserved (a stop that gave up on a long
  // request leaves its own shutdown request behind) stays with its server
  // and never reaches this run. That server is kept for one more run: a
  // submitter that the stop released may still be on its way out of it.
  retired_server = std::move(server);
  server = make_request_server(mode.mode, server_ties{context_, dispatcher_, py_interpreter_active});

  const bool tracing = tracing_requested(env_config);
  context_.trace.debug_mode = tracing;
  context_.trace.request_debug_mode = tracing;
  context_.trace.py_debug_mode = tracing;

  set_cpp_simulation_state(SIMULATION_RUNNING);
  run_script_t = std::thread(&py_entry::pc_run_non_blocking, this, std::move(config));
  python_simulation_active.wait_till_set();
  TAVRIK_LOG_LIFECYCLE() << "Python interpreter started.";
}

void py_entry::pc_run_non_blocking(python_env_configuration /*config*/) {
  std::this_thread::sleep_for(kInterpreterThreadHeadStart);
  try {
    embedded_interpreter interpreter(context_, *server);
    // Declared after the interpreter, so destroyed before it on every way
    // out of this block, an exception's included.
    struct attr_names_release {
      attr_names& names;
      ~attr_names_release() { names.clear(); }
    } release_attr_names_first{context_.attr_name_strings};
    auto registry = std::make_unique<qv_common_elements>();
    set_py_interpreter_activity_flag(true);
    context_.attach_registry(registry.get());
    {
      py::gil_scoped_release release;
      server->serve_run([this] { python_simulation_active.set(false); });
      if (get_cpp_simulation_state() != SIMULATION_CANCELLED) {
        set_cpp_simulation_state(SIMULATION_COMPLETED);
      }
      python_simulation_completed.set(false);
      if (context_.trace.debug_mode) TAVRIK_LOG(INFO) << "Interpreter process handlers shout down.";
    }
    context_.attach_registry(nullptr);
    registry.reset();
    end_python_threads_of_run();
  } catch (const std::exception& e) {
    // The interpreter could not be brought up (or torn down): the start
    // must not wait forever, and requests are answered at once.
    TAVRIK_LOG(ERROR) << "Python interpreter failed: " << e.what();
    set_cpp_simulation_state(SIMULATION_COMPLETED);
    python_simulation_active.set(false);
    python_simulation_completed.set(false);
  }
}

py_entry::FuncCallDescriptor py_entry::submit_py_request(const FuncCallDescriptor& request) {
  return submit_py_request(FuncCallDescriptor(request));
}

py_entry::FuncCallDescriptor py_entry::submit_py_request(FuncCallDescriptor&& request) {
  // Also covers "not started yet" and "loop ended by a shutdown request":
  // nobody would ever answer, so the simulator must not block, and an empty
  // answer would read as a success with no result.
  if (!takes_requests()) return responses::not_running_response(request);
  if (context_.trace.request_debug_mode) TAVRIK_LOG(INFO) << "submit_call_py_func_request for id:" << request.id();
  flush_simulator_output();
  return server->submit(std::move(request));
}

request_server::in_place py_entry::serve_in_place(const std::function<void()>& work) {
  if (!takes_requests()) return request_server::in_place::not_running;
  if (context_.trace.request_debug_mode || context_.trace.py_debug_mode) {
    return request_server::in_place::unsupported;
  }
  flush_simulator_output();
  return server->serve_in_place(work);
}

void py_entry::shutdown_simulation() {
  TAVRIK_LOG_LIFECYCLE() << "Shutting down python interpreter ...";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  empty_py_func_call_item.set_access_type(FUNC_CALL_TYPE_SHUTDOWN);
  server->end_run(empty_py_func_call_item);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  set_py_interpreter_activity_flag(false);
  server->release_waiters();
  if (context_.trace.debug_mode) TAVRIK_LOG(INFO) << "Flushed pending requests.";
  clear_input_buffers();
  set_py_interpreter_activity_flag(false);
  if (context_.trace.debug_mode) TAVRIK_LOG(INFO) << "Flushed IO buffers.";
  wait_for_python_simulation_termination();
  TAVRIK_LOG_LIFECYCLE() << "Python interpreter is shut down.";
}

void py_entry::cancel_simulation() {
  const auto is_settled = [this] {
    const simulation_state state = get_cpp_simulation_state();
    return state == SIMULATION_COMPLETED || state == SIMULATION_NOT_STARTED;
  };
  if (!is_settled()) {
    set_cpp_simulation_state(SIMULATION_CANCELLING);
    shutdown_simulation();
  }
  if (!is_settled()) set_cpp_simulation_state(SIMULATION_CANCELLED);
}

void py_entry::wait_for_python_simulation_termination() {
  // Nothing has asked the loop to end, and the simulator's thread, which
  // would have to, is the one waiting: the wait could never end.
  if (run_takes_requests() && get_cpp_simulation_state() == SIMULATION_RUNNING) {
    TAVRIK_LOG(WARNING) << "The Python engine is still running: nothing to wait for. "
                           "Send a shutdown request or stop the engine first.";
    return;
  }
  // A stop sent from inside a request served on this thread: the run ends
  // when that request returns, and the next start or the exit joins it.
  if (server && !server->may_wait_for_end()) return;
  if (get_cpp_simulation_state() != SIMULATION_NOT_STARTED && run_script_t.joinable()) {
    run_script_t.join();
    python_simulation_completed.wait_till_set();
  }
  set_python_simulation_state(SIMULATION_COMPLETED);
}

void py_entry::end_run_at_unload() {
  if (!run_script_t.joinable()) return;
  if (run_takes_requests()) {
    FuncCallDescriptor shutdown;
    shutdown.set_access_type(FUNC_CALL_TYPE_SHUTDOWN);
    server->end_run(shutdown);
  }
  run_script_t.join();
}

bool py_entry::is_cpp_simulation_completed() const {
  const simulation_state state = get_cpp_simulation_state();
  return state == SIMULATION_CANCELLED || state == SIMULATION_COMPLETED;
}

bool py_entry::is_python_interpreter_active() const { return py_interpreter_active; }
void py_entry::set_py_interpreter_activity_flag(bool active) { py_interpreter_active = active; }
simulation_state py_entry::get_cpp_simulation_state() const { return cpp_simulation_state; }
void py_entry::set_cpp_simulation_state(simulation_state state) { cpp_simulation_state = state; }
void py_entry::set_python_simulation_state(simulation_state state) { python_simulation_state = state; }

void py_entry::set_python_simulation_state_cpp(unsigned int state) {
  python_simulation_state = static_cast<simulation_state>(state);
  if (context_.trace.debug_mode) {
    TAVRIK_LOG(INFO) << "python_simulation_state state is: " << static_cast<std::int32_t>(state);
  }
}

void py_entry::clear_input_buffers() {
  buf_manager.clear(0);
  buf_manager.clear(1);
  buf_manager.clear(3);
  if (server) server->drop_unserved();
}

void py_entry::clear_output_buffers() { buf_manager.clear(2); }
