// The Python engine: lifecycle of the embedded interpreter and its threads,
// dispatch of requests, and the request handlers. Static members only.
//
// Threads: the simulator's thread calls the start, submit, stop and wait;
// the interpreter thread (run_script_t) owns the interpreter and registry;
// the run's request_server serves each request, on the request thread that
// runs serve_py_requests or on the submitting thread itself, and every
// handler runs with the interpreter lock held.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <pybind11/pybind11.h>

#include "buffer/buffer_manager.h"
#include "codec/argument_decoder.h"
#include "codec/argument_encoder.h"
#include "engine/attr_names.h"
#include "engine/request_server.h"
#include "engine/serve_mode.h"
#include "registry/qv_common_elements.h"
#include "tavrik_config_pkg.pb.h"
#include "tavrik_python_func_param.pb.h"
#include "threadkit/qv_invocation_channel.h"
#include "threadkit/ts_auto_off_switch.h"
#include "threadkit/unique_number.h"

enum simulation_state : std::int32_t {
  SIMULATION_NOT_STARTED = 0,
  SIMULATION_RUNNING = 10,
  SIMULATION_COMPLETED = 30,
  SIMULATION_CANCELLED = 40,
  SIMULATION_CANCELLING = 41,
};

std::string get_tavrik_version();

class py_entry {
 public:
  using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;
  using ParamWrapper = tavrik_python_func_param_pkg::ParamWrapper;
  using StatusCode = tavrik_python_func_param_pkg::StatusCode;
  using python_env_configuration = tavrik_config_pkg::python_env_configuration;

  // ---- lifecycle (py_entry_lifecycle.cpp) ----
  static void pc_start_non_blocking_python_simulation(python_env_configuration config);
  static void pc_run_non_blocking(python_env_configuration config);
  static void serve_py_requests();
  static FuncCallDescriptor submit_py_request(const FuncCallDescriptor& request);
  // The same, for a request the caller no longer needs: it is moved along.
  static FuncCallDescriptor submit_py_request(FuncCallDescriptor&& request);
  // Runs `work` as one request, with the interpreter lock held, when the
  // run's serving mode can do so without a message (request_server's
  // serve_in_place): for a request that needs no message at all. Never in
  // the debug modes, whose traces follow the messages.
  static request_server::in_place serve_in_place(const std::function<void()>& work);
  static void shutdown_simulation();
  static void cancel_simulation();
  static void wait_for_python_simulation_termination();
  static bool is_cpp_simulation_completed();
  static bool is_python_interpreter_active();
  static void set_py_interpreter_activity_flag(bool active);
  static simulation_state get_cpp_simulation_state();
  static void set_cpp_simulation_state(simulation_state state);
  static void set_python_simulation_state(simulation_state state);
  static void set_python_simulation_state_cpp(unsigned int state);
  static void clear_input_buffers();
  static void clear_output_buffers();
  // STATUS_CODE_ERROR "The Python engine is not running." for `request`.
  static FuncCallDescriptor not_running_response(const FuncCallDescriptor& request);
  // Ends a run that is still going when the library is unloaded or the
  // process exits, so that no joinable thread is left in static data.
  static void end_run_at_unload();

  // ---- boundary helpers (py_entry_boundary.cpp) ----
  // Parses `buffer_id` of type 0 into env_config (see initialize_python_env_dpic).
  static int store_configuration(unsigned int buffer_id);
  // Runs one serialised request held in type-0 buffer `request_id`.
  static int execute_request_buffer(unsigned int request_id, unsigned int* response_id);
  // Stores `bytes` in a new type-0 buffer for the testbench to read; the id
  // is fresh, never one of a buffer the testbench still holds.
  static std::uint32_t store_in_new_buffer(std::vector<unsigned char>&& bytes);

  // ---- dispatch (py_entry_dispatch.cpp) ----
  static FuncCallDescriptor process_py_request(FuncCallDescriptor& request);
  static FuncCallDescriptor process_py_request_aux(FuncCallDescriptor& request);
  // The error response to the exception being handled; called only from a
  // catch block, with the interpreter lock held.
  static FuncCallDescriptor response_to_exception();
  static FuncCallDescriptor create_response(const pybind11::object& result, StatusCode code,
                                            const std::string& message);
  static FuncCallDescriptor create_response(unsigned long id, StatusCode code,
                                            const std::string& message, bool with_result);
  // `result` is taken over, not copied.
  static FuncCallDescriptor create_response_aux(ParamWrapper result, StatusCode code,
                                                std::string message, bool with_result);
  // The AccessType enumerator's name, or "UNKNOWN" for a number it lacks.
  static std::string EnumToString(int access_type);
  static pybind11::object get_context(unsigned long id);
  static bool is_context_exist(unsigned long id);
  static void delete_context(unsigned long id);
  // The request's attr_path.id, once it is known to name a registered object;
  // otherwise throws std::invalid_argument "Context with id N does not exist.".
  static unsigned long existing_context_id(const FuncCallDescriptor& request);
  static unsigned long existing_context_id(unsigned long id);
  static FuncCallDescriptor qv_process_shutdown_request(FuncCallDescriptor& request);

  // ---- attribute and call requests (handlers_attr.cpp) ----
  static pybind11::object qv_process_attr_request_aux(const FuncCallDescriptor& step,
                                                      const pybind11::object& context);

  // ---- code execution and import (handlers_code.cpp) ----
  static FuncCallDescriptor qv_process_import_request(FuncCallDescriptor& request);
  static FuncCallDescriptor qv_process_exec_request(const FuncCallDescriptor& request);
  static std::string get_exec_type_name(const FuncCallDescriptor& request);
  static FuncCallDescriptor qv_process_get_globals_request(const FuncCallDescriptor& request);

  // ---- containers (handlers_container.cpp) ----
  static unsigned long qv_process_set_request(FuncCallDescriptor& request);
  static pybind11::object qv_process_get_request(FuncCallDescriptor& request);
  static unsigned long qv_process_del_request(FuncCallDescriptor& request);
  static pybind11::object qv_process_len_request(FuncCallDescriptor& request);
  static unsigned long qv_process_clear_request(FuncCallDescriptor& request);
  static unsigned long qv_process_insert_request(const FuncCallDescriptor& request);
  static unsigned long qv_process_append_request(FuncCallDescriptor& request);
  static pybind11::object qv_process_contains_request(FuncCallDescriptor& request);
  static pybind11::object qv_process_create_request(FuncCallDescriptor& request);
  static pybind11::object create_py_list(const pybind11::tuple& items);

  // ---- inspection and print (handlers_object_queries.cpp) ----
  static pybind11::object qv_process_is_request(FuncCallDescriptor& request);
  static pybind11::object qv_process_is_none_request(FuncCallDescriptor& request);
  static pybind11::object qv_process_equal_request(FuncCallDescriptor& request);
  static pybind11::object qv_process_doc_request(FuncCallDescriptor& request);
  static pybind11::object qv_process_ref_count_request(FuncCallDescriptor& request);
  static FuncCallDescriptor qv_process_print_request(FuncCallDescriptor& request);

  // ---- by-value results (handlers_value.cpp) ----
  static FuncCallDescriptor qv_process_value_request(FuncCallDescriptor& request);

  // ---- static data (py_entry_state.cpp) ----
  static buffer_manager buf_manager;
  static unique_number uniq_number;
  static qv_invocation_channel<FuncCallDescriptor, FuncCallDescriptor> py_invocation_channel;
  static python_env_configuration env_config;
  static qv_common_elements* common_elements_p;
  // The attribute names of this run's requests as Python strings; emptied
  // before the interpreter that made them ends.
  static attr_names attr_name_strings;
  static ArgumentEncoder encoder;
  static ArgumentDecoder decoder;
  static FuncCallDescriptor empty_py_func_call_item;

  static std::atomic<bool> py_interpreter_active;
  static std::atomic<simulation_state> cpp_simulation_state;
  static std::atomic<simulation_state> python_simulation_state;
  static std::atomic<bool> debug_mode;
  static std::atomic<bool> request_debug_mode;
  static std::atomic<bool> py_debug_mode;
  // True from the moment the request loop runs until it has answered a
  // shutdown request or seen the activity flag go false; requests that
  // arrive outside that window are answered at once instead of blocking.
  static std::atomic<bool> request_loop_running;

  // How this run's requests are served, made by its start (serve_mode.h);
  // null before the first start.
  static std::unique_ptr<request_server> server;
  static serve_mode running_mode;
  // Why the last start failed; empty when it did not.
  static std::string start_error;

  static std::thread run_script_t;
  static ts_auto_off_switch python_simulation_active;
  static ts_auto_off_switch python_simulation_completed;
  static const std::chrono::milliseconds one_hundred_milliseconds;
};
