// Coroutine tasks (tavrik.sv.task, docs/callbacks.md): SV runs an async
// function, and each await of an SV task hands the coroutine's step back to
// the simulator. Nothing here blocks: a coroutine waiting for simulation
// time is only an entry in the module's table of suspended tasks, stepped on
// by the next request that names it.
#pragma once

#include "engine/engine_context.h"
#include "tavrik_python_func_param.pb.h"

namespace sv_tasks {

using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;

// Handler of the request types that belong to callbacks and tasks
// (FUNC_CALL_TYPE_SV_RETURN with no call waiting, FUNC_CALL_TYPE_RUN_TASK,
// FUNC_CALL_TYPE_TASK_RESUME). Holds the interpreter lock.
FuncCallDescriptor dispatch(engine_context& engine, FuncCallDescriptor& request);

// At a shutdown request: every suspended coroutine is closed, and callbacks
// and tasks refuse to start from then on. Holds the interpreter lock.
void close_pending_tasks(engine_context& engine);

}  // namespace sv_tasks
