// Loads the library the way commercial simulators do, with
// dlopen(RTLD_LOCAL), and imports C extension modules through it.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "tavrik_python_func_param.pb.h"

namespace pb = tavrik_python_func_param_pkg;

namespace {

// Function pointers for the library's buffer and request exports. run passes 0 as the first int
// argument of every buffer call.
struct exports {
  unsigned int (*allocate)(int, unsigned int);
  int (*push)(int, unsigned int, unsigned char);
  unsigned int (*size)(int, unsigned int);
  unsigned char (*get)(int, unsigned int, unsigned int);
  void (*release)(int, unsigned int);
  int (*start)();
  int (*request)(unsigned int, unsigned int*);
  void (*stop)();
};

template <typename F>
bool bind(void* library, const char* name, F& target) {
  // dlsym returns a void pointer, which is cast here to the typed function pointer. A missing
  // symbol is reported by name.
  target = reinterpret_cast<F>(dlsym(library, name));
  if (!target) std::fprintf(stderr, "missing export %s\n", name);
  return target != nullptr;
}

pb::FuncCallDescriptor run(const exports& e, const std::string& code, pb::AccessType type) {
  pb::FuncCallDescriptor request;
  request.set_access_type(type);
  request.set_attr_name(code);
  const std::string bytes = request.SerializeAsString();
  // The serialized request is copied into a library-side buffer one byte per push, and that
  // buffer's id is handed to request.
  const unsigned int in = e.allocate(0, 0);
  for (unsigned char c : bytes) e.push(0, in, c);
  unsigned int out = 0;
  pb::FuncCallDescriptor response;
  // A nonzero return leaves the response empty, with no status, which main counts as a failure.
  if (e.request(in, &out) != 0) return response;
  std::string answer(e.size(0, out), '\0');
  for (unsigned int i = 0; i < answer.size(); ++i) answer[i] = static_cast<char>(e.get(0, out, i));
  e.release(0, out);
  response.ParseFromString(answer);
  return response;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // RTLD_NOW resolves every symbol at load, and RTLD_LOCAL keeps the library's symbols out of the
  // global namespace, under which the imported extension modules must still load.
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  exports e{};
  // Stops at the first missing export. Exit code 2 marks setup errors, as distinct from 1 for
  // failed snippets.
  if (!bind(library, "allocate_buffer_dpic", e.allocate) ||
      !bind(library, "push_buffer_data_dpic", e.push) ||
      !bind(library, "get_buffer_size_dpic", e.size) ||
      !bind(library, "get_buffer_data_dpic", e.get) ||
      !bind(library, "release_buffer_dpic", e.release) ||
      !bind(library, "start_python_simulation_dpic", e.start) ||
      !bind(library, "py_request_dpic", e.request) ||
      !bind(library, "stop_python_simulation_dpic", e.stop)) {
    return 2;
  }
  e.start();
  int failures = 0;
  // Each argument after the library path is executed as code, with one request per argument.
  for (int i = 2; i < argc; ++i) {
    const auto response = run(e, argv[i], pb::FUNC_CALL_TYPE_EXEC);
    const bool ok = response.has_status() && response.status().status_code() == pb::STATUS_CODE_SUCCESS;
    std::printf("%s: %s %s\n", ok ? "ok" : "FAILED", argv[i], response.status().error_message().c_str());
    if (!ok) ++failures;
  }
  e.stop();
  return failures == 0 ? 0 : 1;
}
