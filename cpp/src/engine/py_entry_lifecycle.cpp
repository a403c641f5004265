// Start, request loop, submit, shutdown, cancel and wait of the engine.
#include <glog/logging.h>

#include <stdio_ext.h>

#include <cstdio>
#include <memory>

#include "engine/interpreter_setup.h"
#include "engine/py_entry.h"

namespace py = pybind11;
using tavrik_python_func_param_pkg::FUNC_CALL_TYPE_SHUTDOWN;

namespace {

// The channel keys a pending request by the low 32 bits of its id.
std::uint32_t channel_id(std::uint64_t request_id) { return static_cast<std::uint32_t>(request_id); }

bool tracing_requested(const tavrik_config_pkg::python_env_configuration& config) {
  return static_cast<std::int32_t>(config.verbosity()) > 0;
}

}  // namespace

void py_entry::pc_start_non_blocking_python_simulation(python_env_configuration config) {
  LOG(INFO) << "Running Tavrik " << get_tavrik_version() << ".";
  LOG(INFO) << "Starting Python interpreter...";

  if (run_script_t.joinable()) {
    if (request_loop_running) {
      LOG(WARNING) << "Python interpreter is already running; the start request is ignored.";
      return;
    }
    // The previous run has ended (shutdown request without a wait): collect
    // its thread so that a new one can be stored.
    wait_for_python_simulation_termination();
  }

  const bool tracing = tracing_requested(env_config);
  debug_mode = tracing;
  request_debug_mode = tracing;
  py_debug_mode = tracing;

  // Whatever an earlier run left unserved (a stop that gave up on a long
  // request leaves its own shutdown request behind) must not reach this run.
  py_invocation_channel.discard_requests();
  set_cpp_simulation_state(SIMULATION_RUNNING);
  interpreter_thread_done = false;
  run_script_t = std::thread(&py_entry::pc_run_non_blocking, std::move(config));
  python_simulation_active.wait_till_set();
  LOG(INFO) << "Python interpreter started.";
}

void py_entry::pc_run_non_blocking(python_env_configuration /*config*/) {
  std::this_thread::sleep_for(one_hundred_milliseconds);
  try {
    embedded_interpreter interpreter;
    auto registry = std::make_unique<qv_common_elements>();
    common_elements_p = registry.get();
    set_py_interpreter_activity_flag(true);
    encoder.set_common_elements(registry.get());
    decoder.set_common_elements(registry.get());
    {
      py::gil_scoped_release release;
      request_loop_running = true;
      std::thread request_thread(&py_entry::serve_py_requests);
      python_simulation_active.set(false);
      request_thread.join();
      if (get_cpp_simulation_state() != SIMULATION_CANCELLED) {
        set_cpp_simulation_state(SIMULATION_COMPLETED);
      }
      python_simulation_completed.set(false);
      if (debug_mode) LOG(INFO) << "Interpreter process handlers shout down.";
    }
    encoder.set_common_elements(nullptr);
    decoder.set_common_elements(nullptr);
    common_elements_p = nullptr;
    registry.reset();
  } catch (const std::exception& e) {
    // The interpreter could not be brought up (or torn down): the start
    // must not wait forever, and requests are answered at once.
    LOG(ERROR) << "Python interpreter failed: " << e.what();
    request_loop_running = false;
    set_cpp_simulation_state(SIMULATION_COMPLETED);
    python_simulation_active.set(false);
    python_simulation_completed.set(false);
  }
  interpreter_thread_done = true;
}

void py_entry::serve_py_requests() {
  kept_thread_state thread_state;
  bool shutdown_seen = false;
  while (is_python_interpreter_active() && !shutdown_seen) {
    FuncCallDescriptor request = py_invocation_channel.get_item();
    if (!is_python_interpreter_active()) continue;
    if (request.access_type() == FUNC_CALL_TYPE_SHUTDOWN) shutdown_seen = true;
    FuncCallDescriptor response = process_py_request(request);
    response.set_id(request.id());
    // Cleared before the answer is posted: once the testbench has its
    // answer to a shutdown, its next request must not wait for this loop.
    if (shutdown_seen) request_loop_running = false;
    const std::uint32_t id = channel_id(request.id());
    py_invocation_channel.submit_completion_item(id, std::move(response));
    py_invocation_channel.acknowledge_completion(id);
  }
  request_loop_running = false;
}

py_entry::FuncCallDescriptor py_entry::submit_py_request(const FuncCallDescriptor& request) {
  return submit_py_request(FuncCallDescriptor(request));
}

py_entry::FuncCallDescriptor py_entry::submit_py_request(FuncCallDescriptor&& request) {
  // Also covers "not started yet" and "loop ended by a shutdown request":
  // nobody would ever answer, so the simulator must not block.
  if (!is_python_interpreter_active() || !request_loop_running) return FuncCallDescriptor();
  if (request_debug_mode) LOG(INFO) << "submit_call_py_func_request for id:" << request.id();
  // What the simulator printed so far goes out before what Python prints.
  // Checked first because a flush takes the stream's lock even when there is
  // nothing to write, and this runs for every request.
  if (__fpending(stdout) != 0) std::fflush(stdout);
  const std::uint32_t id = channel_id(request.id());
  return py_invocation_channel.submit_and_get_completion(id, std::move(request));
}

void py_entry::shutdown_simulation() {
  LOG(INFO) << "Shutting down python interpreter ...";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  empty_py_func_call_item.set_access_type(FUNC_CALL_TYPE_SHUTDOWN);
  py_invocation_channel.submit(empty_py_func_call_item);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  set_py_interpreter_activity_flag(false);
  py_invocation_channel.trigger_all();
  if (debug_mode) LOG(INFO) << "Flushed pending requests.";
  clear_input_buffers();
  set_py_interpreter_activity_flag(false);
  if (debug_mode) LOG(INFO) << "Flushed IO buffers.";
  wait_for_python_simulation_termination();
  LOG(INFO) << "Python interpreter is shut down.";
}

void py_entry::cancel_simulation() {
  const auto is_settled = [] {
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
  if (get_cpp_simulation_state() != SIMULATION_NOT_STARTED && run_script_t.joinable()) {
    run_script_t.join();
    python_simulation_completed.wait_till_set();
  }
  set_python_simulation_state(SIMULATION_COMPLETED);
}

void py_entry::end_run_at_unload() {
  if (!run_script_t.joinable()) return;
  if (request_loop_running) {
    FuncCallDescriptor shutdown;
    shutdown.set_access_type(FUNC_CALL_TYPE_SHUTDOWN);
    py_invocation_channel.submit(shutdown);
  }
  run_script_t.join();
}

bool py_entry::is_cpp_simulation_completed() {
  const simulation_state state = get_cpp_simulation_state();
  return state == SIMULATION_CANCELLED || state == SIMULATION_COMPLETED;
}

bool py_entry::is_python_interpreter_active() { return py_interpreter_active; }
void py_entry::set_py_interpreter_activity_flag(bool active) { py_interpreter_active = active; }
simulation_state py_entry::get_cpp_simulation_state() { return cpp_simulation_state; }
void py_entry::set_cpp_simulation_state(simulation_state state) { cpp_simulation_state = state; }
void py_entry::set_python_simulation_state(simulation_state state) { python_simulation_state = state; }

void py_entry::set_python_simulation_state_cpp(unsigned int state) {
  python_simulation_state = static_cast<simulation_state>(state);
  if (debug_mode) {
    LOG(INFO) << "python_simulation_state state is: " << static_cast<std::int32_t>(state);
  }
}

void py_entry::clear_input_buffers() {
  buf_manager.clear(0);
  buf_manager.clear(1);
  buf_manager.clear(3);
  py_invocation_channel.clear();
}

void py_entry::clear_output_buffers() { buf_manager.clear(2); }
