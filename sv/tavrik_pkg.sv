// tavrik_pkg: the SystemVerilog side of Tavrik.
//
// One `import tavrik_pkg::*;` gives a testbench the DPI-C imports of
// libtavrik.so, the protocol-buffer coding of requests and responses, values
// and object references, and the `tavrik` class that runs the engine and sends
// requests:
//
//   py_value m;
//   py_value v;
//   tavrik::start();
//   m = tavrik::import_module("math");
//   v = m.call("gcd", py_tuple(py_int(12), py_int(18)));
//   $display("gcd = %0d", v.as_int());
//   tavrik::shutdown();
//
// Written for Verilator 5.006 as well as for full simulators, so the code keeps
// to what that release compiles correctly:
//   - one class, py_value, for every value and object reference, and no
//     method argument with a default of null: a class method takes neither a
//     derived nor a typedef'd handle, nor a literal null (package functions,
//     such as py_tuple, do);
//   - no function calls itself: nested values and descriptors recurse through
//     a virtual method reached through a base-class handle;
//   - no class member of type real (a float is kept as its 64 bits);
//   - methods are called on variables, never on a function's result;
//   - `?:` never guards a method call on a handle that may be null;
//   - mutable client state lives in an object, not in static variables, and
//     a member written twice in one method with a call in between is written
//     through a method: the optimiser drops such first writes otherwise;
//   - one side-effecting call per expression where their order matters.
//
// For a testbench under that release: pass variables or package-function
// results to methods, never a literal null; calls within one expression may
// run in any order; class objects are freed between time steps, so requests
// sent by the thousand within one time step hold their memory until time
// advances.
`ifndef TAVRIK_PKG_SV
`define TAVRIK_PKG_SV

package tavrik_pkg;

  // One file per responsibility, each after the ones it uses. They are found
  // through the include path: compile this file with its own directory in it
  // (-I<dir> for Verilator, +incdir+<dir> for the others).
  //
  // Waived for -Wall, by design, and restored after the package: its files
  // hold several classes each (DECLFILENAME), and its message classes keep
  // fields and its helpers arguments that a testbench may not use
  // (UNUSEDSIGNAL, UNDRIVEN).
  // verilator lint_save
  // verilator lint_off DECLFILENAME
  // verilator lint_off UNUSEDSIGNAL
  // verilator lint_off UNDRIVEN
  `include "tavrik_dpi.svh"
  `include "tavrik_types.svh"
  `include "tavrik_value.svh"
  `include "tavrik_value_codec.svh"
  `include "tavrik_descriptor.svh"
  `include "tavrik_wire.svh"
  `include "tavrik_road.svh"
  `include "tavrik_scope.svh"
  `include "tavrik_callbacks.svh"
  `include "tavrik_engine.svh"
  `include "tavrik_values.svh"
  `include "tavrik_typed.svh"
  `include "tavrik_sv_dispatch.svh"
  // verilator lint_restore

endpackage

`endif  // TAVRIK_PKG_SV
