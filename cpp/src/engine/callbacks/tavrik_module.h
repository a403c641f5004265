// The `tavrik` module that Python code run by the engine imports: function
// callbacks (tavrik.sv.call), SV tasks awaited by coroutines (tavrik.sv.task),
// tavrik.types and tavrik.sv_export. Its code is the pip package's own
// (python/tavrik/), compiled into the library by the build.
#pragma once

#include <pybind11/pybind11.h>

#include "engine/callbacks/sv_callbacks.h"
#include "engine/engine_context.h"

namespace tavrik_module {

// Puts the module into sys.modules of the interpreter that the calling
// thread has just brought up; its calls into SystemVerilog take `road`,
// which must outlive the interpreter.
void install(engine_context& engine, sv_call_road& road);

// The module of the running interpreter, wherever user code has put
// sys.modules['tavrik'].
pybind11::module_ get();

}  // namespace tavrik_module
