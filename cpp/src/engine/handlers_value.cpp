// The by-value request: the object a reference step would answer, converted
// into nested values instead of being registered.
#include "codec/value_encoder.h"
#include "engine/py_entry.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

py_entry::FuncCallDescriptor py_entry::qv_process_value_request(FuncCallDescriptor& request) {
  const unsigned long id = existing_context_id(request);
  // The attribute walk treats a by-value step as a reference step: no name
  // and no arguments leave the context itself.
  const py::object value = qv_process_attr_request_aux(request, get_context(id));
  if (py_debug_mode) py::print(">>>>>> result obj: ", value);
  FuncCallDescriptor response;
  *response.mutable_args() = ValueEncoder::encode(value);
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}
