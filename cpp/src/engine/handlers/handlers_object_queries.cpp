// Questions about a registered object (identity, None, equality, doc
// string, reference count) and printing on the interpreter's stdout.
#include <stdexcept>
#include <string>

#include "engine/handlers/handlers.h"
#include "engine/handlers/responses.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

py::object handlers::qv_process_is_request(engine_context& engine, FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  const py::tuple args = engine.decoder.decode(request);
  const py::object context = engine.get_context(id);
  const py::object other = args[0];
  return py::bool_(context.is(other));
}

py::object handlers::qv_process_is_none_request(engine_context& engine, FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  return py::bool_(engine.get_context(id).is_none());
}

py::object handlers::qv_process_equal_request(engine_context& engine, FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  const py::tuple args = engine.decoder.decode(request);
  const py::object context = engine.get_context(id);
  const py::object other = args[0];
  return py::bool_(context.equal(other));
}

py::object handlers::qv_process_doc_request(engine_context& engine, FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  // Decoded although unused, so that bad arguments fail here as they do in
  // the other inspection requests.
  const py::tuple args = engine.decoder.decode(request);
  const py::object doc = engine.get_context(id).attr("__doc__");
  return py::str(doc);
}

py::object handlers::qv_process_ref_count_request(engine_context& engine, FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  // Held until the count is taken: a reference to the context among the
  // arguments is part of the count, as is this handler's own `context`.
  const py::tuple args = engine.decoder.decode(request);
  const py::object context = engine.get_context(id);
  return py::int_(static_cast<long long>(Py_REFCNT(context.ptr())));
}

handlers::FuncCallDescriptor handlers::qv_process_print_request(engine_context& engine, FuncCallDescriptor& request) {
  handlers::FuncCallDescriptor response;
  response.mutable_status();
  const py::tuple args = engine.decoder.decode(request);
  py::print(*args);
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}
