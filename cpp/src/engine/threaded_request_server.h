// The default serving mode: the request thread takes each request from the
// invocation channel and answers it there, while the submitter waits.
#pragma once

#include "engine/request_server.h"

class threaded_request_server : public request_server {
 public:
  void serve_run(const std::function<void()>& serving) override;
  FuncCallDescriptor submit(FuncCallDescriptor&& request) override;
  void end_run(const FuncCallDescriptor& shutdown) override;
  pybind11::tuple call_sv_function(const std::string& name, const pybind11::tuple& args) override;
};
