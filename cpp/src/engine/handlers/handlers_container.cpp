// Item-level requests on registered containers, and creation of new lists,
// tuples and dictionaries. Handlers answer either the context id (the
// dispatcher then refers back to the same registry entry) or a new object.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "codec/value_forms.h"
#include "engine/handlers/handlers.h"
#include "engine/handlers/responses.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

// Every handler but create checks the id (existing_context_id) before it
// decodes anything, so a stale id is reported as such and not as a failure
// of its arguments.
std::string context_text(unsigned long id) { return "Context with id " + std::to_string(id); }

py::list list_context(const py::object& context, unsigned long id) {
  if (!py::isinstance<py::list>(context)) {
    throw std::invalid_argument(context_text(id) + " is not a list.");
  }
  return py::reinterpret_borrow<py::list>(context);
}

}  // namespace

unsigned long handlers::qv_process_set_request(engine_context& engine, FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  const py::tuple args = engine.decoder.decode(request);
  const py::object context = engine.get_context(id);
  const py::object key = args[0];
  const py::object value = args[1];
  context[key] = value;
  return id;
}

py::object handlers::qv_process_get_request(engine_context& engine, FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  const py::tuple args = engine.decoder.decode(request);
  const py::object context = engine.get_context(id);
  const py::object key = args[0];
  return context[key];
}

unsigned long handlers::qv_process_del_request(engine_context& engine, FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  engine.delete_context(id);
  return id;
}

py::object handlers::qv_process_len_request(engine_context& engine, FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  return py::int_(py::len(engine.get_context(id)));
}

unsigned long handlers::qv_process_clear_request(engine_context& engine, FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  const py::object context = engine.get_context(id);
  if (PyList_Check(context.ptr())) {
    if (PyList_SetSlice(context.ptr(), 0, PY_SSIZE_T_MAX, nullptr) != 0)
      throw py::error_already_set();
  } else if (PyDict_Check(context.ptr())) {
    PyDict_Clear(context.ptr());
  } else if (py::hasattr(context, "clear")) {
    context.attr("clear")();
  } else {
    // Answering success here would tell the testbench that a tuple or a
    // string is now empty when it is not.
    throw std::invalid_argument(context_text(id) + " cannot be cleared.");
  }
  return id;
}

unsigned long handlers::qv_process_insert_request(engine_context& engine, const FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  const py::tuple args = engine.decoder.decode(request);
  const py::list list = list_context(engine.get_context(id), id);
  const py::object position_arg = args[0];
  const py::object item = args[1];
  // Through an unsigned conversion a negative position is a cast error, so
  // -1 does not quietly mean "before the last element".
  std::uint32_t position = 0;
  try {
    position = position_arg.cast<std::uint32_t>();
  } catch (const py::cast_error&) {
    throw py::cast_error("Unable to cast Python instance of " + value_forms::describe(position_arg) +
                         " to a list position (an int from 0 to 4294967295)");
  }
  if (PyList_Insert(list.ptr(), static_cast<Py_ssize_t>(position), item.ptr()) != 0) {
    throw py::error_already_set();
  }
  return id;
}

unsigned long handlers::qv_process_append_request(engine_context& engine, FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  const py::tuple args = engine.decoder.decode(request);
  list_context(engine.get_context(id), id).append(args[0]);
  return id;
}

py::object handlers::qv_process_contains_request(engine_context& engine, FuncCallDescriptor& request) {
  const unsigned long id = engine.existing_context_id(request);
  const py::tuple args = engine.decoder.decode(request);
  const py::object context = engine.get_context(id);
  // Called by name on purpose: `in` would fall back to iterating, which
  // consumes an iterator context.
  const py::object found = context.attr("__contains__")(args[0]);
  const int truth = PyObject_IsTrue(found.ptr());
  if (truth < 0) throw py::error_already_set();
  return py::bool_(truth != 0);
}

py::object handlers::qv_process_create_request(engine_context& engine, FuncCallDescriptor& request) {
  switch (request.attr_path().type()) {
    case pb::TUPLE:
      return engine.decoder.decode(request);
    case pb::LIST:
      return create_py_list(engine.decoder.decode(request));
    case pb::DICT:
      return engine.decoder.decode_as_dict(request);
    default:
      throw std::invalid_argument("Unsupported object type for create request.");
  }
}

py::object handlers::create_py_list(const py::tuple& items) {
  py::list list;
  for (const py::handle item : items) list.append(item);
  return list;
}
