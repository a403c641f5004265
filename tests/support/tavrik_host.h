// A small stand-in for the simulator: moves messages through the exported
// functions one byte per call, exactly as a DPI-C testbench does, and builds
// and reads request/response messages with the generated classes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/message_lite.h>

#include "param_builders.h"
#include "tavrik/tavrik.h"
#include "tavrik_config_pkg.pb.h"
#include "tavrik_python_func_param.pb.h"

namespace tavrik_host {

namespace pb = tavrik_python_func_param_pkg;

// Pushes `bytes` into a fresh type-0 buffer; returns its id.
unsigned int push_bytes(const std::string& bytes);
unsigned int push_message(const google::protobuf::MessageLite& message);
// Reads type-0 buffer `id` byte by byte, then releases it.
std::string read_and_release(unsigned int id);

// Sends one request on the road that TAVRIK_TEST_WIRE names: "fields" for
// call_by_fields; unset, empty or "bytes" for call_by_bytes. Any other name
// throws, so that a misspelt variable never runs a suite on the wrong road.
pb::FuncCallDescriptor call(const pb::FuncCallDescriptor& request);
// Sends one request through py_request_dpic. The export must answer 0;
// the response is parsed from the output buffer (which is released).
pb::FuncCallDescriptor call_by_bytes(const pb::FuncCallDescriptor& request);
// Same, but also hands back the raw output id and bytes: the byte road's
// alone, whatever TAVRIK_TEST_WIRE says.
pb::FuncCallDescriptor call(const pb::FuncCallDescriptor& request, unsigned int* out_id,
                            std::string* raw);
// Hands the request over through the field exports (tavrik_field_*_dpic) as
// the SystemVerilog package's field road does, calls it, and rebuilds the
// answer from the answer readers. Throws std::invalid_argument for what no
// field export carries (typed_kinds, typed_words, a NUL byte in a text that
// goes as a C string) and std::runtime_error when an export refuses.
// A call whose arguments are all scalars, with nothing else beside its
// target and name, goes in one tavrik_field_call_scalars_dpic, as the
// package sends it.
pb::FuncCallDescriptor call_by_fields(const pb::FuncCallDescriptor& request);
// The answer last read by call_by_fields, whole, as the field road gives
// its bytes (tavrik_field_answer_bytes_dpic).
pb::FuncCallDescriptor whole_field_answer();

bool configure(int verbosity);  // initialize_python_env_dpic with that verbosity

// ---- request builders ----
pb::FuncCallDescriptor request(pb::AccessType type, std::uint64_t context_id = 0,
                               const std::string& attr_name = "");
pb::FuncCallDescriptor import_request(const std::string& module);
pb::FuncCallDescriptor exec_request(pb::AccessType type, const std::string& text);

// ---- parameter builders ----
using param_builders::bool_param;
using param_builders::dict_param;
using param_builders::int_param;
using param_builders::none_param;
using param_builders::real_param;
using param_builders::tuple_param;
using param_builders::uint_param;
inline pb::ParamWrapper str_param(const std::string& v) { return param_builders::string_param(v); }
inline pb::ParamWrapper list_param(const std::vector<pb::ParamWrapper>& items) {
  return param_builders::sequence_param(pb::PARAM_TYPE_LIST, items);
}
inline pb::ParamWrapper core_param(std::uint64_t id) {
  return param_builders::core_object_param(id);
}

// ---- response readers ----
pb::CoreObjectParam as_core(const pb::ParamWrapper& p);
std::int64_t as_int(const pb::ParamWrapper& p);
std::uint64_t as_uint(const pb::ParamWrapper& p);
std::string as_str(const pb::ParamWrapper& p);
double as_real(const pb::ParamWrapper& p);
bool as_bool(const pb::ParamWrapper& p);

// Status helpers.
bool ok(const pb::FuncCallDescriptor& response);
std::string describe(const pb::FuncCallDescriptor& response);  // for failure messages

// Starts the engine (after optional configure) / ends it with stop.
void start();
void stop();

// Registers `text` as the source of an importable module in a temp dir that
// is put on sys.path by a request; returns the module name.
std::string module_from_source(const std::string& name, const std::string& source);

}  // namespace tavrik_host
