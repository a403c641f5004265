// Routes a request to its handler under the interpreter lock and turns every
// failure into an error status: a request never goes unanswered. Both
// serving modes serve every request through the engine's one dispatcher.
#pragma once

#include "engine/engine_context.h"
#include "tavrik_python_func_param.pb.h"

class __attribute__((visibility("hidden"))) request_dispatcher {
 public:
  using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;

  explicit request_dispatcher(engine_context& engine) : engine_(engine) {}
  request_dispatcher(const request_dispatcher&) = delete;
  request_dispatcher& operator=(const request_dispatcher&) = delete;

  // Takes the interpreter lock (on any thread) and answers `request`.
  FuncCallDescriptor process_py_request(FuncCallDescriptor& request);

 private:
  FuncCallDescriptor process_py_request_aux(FuncCallDescriptor& request);
  FuncCallDescriptor qv_process_shutdown_request(FuncCallDescriptor& request);

  engine_context& engine_;
};
