// The round trip of one function callback (Python -> SV -> Python) beside
// the round trip of one ordinary request (SV -> Python -> SV), in one run.
//
// A callback's cost is the time of a request that makes N callbacks, less
// that of a request that makes none, divided by N; each figure is the best
// of a few repetitions, which keeps a busy host's spikes out.
//
//   +count=N (default 20000)   +repetitions=R (default 5)
module callbacks_bench;
  import tavrik_pkg::*;

  class nop_fn extends tavrik_sv_function;
    virtual function py_value call(tavrik_sv_call c);
      return null;
    endfunction
  endclass

  initial begin
    nop_fn nop = new;
    tavrik_sv_function f;
    py_value model;
    py_value v;
    py_value none_args;
    py_value n_args;
    py_value zero_args;
    longint count = 20000;
    int repetitions = 5;
    longint t0;
    longint best_request = 0;
    longint best_empty = 0;
    longint best_callbacks = 0;
    longint elapsed;

    void'($value$plusargs("count=%d", count));
    void'($value$plusargs("repetitions=%d", repetitions));
    f = nop;
    tavrik::register_function("nop", f);
    tavrik::start();
    model = tavrik::import_module("callbacks_bench_model");
    none_args = py_tuple();
    n_args = py_tuple(py_int(count));
    zero_args = py_tuple(py_int(0));

    for (int r = 0; r < repetitions; r++) begin
      t0 = get_nanoseconds();
      for (longint i = 0; i < count; i++) v = model.call("nop", none_args);
      elapsed = get_nanoseconds() - t0;
      if (best_request == 0 || elapsed < best_request) best_request = elapsed;

      t0 = get_nanoseconds();
      for (int i = 0; i < 100; i++) v = model.call("callbacks", zero_args);
      elapsed = (get_nanoseconds() - t0) / 100;
      if (best_empty == 0 || elapsed < best_empty) best_empty = elapsed;

      t0 = get_nanoseconds();
      v = model.call("callbacks", n_args);
      elapsed = get_nanoseconds() - t0;
      if (best_callbacks == 0 || elapsed < best_callbacks) best_callbacks = elapsed;
    end
    if (v == null) $fatal(1, "callbacks_bench: the callbacks failed");
    if (v.as_int() != count) $fatal(1, "callbacks_bench: the callbacks did not all run");
    $display("ordinary request round trip (SV -> Python -> SV): %0.2f us", real'(best_request) / count / 1000.0);
    $display("function callback round trip (Python -> SV -> Python): %0.2f us",
             real'(best_callbacks - best_empty) / count / 1000.0);
    tavrik::shutdown();
    $finish;
  end
endmodule
