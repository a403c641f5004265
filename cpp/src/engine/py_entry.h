// The Python engine: one object, owned by the exports (tavrik.cpp), that
// brings the embedded interpreter up on a thread of its own, serves requests
// through the server of the run's serving mode, and ends the run. Its
// collaborators are members: the buffer store, the engine context that the
// handlers are handed (registry, codec, trace switches), the dispatcher and
// the server of the current run.
//
// Threads: the simulator's thread calls the start, submit, stop and wait;
// the interpreter thread (run_script_t) owns the interpreter and registry;
// the run's request_server serves each request, on its request thread or on
// the submitting thread itself, and every handler runs with the interpreter
// lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "buffer/buffer_manager.h"
#include "engine/engine_context.h"
#include "engine/handlers/request_dispatcher.h"
#include "engine/serving/request_server.h"
#include "engine/serving/serve_mode.h"
#include "tavrik_config_pkg.pb.h"
#include "tavrik_python_func_param.pb.h"
#include "threadkit/ts_auto_off_switch.h"

enum simulation_state : std::int32_t {
  SIMULATION_NOT_STARTED = 0,
  SIMULATION_RUNNING = 10,
  SIMULATION_COMPLETED = 30,
  SIMULATION_CANCELLED = 40,
  SIMULATION_CANCELLING = 41,
};

std::string get_tavrik_version();

class __attribute__((visibility("hidden"))) py_entry {
 public:
  using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;
  using python_env_configuration = tavrik_config_pkg::python_env_configuration;

  py_entry();
  // Ends a run that is still going when the library is unloaded or the
  // process exits, so that no joinable thread is left behind: a testbench
  // that returns or calls $finish without stopping the engine must still
  // exit normally, with everything Python printed on standard output.
  ~py_entry();
  py_entry(const py_entry&) = delete;
  py_entry& operator=(const py_entry&) = delete;

  // ---- lifecycle (py_entry_lifecycle.cpp) ----
  void pc_start_non_blocking_python_simulation(python_env_configuration config);
  FuncCallDescriptor submit_py_request(const FuncCallDescriptor& request);
  // The same, for a request the caller no longer needs: it is moved along.
  FuncCallDescriptor submit_py_request(FuncCallDescriptor&& request);
  // Runs `work` as one request, with the interpreter lock held, when the
  // run's serving mode can do so without a message (request_server's
  // serve_in_place): for a request that needs no message at all. Never in
  // the debug modes, whose traces follow the messages.
  request_server::in_place serve_in_place(const std::function<void()>& work);
  void shutdown_simulation();
  void cancel_simulation();
  void wait_for_python_simulation_termination();
  bool is_cpp_simulation_completed() const;
  bool is_python_interpreter_active() const;
  void set_py_interpreter_activity_flag(bool active);
  simulation_state get_cpp_simulation_state() const;
  void set_cpp_simulation_state(simulation_state state);
  void set_python_simulation_state(simulation_state state);
  void set_python_simulation_state_cpp(unsigned int state);
  void clear_input_buffers();
  void clear_output_buffers();
  // The serving mode of the current (or last) run: its server's; thread
  // before the first start.
  serve_mode running_mode() const;
  // Why the last start failed; empty when it did not.
  const std::string& start_error() const { return start_error_; }

  // ---- boundary (py_entry_boundary.cpp) ----
  // Parses `buffer_id` of type 0 into env_config (see initialize_python_env_dpic).
  int store_configuration(unsigned int buffer_id);
  // Runs one serialised request held in type-0 buffer `request_id`.
  int execute_request_buffer(unsigned int request_id, unsigned int* response_id);

  const python_env_configuration& configuration() const { return env_config; }
  buffer_manager& buffers() { return buf_manager; }
  engine_context& context() { return context_; }

 private:
  void pc_run_non_blocking(python_env_configuration config);
  // Whether a request may be served now; before the start, or once a
  // shutdown request has ended the run, nobody would ever answer.
  bool takes_requests() const;
  bool run_takes_requests() const { return server && server->takes_requests(); }
  void end_run_at_unload();

  buffer_manager buf_manager;
  engine_context context_{buf_manager};
  request_dispatcher dispatcher_{context_};
  python_env_configuration env_config;

  std::atomic<bool> py_interpreter_active{true};
  std::atomic<simulation_state> cpp_simulation_state{SIMULATION_NOT_STARTED};
  std::atomic<simulation_state> python_simulation_state{SIMULATION_NOT_STARTED};

  // How this run's requests are served, made by its start; null before the
  // first start.
  std::unique_ptr<request_server> server;
  // The previous run's, until the next start.
  std::unique_ptr<request_server> retired_server;
  std::string start_error_;
  FuncCallDescriptor empty_py_func_call_item;

  std::thread run_script_t;
  ts_auto_off_switch python_simulation_active;
  ts_auto_off_switch python_simulation_completed;
};
