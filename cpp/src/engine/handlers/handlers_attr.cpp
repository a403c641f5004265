// Attribute reads and calls on a registered object, walked step by step
// along a chain of child descriptors, and the by-value requests: the object
// a reference step would answer, converted into nested values instead of
// being registered (for FUNC_CALL_TYPE_VALUE_INT64S a list of 64-bit
// integers as one block).
#include "engine/engine_log.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "codec/int64_block.h"
#include "codec/value_encoder.h"
#include "engine/handlers/handlers.h"
#include "engine/handlers/responses.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

// `keywords` may be null: no keyword arguments.
py::object call_target(const py::object& target, const py::tuple& positional,
                       const py::object& keywords) {
  // PyObject_Call takes the tuple and dictionary as they are, so a decoded
  // tuple is passed without being unpacked and packed again.
  PyObject* result = PyObject_Call(target.ptr(), positional.ptr(), keywords.ptr());
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

}  // namespace

py::object handlers::qv_process_attr_request_aux(engine_context& engine, const FuncCallDescriptor& step,
                                                 const py::object& context) {
  py::tuple positional;
  // Stays null unless the step has keyword arguments: most calls have none,
  // and a dictionary per call is an allocation on every request.
  py::object keywords;
  py::object value;
  const std::string& name = step.attr_name();
  const unsigned long trace_id = step.attr_path().id();

  if (engine.trace.py_debug_mode) {
    py::print(">> attr call entry, method name: '", name, "', ID:", py::int_(trace_id),
              ", ctx: ", context);
  }
  if (engine.trace.request_debug_mode) {
    TAVRIK_LOG(INFO) << "processing attr: '" << name << "', path: '" << std::to_string(trace_id) << "'";
  }

  // A dot in the name is deliberately not a path: getattr takes it whole,
  // and chains are spelled as child steps.
  const py::object target = name.empty() ? context : py::getattr(context, engine.attr_name_strings.get(name));

  if (step.has_args() || step.has_kwargs()) {
    if (step.has_args()) positional = engine.decoder.decode(step);
    if (step.has_kwargs()) keywords = engine.decoder.decode_kwargs(step);
    value = call_target(target, positional, keywords);
  } else if (step.access_type() == pb::FUNC_CALL_TYPE_ATTR) {
    value = target();
  } else if (step.access_type() == pb::FUNC_CALL_TYPE_REF ||
             step.access_type() == pb::FUNC_CALL_TYPE_VALUE ||
             step.access_type() == pb::FUNC_CALL_TYPE_VALUE_INT64S) {
    value = target;
  } else {
    // Only a child step can get here; without arguments there is nothing to
    // call and no reference was asked for, so no value could be produced.
    throw std::invalid_argument("Unsupported access type '" + responses::EnumToString(step.access_type()) +
                                "' for an attribute step without arguments.");
  }

  if (engine.trace.py_debug_mode) {
    py::print(">> attr call, method name: '", name, "', ID:", py::int_(trace_id),
              ", ctx: ", context, ", args = ", positional,
              ", kwargs = ", keywords ? keywords : py::dict(),
              ", parent_attr = ", value);
  }

  if (step.has_child()) return qv_process_attr_request_aux(engine, step.child(), value);
  return value;
}

handlers::FuncCallDescriptor handlers::qv_process_value_request(engine_context& engine, FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  // The attribute walk treats a by-value step as a reference step: no name
  // and no arguments leave the context itself.
  const py::object value = qv_process_attr_request_aux(engine, request, engine.get_context(id));
  if (engine.trace.py_debug_mode) py::print(">>>>>> result obj: ", value);
  handlers::FuncCallDescriptor response;
  std::optional<tavrik_python_func_param_pkg::ParamWrapper> block;
  if (request.access_type() == pb::FUNC_CALL_TYPE_VALUE_INT64S) block = int64_block::encode(value);
  *response.mutable_args() = block ? std::move(*block) : ValueEncoder::encode(value);
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}
