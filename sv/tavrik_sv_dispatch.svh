// tavrik_sv_dispatch.svh: the function the package exports to the library.
// In caller serving mode Python runs on the simulator's thread, inside
// py_request_dpic; its tavrik.sv.call(name, ...) comes back here, in the
// package's scope, and runs the handler registered under name.
`ifndef TAVRIK_SV_DISPATCH_SVH
`define TAVRIK_SV_DISPATCH_SVH

export "DPI-C" function tavrik_answer_sv_call;

function automatic int tavrik_answer_sv_call(input int unsigned call_buffer,
                                             output int unsigned outcome_buffer);
  return tavrik::answer_sv_call(call_buffer, outcome_buffer);
endfunction

`endif  // TAVRIK_SV_DISPATCH_SVH
