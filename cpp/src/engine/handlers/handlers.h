// The handlers of the generic requests, one per kind of request, called by
// the dispatcher (request_dispatcher.h) with the interpreter lock held. Each
// reaches the registry, the codec and the trace switches through the engine
// context it is handed. Failures are exceptions; the dispatcher turns them
// into an error status.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "engine/engine_context.h"
#include "tavrik_python_func_param.pb.h"

namespace handlers {

using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;

// ---- attribute and call requests, and by-value results (handlers_attr.cpp) ----
// Walks `step` and its chain of children from `context`; answers the last
// step's value.
pybind11::object qv_process_attr_request_aux(engine_context& engine, const FuncCallDescriptor& step,
                                             const pybind11::object& context);
// FUNC_CALL_TYPE_VALUE and FUNC_CALL_TYPE_VALUE_INT64S: the value of the
// walk, converted into nested values instead of being registered.
FuncCallDescriptor qv_process_value_request(engine_context& engine, FuncCallDescriptor& request);

// ---- code execution and import (handlers_code.cpp) ----
FuncCallDescriptor qv_process_import_request(engine_context& engine, FuncCallDescriptor& request);
FuncCallDescriptor qv_process_exec_request(engine_context& engine, const FuncCallDescriptor& request);
std::string get_exec_type_name(const FuncCallDescriptor& request);
FuncCallDescriptor qv_process_get_globals_request(engine_context& engine,
                                                  const FuncCallDescriptor& request);

// ---- containers (handlers_container.cpp) ----
unsigned long qv_process_set_request(engine_context& engine, FuncCallDescriptor& request);
pybind11::object qv_process_get_request(engine_context& engine, FuncCallDescriptor& request);
unsigned long qv_process_del_request(engine_context& engine, FuncCallDescriptor& request);
pybind11::object qv_process_len_request(engine_context& engine, FuncCallDescriptor& request);
unsigned long qv_process_clear_request(engine_context& engine, FuncCallDescriptor& request);
unsigned long qv_process_insert_request(engine_context& engine, const FuncCallDescriptor& request);
unsigned long qv_process_append_request(engine_context& engine, FuncCallDescriptor& request);
pybind11::object qv_process_contains_request(engine_context& engine, FuncCallDescriptor& request);
pybind11::object qv_process_create_request(engine_context& engine, FuncCallDescriptor& request);
pybind11::object create_py_list(const pybind11::tuple& items);

// ---- inspection and print (handlers_object_queries.cpp) ----
pybind11::object qv_process_is_request(engine_context& engine, FuncCallDescriptor& request);
pybind11::object qv_process_is_none_request(engine_context& engine, FuncCallDescriptor& request);
pybind11::object qv_process_equal_request(engine_context& engine, FuncCallDescriptor& request);
pybind11::object qv_process_doc_request(engine_context& engine, FuncCallDescriptor& request);
pybind11::object qv_process_ref_count_request(engine_context& engine, FuncCallDescriptor& request);
FuncCallDescriptor qv_process_print_request(engine_context& engine, FuncCallDescriptor& request);

}  // namespace handlers
