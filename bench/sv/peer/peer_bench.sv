// One simulation of the peer benchmark: f(x) = x + 1 in Python called from
// SystemVerilog, either through tavrik_pkg (the default, in the serving mode
// TAVRIK_SERVE names) or, built with +define+PEER_PYSV, as a method of an
// object kept by pysv, or, built with +define+PEER_LIMITS, through the
// limits: a bare DPI call and a DPI import that calls f through the C API
// (peer_c_api.cpp), or, built with +define+PEER_TYPED, through the typed
// wrapper that `tavrik-config gen-sv` wrote from typed_peer_model.py
// (typed_peer_model_pkg.sv). Each path is its own binary: each embeds an interpreter
// on the simulator's process, and two embedders cannot share one.
// run_peer_bench.sh runs them in turn.
//
// Two loops, each timed as wall and process CPU (every thread):
//   back_to_back  +calls=N calls, nothing in between (default 100000);
//   spaced        +spaced_calls=M calls (default 1000), each after
//                 +spacing_ns=S of busy work on the simulator's thread
//                 (default 1000000, 1 ms). Wall is timed around each call
//                 (and its share of time steps), CPU over the whole loop less
//                 the spinning thread's own CPU: the cost per call beyond the
//                 spin, with whatever the library's threads burn meanwhile.
//   one_step      +step_calls=K calls (default 10000) within one time step:
//                 resident memory growth per call.
// Prints, per timed loop (sim_cpu_ns: the simulator's thread alone, so cpu_ns
// less sim_cpu_ns is what the library's threads burn per call; clock_cpu_ns:
// for the spaced loop, the CPU per iteration that the same spins leave
// unaccounted with no call at all, measured after it, 0 otherwise):
//   peer_bench: path=<p> loop=<l> calls=<n> wall_ns=<w> cpu_ns=<c> sim_cpu_ns=<s> clock_cpu_ns=<k>
// and for one_step:
//   peer_bench: path=<p> loop=one_step calls=<k> rss_bytes_per_call=<b>
//
// Class objects are freed between time steps under Verilator, so both loops
// let time advance every `batch` calls, the same for both paths.
`ifdef PEER_TYPED
`include "typed_peer_model_pkg.sv"
`endif

module peer_bench;
`ifdef PEER_PYSV
  import pysv::*;
`elsif PEER_LIMITS
  import "DPI-C" function longint peer_bare_f(input longint x);
  import "DPI-C" function void peer_c_api_start();
  import "DPI-C" function longint peer_c_api_f(input longint x);
`elsif PEER_TYPED
  import tavrik_pkg::*;
  import typed_peer_model_pkg::*;
`else
  import tavrik_pkg::*;
`endif

  import "DPI-C" function longint peer_wall_ns();
  import "DPI-C" function longint peer_cpu_ns();
  import "DPI-C" function longint peer_thread_cpu_ns();
  import "DPI-C" function longint peer_rss_kib();
  import "DPI-C" function void peer_spin(input longint wall_ns, output longint spun_wall_ns,
                                         output longint spun_cpu_ns);
  import "DPI-C" function longint peer_spin_unaccounted_cpu_ns(input longint wall_ns,
                                                              input longint iterations);

  localparam longint batch = 1000;

`ifdef PEER_PYSV
  string path = "pysv_method";
  Adder adder;
`elsif PEER_LIMITS
  string path = "bare_dpi";
`elsif PEER_TYPED
  string path = "tavrik_typed";
`else
  string path = "tavrik";
  py_value model;
`endif

  function automatic longint unsigned call_f(longint unsigned x);
`ifdef PEER_PYSV
    return adder.f(x);
`elsif PEER_LIMITS
    if (path == "bare_dpi") return peer_bare_f(x);
    return peer_c_api_f(x);
`elsif PEER_TYPED
    return f(longint'(x));
`else
    py_value v;
    v = model.call("f", py_tuple(py_int(longint'(x))));
    return v.as_uint();
`endif
  endfunction

  task automatic run_loop(string name, longint calls, longint spacing_ns);
    longint cpu0;
    longint cpu;
    longint sim_cpu0;
    longint sim_cpu;
    longint wall = 0;
    longint spun_cpu = 0;
    longint t0;
    longint w;
    longint c;
    longint unsigned r;

    cpu0 = peer_cpu_ns();
    sim_cpu0 = peer_thread_cpu_ns();
    for (longint i = 0; i < calls; i++) begin
      if (spacing_ns > 0) begin
        peer_spin(spacing_ns, w, c);
        spun_cpu += c;
      end
      t0 = peer_wall_ns();
      r = call_f(longint'(i));
      if (r != longint'(i) + 1) $fatal(1, "peer_bench: f(%0d) answered %0d", i, r);
      if (i % batch == 0) #1;
      wall += peer_wall_ns() - t0;
    end
    sim_cpu = peer_thread_cpu_ns() - sim_cpu0 - spun_cpu;
    cpu = peer_cpu_ns() - cpu0 - spun_cpu;
    $display("peer_bench: path=%s loop=%s calls=%0d wall_ns=%0.1f cpu_ns=%0.1f sim_cpu_ns=%0.1f clock_cpu_ns=%0d",
             path, name, calls, real'(wall) / calls, real'(cpu) / calls, real'(sim_cpu) / calls,
             spacing_ns > 0 ? peer_spin_unaccounted_cpu_ns(spacing_ns, 200) : 0);
  endtask

  // Calls within one time step: what the simulator's memory grows by per
  // call before time advances and Verilator frees the step's objects.
  task automatic memory_loop(longint calls);
    longint rss0;
    longint rss1;
    longint unsigned r;
    #1;
    rss0 = peer_rss_kib();
    for (longint i = 0; i < calls; i++) begin
      r = call_f(longint'(i));
      if (r != longint'(i) + 1) $fatal(1, "peer_bench: f(%0d) answered %0d", i, r);
    end
    rss1 = peer_rss_kib();
    #1;
    $display("peer_bench: path=%s loop=one_step calls=%0d rss_bytes_per_call=%0.1f", path, calls,
             real'(rss1 - rss0) * 1024.0 / calls);
  endtask

  initial begin
    longint calls = 100000;
    longint spaced_calls = 1000;
    longint spacing_ns = 1000000;
    longint step_calls = 10000;

    void'($value$plusargs("calls=%d", calls));
    void'($value$plusargs("spaced_calls=%d", spaced_calls));
    void'($value$plusargs("spacing_ns=%d", spacing_ns));
    void'($value$plusargs("step_calls=%d", step_calls));

`ifdef PEER_PYSV
    adder = new;
`elsif PEER_LIMITS
    peer_c_api_start();
    run_loop("warm_up", 1000, 0);
    run_loop("back_to_back", calls, 0);
    path = "c_api";
`elsif PEER_TYPED
    tavrik::start();
`else
    tavrik::start();
    model = tavrik::import_module("peer_model");
    if (model == null) $fatal(1, "peer_bench: cannot import peer_model");
`endif

    run_loop("warm_up", 1000, 0);
    run_loop("back_to_back", calls, 0);
    run_loop("spaced", spaced_calls, spacing_ns);
    memory_loop(step_calls);

`ifdef PEER_PYSV
    adder.destroy();
    pysv_finalize();
`elsif PEER_LIMITS
`else
    if (tavrik::failures() != 0) $fatal(1, "peer_bench: requests failed");
    tavrik::shutdown();
`endif
    $finish;
  end
endmodule
