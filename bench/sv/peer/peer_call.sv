// One simulation of the strongest-peer comparison: f(x) = x + 1 in Python
// (peer_model.py) called from SystemVerilog under a current Verilator, either
// through tavrik_pkg in caller mode (the default) or, built with
// +define+PEER_PYHDL_IF, through pyhdl-if's py_object API on a module object
// it imported, or, built with +define+PEER_TYPED, through the typed wrapper
// generated from typed_peer_model.py, in caller mode. Each path is its own binary (each embeds an interpreter, and two
// embedders cannot share one process); run_peer_call.sh runs them in turn.
//
// One timed loop, +calls=N back-to-back calls (default 100000), after 1000
// untimed ones. Time advances every `batch` calls, the same for both paths,
// so that neither piles a whole loop's objects into one time step. Prints:
//   peer_call: path=<p> calls=<n> wall_ns=<w> cpu_ns=<c>
// wall and process CPU (every thread) per call.
`ifdef PEER_PYHDL_IF
`include "pyhdl_if_macros.svh"
`elsif PEER_TYPED
`include "typed_peer_model_pkg.sv"
`endif

module peer_call;
`ifdef PEER_PYHDL_IF
  import pyhdl_if::*;
`elsif PEER_TYPED
  import tavrik_pkg::*;
  import typed_peer_model_pkg::*;
`else
  import tavrik_pkg::*;
`endif

  import "DPI-C" function longint peer_wall_ns();
  import "DPI-C" function longint peer_cpu_ns();

  localparam longint batch = 1000;

`ifdef PEER_PYHDL_IF
  string path = "pyhdl_if";
  py_object model;
`elsif PEER_TYPED
  string path = "tavrik_typed_caller";
`else
  string path = "tavrik_caller";
  py_value model;
`endif

  // The call as each package's user writes it; the pyhdl-if answer is let go
  // once read, as a testbench calling it in a loop has to.
  function automatic longint call_f(longint x);
`ifdef PEER_PYHDL_IF
    py_object r;
    longint v;
    r = model.call_attr("f", py_tuple::mk_init('{py_from_long(x)}));
    if (r == null) $fatal(1, "peer_call: pyhdl-if's call of f failed");
    v = r.as_long();
    r.dispose();
    return v;
`elsif PEER_TYPED
    return f(x);
`else
    py_value v;
    v = model.call("f", py_tuple(py_int(x)));
    return v.as_int();
`endif
  endfunction

  task automatic run_loop(string name, longint calls);
    longint cpu0;
    longint wall0;
    longint r;

    cpu0 = peer_cpu_ns();
    wall0 = peer_wall_ns();
    for (longint i = 0; i < calls; i++) begin
      r = call_f(i);
      if (r != i + 1) $fatal(1, "peer_call: f(%0d) answered %0d", i, r);
      if (i % batch == batch - 1) #1;
    end
    if (name != "warm_up")
      $display("peer_call: path=%s calls=%0d wall_ns=%0.1f cpu_ns=%0.1f", path, calls,
               real'(peer_wall_ns() - wall0) / calls, real'(peer_cpu_ns() - cpu0) / calls);
  endtask

  initial begin
    longint calls;
    calls = 100000;
    void'($value$plusargs("calls=%d", calls));

`ifdef PEER_PYHDL_IF
    model = py_import("peer_model");
    if (model == null) $fatal(1, "peer_call: pyhdl-if cannot import peer_model");
`elsif PEER_TYPED
    tavrik::set_serve_mode("caller");
    tavrik::start();
    if (tavrik::serve_mode() != "caller") $fatal(1, "peer_call: not in caller mode");
`else
    tavrik::set_serve_mode("caller");
    tavrik::start();
    if (tavrik::serve_mode() != "caller") $fatal(1, "peer_call: not in caller mode");
    model = tavrik::import_module("peer_model");
    if (model == null) $fatal(1, "peer_call: cannot import peer_model");
`endif

    run_loop("warm_up", 1000);
    run_loop("back_to_back", calls);

`ifndef PEER_PYHDL_IF
    if (tavrik::failures() != 0) $fatal(1, "peer_call: requests failed");
    tavrik::shutdown();
`endif
    $finish;
  end
endmodule
