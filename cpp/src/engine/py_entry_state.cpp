// The engine's static data, defined in one place so that construction and
// destruction order is known: the exit guard comes last and is therefore
// destroyed first, while the channel and the buffers it needs still exist.
#include "engine/py_entry.h"

buffer_manager py_entry::buf_manager;
unique_number py_entry::uniq_number;
qv_invocation_channel<py_entry::FuncCallDescriptor, py_entry::FuncCallDescriptor>
    py_entry::py_invocation_channel;
py_entry::python_env_configuration py_entry::env_config;
qv_common_elements* py_entry::common_elements_p = nullptr;
attr_names py_entry::attr_name_strings;
ArgumentEncoder py_entry::encoder;
ArgumentDecoder py_entry::decoder;
py_entry::FuncCallDescriptor py_entry::empty_py_func_call_item;

std::atomic<bool> py_entry::py_interpreter_active{true};
std::atomic<simulation_state> py_entry::cpp_simulation_state{SIMULATION_NOT_STARTED};
std::atomic<simulation_state> py_entry::python_simulation_state{SIMULATION_NOT_STARTED};
std::atomic<bool> py_entry::debug_mode{false};
std::atomic<bool> py_entry::request_debug_mode{false};
std::atomic<bool> py_entry::py_debug_mode{false};
std::atomic<bool> py_entry::request_loop_running{false};

std::unique_ptr<request_server> py_entry::server;
serve_mode py_entry::running_mode = serve_mode::thread;
std::string py_entry::start_error;

std::thread py_entry::run_script_t;
ts_auto_off_switch py_entry::python_simulation_active;
ts_auto_off_switch py_entry::python_simulation_completed;
const std::chrono::milliseconds py_entry::one_hundred_milliseconds{100};

std::string get_tavrik_version() { return TAVRIK_VERSION; }

namespace {

// A std::thread that is still joinable when static data is destroyed calls
// std::terminate. A testbench that returns or calls $finish without stopping
// the engine must still exit normally, with everything Python printed on
// standard output, so the run is ended here first.
struct run_ender_at_exit {
  ~run_ender_at_exit() { py_entry::end_run_at_unload(); }
};
run_ender_at_exit the_run_ender_at_exit;

}  // namespace
