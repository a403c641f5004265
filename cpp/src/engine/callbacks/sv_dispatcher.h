// The SystemVerilog package's side of a function callback in caller serving
// mode: Python runs on the simulator's thread, inside py_request_dpic, so a
// call into SystemVerilog is a call of the function that the package exports
// through DPI-C (tavrik_answer_sv_call), made in the package's scope.
#pragma once

// The package's scope, as bind_sv_scope_dpic found it; it is the scope every
// call of the exported function is made in.
void bind_sv_scope();

// Runs the exported function on message buffer `call_buffer` (type 0, a
// FUNC_CALL_TYPE_SV_CALL descriptor) and stores the id of the buffer that
// holds its FUNC_CALL_TYPE_SV_RETURN answer in `outcome_buffer`. Returns 0,
// 1 when the function failed, or -1 when no such function is linked into
// this process (a host without the SystemVerilog package).
int call_sv_dispatcher(unsigned int call_buffer, unsigned int* outcome_buffer);
