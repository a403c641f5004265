#include "tavrik_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tavrik_host {

unsigned int push_bytes(const std::string& bytes) {
  const unsigned int id = allocate_buffer_dpic(0, static_cast<unsigned int>(bytes.size()));
  for (unsigned char c : bytes) push_buffer_data_dpic(0, id, c);
  return id;
}

unsigned int push_message(const google::protobuf::MessageLite& message) {
  std::string bytes;
  if (!message.SerializeToString(&bytes)) throw std::runtime_error("cannot serialise request");
  return push_bytes(bytes);
}

std::string read_and_release(unsigned int id) {
  const unsigned int size = get_buffer_size_dpic(0, id);
  std::string bytes(size, '\0');
  for (unsigned int i = 0; i < size; ++i) bytes[i] = static_cast<char>(get_buffer_data_dpic(0, id, i));
  release_buffer_dpic(0, id);
  return bytes;
}

pb::FuncCallDescriptor call(const pb::FuncCallDescriptor& request, unsigned int* out_id,
                            std::string* raw) {
  const unsigned int in = push_message(request);
  unsigned int out = 0xFFFFFFFFu;
  const int rc = py_request_dpic(in, &out);
  if (rc != 0) throw std::runtime_error("py_request_dpic returned " + std::to_string(rc));
  const std::string bytes = read_and_release(out);
  pb::FuncCallDescriptor response;
  if (!response.ParseFromString(bytes)) throw std::runtime_error("response does not parse");
  if (out_id) *out_id = out;
  if (raw) *raw = bytes;
  return response;
}

pb::FuncCallDescriptor call(const pb::FuncCallDescriptor& request) {
  return call(request, nullptr, nullptr);
}

bool configure(int verbosity) {
  tavrik_config_pkg::python_env_configuration config;
  config.set_verbosity(static_cast<tavrik_config_pkg::debug_level>(verbosity));
  return initialize_python_env_dpic(push_message(config), 0) == 0;
}

pb::FuncCallDescriptor request(pb::AccessType type, std::uint64_t context_id,
                               const std::string& attr_name) {
  static std::uint64_t next_request_id = 1000;
  pb::FuncCallDescriptor r;
  r.set_id(++next_request_id);
  r.set_access_type(type);
  r.mutable_attr_path()->set_id(context_id);
  if (!attr_name.empty()) r.set_attr_name(attr_name);
  return r;
}

pb::FuncCallDescriptor import_request(const std::string& module) {
  pb::FuncCallDescriptor r = request(pb::FUNC_CALL_TYPE_IMPORT);
  r.mutable_attr_path()->set_path(module);
  return r;
}

pb::FuncCallDescriptor exec_request(pb::AccessType type, const std::string& text) {
  return request(type, 0, text);
}

namespace {
template <typename Payload>
Payload read(const pb::ParamWrapper& w, pb::ParamType expected) {
  if (w.parameter_type() != expected) {
    throw std::runtime_error("expected parameter type " + pb::ParamType_Name(expected) + ", got " +
                             pb::ParamType_Name(w.parameter_type()));
  }
  Payload p;
  if (!p.ParseFromString(w.payload())) throw std::runtime_error("payload does not parse");
  return p;
}
}  // namespace

pb::CoreObjectParam as_core(const pb::ParamWrapper& p) {
  return read<pb::CoreObjectParam>(p, pb::PARAM_TYPE_CORE_OBJECT);
}
std::int64_t as_int(const pb::ParamWrapper& p) {
  return read<pb::IntParam>(p, pb::PARAM_TYPE_INT).param_value();
}
std::uint64_t as_uint(const pb::ParamWrapper& p) {
  return read<pb::UintParam>(p, pb::PARAM_TYPE_UINT).param_value();
}
std::string as_str(const pb::ParamWrapper& p) {
  return read<pb::StringParam>(p, pb::PARAM_TYPE_STRING).param_value();
}
double as_real(const pb::ParamWrapper& p) {
  return read<pb::RealParam>(p, pb::PARAM_TYPE_REAL).param_value();
}
bool as_bool(const pb::ParamWrapper& p) {
  return read<pb::BoolParam>(p, pb::PARAM_TYPE_BOOL).param_value();
}

bool ok(const pb::FuncCallDescriptor& response) {
  return response.has_status() && response.status().status_code() == pb::STATUS_CODE_SUCCESS;
}

std::string describe(const pb::FuncCallDescriptor& response) {
  return response.DebugString();
}

void start() { start_python_simulation_dpic(); }
void stop() { stop_python_simulation_dpic(); }

std::string module_from_source(const std::string& name, const std::string& source) {
  static std::string dir;
  if (dir.empty()) {
    char pattern[] = "/tmp/tavrik_host_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    dir = made;
    const auto r = call(exec_request(pb::FUNC_CALL_TYPE_EXEC,
                                     "import sys\nsys.path.insert(0, '" + dir + "')\n"));
    if (!ok(r)) throw std::runtime_error("cannot extend sys.path: " + describe(r));
  }
  std::ofstream(dir + "/" + name + ".py") << source;
  call(exec_request(pb::FUNC_CALL_TYPE_EXEC, "import importlib\nimportlib.invalidate_caches()\n"));
  return name;
}

}  // namespace tavrik_host
