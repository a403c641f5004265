// The one place where the serving mode picks the code that serves a run.
#include <memory>

#include "engine/serving/caller_request_server.h"
#include "engine/serving/request_server.h"
#include "engine/serving/threaded_request_server.h"

std::unique_ptr<request_server> make_request_server(serve_mode mode, const server_ties& ties) {
  if (mode == serve_mode::caller) return std::make_unique<caller_request_server>(ties);
  return std::make_unique<threaded_request_server>(ties);
}
