// Routes a request to its handler under the interpreter lock and turns every
// failure into an error status: a request never goes unanswered.
#include "engine/handlers/request_dispatcher.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "engine/callbacks/sv_tasks.h"
#include "engine/handlers/handlers.h"
#include "engine/handlers/responses.h"
#include "engine/typed/typed_shapes.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

// Takes the interpreter lock before the try, so the lock is still held while the catch builds the
// error response. The catch-all turns any exception type into an error status instead of letting
// it out, whether it comes from Python, the decoder or the handlers.
request_dispatcher::FuncCallDescriptor request_dispatcher::process_py_request(FuncCallDescriptor& request) {
  py::gil_scoped_acquire gil;
  try {
    return process_py_request_aux(request);
  } catch (...) {
    return responses::response_to_exception(engine_);
  }
}

// Picks the handler by access type. Handlers that answer one value go through create_response.
// Import, exec, globals, print, shutdown, value, task and typed requests build their whole
// response themselves.
request_dispatcher::FuncCallDescriptor request_dispatcher::process_py_request_aux(FuncCallDescriptor& request) {
  const int access_type = request.access_type();
  if (engine_.trace.py_debug_mode) {
    py::print(">> CMD call:", responses::EnumToString(access_type),
              ", method name: '", request.attr_name(), "', ID:", request.attr_path().id());
  }
  const pb::StatusCode ok = pb::STATUS_CODE_SUCCESS;
  switch (access_type) {
    case pb::FUNC_CALL_TYPE_ATTR:
    // Attribute and reference requests share the walk. The difference lies inside
    // qv_process_attr_request_aux: a final step without arguments is called for ATTR and handed
    // back as it is for REF.
    case pb::FUNC_CALL_TYPE_REF: {
      const unsigned long id = request.attr_path().id();
      // The context is looked up before the walk starts, so a stale id fails here rather than
      // partway down the chain.
      const py::object context = engine_.existing_context(id);
      if (engine_.trace.py_debug_mode) {
        py::print(">> attr call, method name: '", request.attr_name(), "', ID:", id, ", ctx: ",
                  context);
      }
      const py::object result = handlers::qv_process_attr_request_aux(engine_, request, context);
      if (engine_.trace.py_debug_mode) {
        py::print(">>>> rsp attr call,method name: '", request.attr_name(), "', ID: ", id,
                  ", rsp: ", result, ", ctx: ", context);
      }
      return responses::create_response(engine_, result, ok, "");
    }
    case pb::FUNC_CALL_TYPE_PRINT:
      return handlers::qv_process_print_request(engine_, request);
    // An import with a child runs the child against the imported module. The request is changed in
    // place: the child's attr_path id is overwritten with the id the module is registered under,
    // and the child's response replaces the import's. For example, an import of "os" with a child
    // step "getcwd" answers getcwd's result.
    case pb::FUNC_CALL_TYPE_IMPORT: {
      FuncCallDescriptor response = handlers::qv_process_import_request(engine_, request);
      // The import handler either succeeds or throws, so the status check passes whenever this
      // line is reached.
      if (response.status().status_code() == ok && request.has_child()) {
        FuncCallDescriptor* child = request.mutable_child();
        child->mutable_attr_path()->set_id(response.attr_path().id());
        // Recursion goes through the aux function, not process_py_request, so the lock and the
        // catch-all above still cover the child.
        return process_py_request_aux(*child);
      }
      return response;
    }
    case pb::FUNC_CALL_TYPE_SHUTDOWN:
      return qv_process_shutdown_request(request);
    case pb::FUNC_CALL_TYPE_EXEC:
    case pb::FUNC_CALL_TYPE_EVAL:
    case pb::FUNC_CALL_TYPE_EVAL_FILE:
      return handlers::qv_process_exec_request(engine_, request);
    case pb::FUNC_CALL_TYPE_DEL:
      // The del, set, clear, insert and append handlers answer the context's id, not a new object.
      // Del passes false where the others pass true, and the id it passes belongs to an entry just
      // removed.
      return responses::create_response(engine_, handlers::qv_process_del_request(engine_, request), ok, "", false);
    case pb::FUNC_CALL_TYPE_SET:
      return responses::create_response(engine_, handlers::qv_process_set_request(engine_, request), ok, "", true);
    case pb::FUNC_CALL_TYPE_GET:
      return responses::create_response(engine_, handlers::qv_process_get_request(engine_, request), ok, "");
    case pb::FUNC_CALL_TYPE_LEN:
      return responses::create_response(engine_, handlers::qv_process_len_request(engine_, request), ok, "");
    case pb::FUNC_CALL_TYPE_CLEAR:
      return responses::create_response(engine_, handlers::qv_process_clear_request(engine_, request), ok, "", true);
    case pb::FUNC_CALL_TYPE_INSERT:
      return responses::create_response(engine_, handlers::qv_process_insert_request(engine_, request), ok, "", true);
    case pb::FUNC_CALL_TYPE_APPEND:
      return responses::create_response(engine_, handlers::qv_process_append_request(engine_, request), ok, "", true);
    case pb::FUNC_CALL_TYPE_CONTAINS:
      return responses::create_response(engine_, handlers::qv_process_contains_request(engine_, request), ok, "");
    case pb::FUNC_CALL_TYPE_CREATE:
      return responses::create_response(engine_, handlers::qv_process_create_request(engine_, request), ok, "");
    case pb::FUNC_CALL_TYPE_GLOBALS:
      return handlers::qv_process_get_globals_request(engine_, request);
    case pb::FUNC_CALL_TYPE_IS:
      return responses::create_response(engine_, handlers::qv_process_is_request(engine_, request), ok, "");
    case pb::FUNC_CALL_TYPE_IS_NONE:
      return responses::create_response(engine_, handlers::qv_process_is_none_request(engine_, request), ok, "");
    case pb::FUNC_CALL_TYPE_EQUAL:
      return responses::create_response(engine_, handlers::qv_process_equal_request(engine_, request), ok, "");
    case pb::FUNC_CALL_TYPE_DOC:
      return responses::create_response(engine_, handlers::qv_process_doc_request(engine_, request), ok, "");
    case pb::FUNC_CALL_TYPE_REF_COUNT:
      return responses::create_response(engine_, handlers::qv_process_ref_count_request(engine_, request), ok, "");
    case pb::FUNC_CALL_TYPE_SV_RETURN:
    case pb::FUNC_CALL_TYPE_RUN_TASK:
    case pb::FUNC_CALL_TYPE_TASK_RESUME:
      // Returns from the testbench side, task runs and task resumes are all handed to the task
      // module, which builds their responses.
      return sv_tasks::dispatch(engine_, request);
    case pb::FUNC_CALL_TYPE_VALUE:
    case pb::FUNC_CALL_TYPE_VALUE_INT64S:
      // Both by-value kinds share one handler, which checks the access type itself to choose the
      // 64-bit integer block form.
      return handlers::qv_process_value_request(engine_, request);
    case pb::FUNC_CALL_TYPE_TYPED:
      return typed_shapes::serve(engine_, request);
    // An unknown access type answers an error status directly instead of throwing, so it never
    // reaches the catch-all.
    default:
      return responses::error_response(pb::STATUS_CODE_ERROR,
                                       "'" + responses::EnumToString(access_type) + "' unsupported.");
  }
}

// Empties the registry, then closes the pending tasks; the request's fields are not read.
request_dispatcher::FuncCallDescriptor request_dispatcher::qv_process_shutdown_request(
    FuncCallDescriptor& /*request*/) {
  engine_.common_elements_p->clear();
  sv_tasks::close_pending_tasks(engine_);
  FuncCallDescriptor response;
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}
