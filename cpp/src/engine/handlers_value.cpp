// The by-value requests: the object a reference step would answer, converted
// into nested values instead of being registered; for
// FUNC_CALL_TYPE_VALUE_INT64S a list of 64-bit integers as one block.
#include <optional>

#include "codec/int64_block.h"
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
  std::optional<ParamWrapper> block;
  if (request.access_type() == pb::FUNC_CALL_TYPE_VALUE_INT64S) block = int64_block::encode(value);
  *response.mutable_args() = block ? std::move(*block) : ValueEncoder::encode(value);
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}
