// The typed-call benchmark: f(x) = x + 1 in Python called through its
// generated typed wrapper (typed_peer_model_pkg.sv, from typed_peer_model.py
// by tavrik-config gen-sv), beside the same call through tavrik_pkg's
// generic py_value call, in one simulation. Timed as peer_bench.sv times
// its loops (same clocks, batches and spacing), and printed as
//   typed_bench: path=<tavrik_typed|tavrik_generic> loop=<l> calls=<n> wall_ns=<w> cpu_ns=<c> sim_cpu_ns=<s>
// Plusargs: +calls=N (default 100000), +spaced_calls=M (default 1000),
// +spacing_ns=S (default 1000000).
`include "typed_peer_model_pkg.sv"

module typed_bench;
  import tavrik_pkg::*;
  import typed_peer_model_pkg::*;

  import "DPI-C" function longint peer_wall_ns();
  import "DPI-C" function longint peer_cpu_ns();
  import "DPI-C" function longint peer_thread_cpu_ns();
  import "DPI-C" function void peer_spin(input longint wall_ns, output longint spun_wall_ns,
                                         output longint spun_cpu_ns);

  localparam longint batch = 1000;
  py_value model;

  function automatic longint call_f(bit typed, longint x);
    py_value v;
    if (typed) return f(x);
    v = model.call("f", py_tuple(py_int(x)));
    return v.as_int();
  endfunction

  task automatic run_loop(bit typed, string name, longint calls, longint spacing_ns);
    longint cpu0 = peer_cpu_ns();
    longint sim_cpu0 = peer_thread_cpu_ns();
    longint wall = 0;
    longint spun_cpu = 0;
    longint t0;
    longint w;
    longint c;
    longint r;
    string path = "tavrik_generic";
    if (typed) path = "tavrik_typed";
    for (longint i = 0; i < calls; i++) begin
      if (spacing_ns > 0) begin
        peer_spin(spacing_ns, w, c);
        spun_cpu += c;
      end
      t0 = peer_wall_ns();
      r = call_f(typed, i);
      if (r != i + 1) $fatal(1, "typed_bench: f(%0d) answered %0d", i, r);
      if (i % batch == 0) #1;
      wall += peer_wall_ns() - t0;
    end
    $display("typed_bench: path=%s loop=%s calls=%0d wall_ns=%0.1f cpu_ns=%0.1f sim_cpu_ns=%0.1f",
             path, name, calls, real'(wall) / calls,
             real'(peer_cpu_ns() - cpu0 - spun_cpu) / calls,
             real'(peer_thread_cpu_ns() - sim_cpu0 - spun_cpu) / calls);
  endtask

  initial begin
    longint calls = 100000;
    longint spaced_calls = 1000;
    longint spacing_ns = 1000000;
    void'($value$plusargs("calls=%d", calls));
    void'($value$plusargs("spaced_calls=%d", spaced_calls));
    void'($value$plusargs("spacing_ns=%d", spacing_ns));

    tavrik::start();
    model = tavrik::import_module("typed_peer_model");
    if (model == null) $fatal(1, "typed_bench: cannot import typed_peer_model");
    run_loop(1, "warm_up", 1000, 0);
    run_loop(0, "warm_up", 1000, 0);
    for (int round = 0; round < 2; round++) begin
      run_loop(1, "back_to_back", calls, 0);
      run_loop(0, "back_to_back", calls, 0);
    end
    run_loop(1, "spaced", spaced_calls, spacing_ns);
    if (tavrik::failures() != 0) $fatal(1, "typed_bench: requests failed");
    tavrik::shutdown();
    $finish;
  end
endmodule
