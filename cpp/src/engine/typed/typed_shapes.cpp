// The handler of typed calls: sets up a shape (the callable, read once, and
// the kinds, parsed once) and serves calls of it, converting each word to
// and from Python (codec/typed_words.h).
#include "engine/typed/typed_shapes.h"

#include <Python.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "codec/typed_kinds.h"
#include "codec/typed_words.h"
#include "engine/callbacks/sv_callbacks.h"
#include "engine/handlers/responses.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

constexpr int kCallBuffer = 0;  // where argument buffers are
constexpr const char* kShapeCapsule = "tavrik.typed_shape";

struct typed_shape {
  py::object callable;
  typed_signature signature;
  std::string attr;
  // How Python's refused calls into SystemVerilog name it: "typed call 'step'",
  // made once here so that a call builds no text.
  std::string caller;
};

void destroy_shape(PyObject* capsule) {
  delete static_cast<typed_shape*>(PyCapsule_GetPointer(capsule, kShapeCapsule));
}

[[noreturn]] void refuse(const typed_shape& shape, const std::string& text) {
  throw std::invalid_argument("Typed call '" + shape.attr + "': " + text);
}

py::object steal(PyObject* object) {
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

typed_word_io word_io(engine_context& engine) {
  return typed_word_io{engine.buf_manager, engine.encoder, engine.decoder};
}

// ---- the two forms ----

typed_shapes::FuncCallDescriptor set_up_shape(engine_context& engine,
                                              const typed_shapes::FuncCallDescriptor& request) {
  const unsigned long target = engine.existing_context_id(request);
  auto shape = std::make_unique<typed_shape>();
  shape->signature = typed_kinds::parse(request.typed_kinds());
  shape->attr = request.attr_name();
  shape->caller = "typed call '" + shape->attr + "'";
  if (request.typed_words_size() != 0) {
    refuse(*shape, "a set-up (with kinds) carries no argument words, and this one has " +
                       std::to_string(request.typed_words_size()) + ".");
  }
  const py::object object = engine.get_context(target);
  // The whole name, as an attribute request reads it: a NUL in it is part of
  // the name, not its end.
  shape->callable =
      shape->attr.empty() ? object : py::getattr(object, engine.attr_name_strings.get(shape->attr));
  if (!PyCallable_Check(shape->callable.ptr())) {
    refuse(*shape, "attribute of object " + std::to_string(target) + " is " +
                       Py_TYPE(shape->callable.ptr())->tp_name + ", which cannot be called.");
  }
  PyObject* capsule = PyCapsule_New(shape.get(), kShapeCapsule, destroy_shape);
  if (capsule == nullptr) throw py::error_already_set();
  // Read back by shape_in without comparing names (see there).
  if (PyCapsule_SetContext(capsule, shape.get()) != 0) {
    Py_DECREF(capsule);
    throw py::error_already_set();
  }
  shape.release();
  const py::object held = py::reinterpret_steal<py::object>(capsule);
  const unsigned long id = engine.common_elements_p->get_unique_id();
  engine.common_elements_p->add_py_object(id, held);
  typed_shapes::FuncCallDescriptor response =
      responses::create_response(engine, id, pb::STATUS_CODE_SUCCESS, "", true);
  response.add_typed_words(id);
  return response;
}

// The arguments' buffers that a failed call did not get to are still
// removed: every argument buffer is the engine's once the call is sent.
void drop_buffers(engine_context& engine, const typed_shape& shape, const std::uint64_t* words,
                  std::size_t from, std::size_t given) {
  const std::size_t count = std::min(given, shape.signature.args.size());
  for (std::size_t i = from; i < count; ++i) {
    if (shape.signature.args[i].in_buffer()) {
      engine.buf_manager.remove_payload(kCallBuffer, static_cast<std::uint32_t>(words[i]));
    }
  }
}

// The shape a registered object holds, or null when it is none of ours.
// Known by its destructor rather than its name: PyCapsule_IsValid and
// PyCapsule_GetPointer compare the names with strcmp at every call.
typed_shape* shape_in(const py::object& held) {
  PyObject* capsule = held.ptr();
  if (!PyCapsule_CheckExact(capsule) || PyCapsule_GetDestructor(capsule) != destroy_shape) return nullptr;
  return static_cast<typed_shape*>(PyCapsule_GetContext(capsule));
}

// The converted arguments, each given back when the call is over.
class argument_slots {
 public:
  argument_slots() = default;
  argument_slots(const argument_slots&) = delete;
  argument_slots& operator=(const argument_slots&) = delete;
  ~argument_slots() {
    for (std::size_t i = 1; i <= filled_; ++i) Py_DECREF(slots_[i]);
  }

  void add(py::object argument) { slots_[++filled_] = argument.release().ptr(); }
  // One free slot in front of the arguments, which a bound method may use
  // for its self (PY_VECTORCALL_ARGUMENTS_OFFSET) instead of copying them.
  PyObject* const* arguments() { return slots_ + 1; }

 private:
  PyObject* slots_[typed_kinds::kMaxArgs + 1] = {};
  std::size_t filled_ = 0;
};

std::uint64_t call_shape(engine_context& engine, std::uint64_t id, const std::uint64_t* words,
                         std::size_t given) {
  // A reference of our own: the call may run code that releases the shape.
  const py::object held = engine.existing_context(id);
  typed_shape* shape = shape_in(held);
  if (shape == nullptr) {
    throw std::invalid_argument("Object " + std::to_string(id) + " is no typed call shape.");
  }
  const std::size_t count = shape->signature.args.size();
  if (given != count) {
    drop_buffers(engine, *shape, words, 0, given);
    refuse(*shape, "takes " + std::to_string(count) + " argument(s), " + std::to_string(given) + " given.");
  }
  // The call runs under a DPI import that is not `context`, in every mode.
  const sv_calls_refused_scope no_sv_calls(shape->caller);
  argument_slots args;
  const typed_word_io io = word_io(engine);
  std::size_t i = 0;
  try {
    for (; i < count; ++i) args.add(typed_words::from_word(io, shape->attr, i, shape->signature.args[i], words[i]));
  } catch (...) {
    drop_buffers(engine, *shape, words, i + 1, count);
    throw;
  }
  const py::object result =
      steal(PyObject_Vectorcall(shape->callable.ptr(), args.arguments(), count | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
  return typed_words::to_word(io, shape->attr, shape->signature.result, result.ptr());
}

}  // namespace

typed_shapes::FuncCallDescriptor typed_shapes::serve(engine_context& engine, FuncCallDescriptor& request) {
  if (!request.typed_kinds().empty()) return set_up_shape(engine, request);
  const std::uint64_t word = serve_words(engine, request.attr_path().id(), request.typed_words().data(),
                                         static_cast<unsigned int>(request.typed_words_size()));
  FuncCallDescriptor response;
  response.add_typed_words(word);
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}

std::uint64_t typed_shapes::serve_words(engine_context& engine, std::uint64_t shape, const std::uint64_t* args,
                                        unsigned int count) {
  return call_shape(engine, shape, args, count);
}
