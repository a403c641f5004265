// Cost of a trivial request through tavrik_pkg: bench_model.noop(1) called by
// attribute, the request the engine benchmark sends from C++. Measures the
// whole path (build and encode the request in SystemVerilog, transfer, decode
// the answer) and, apart, the package's own encoding and decoding.
//
// Plusargs: +requests=N per repetition (default 20000), +repetitions=R (5).
// The line "sv_bench: round_trip_median_ns=<x>" is read by run_bench.sh.
//
// Class objects are freed between time steps under Verilator, so the loops
// let time advance every `batch` iterations (one scheduler pass each);
// without that a run of 100000 requests would hold every object it made
// until the end.
module tavrik_sv_bench;
  import tavrik_pkg::*;

  // Median of the per-request times of the repetitions, in ns.
  function automatic real median(real samples[$]);
    samples.sort();
    return samples[samples.size() / 2];
  endfunction

  function automatic real now_ns();
    return real'(get_nanoseconds());
  endfunction

  initial begin
    py_value model;
    py_value args;
    py_value v;
    func_call_descriptor r;
    func_call_descriptor d;
    pb_writer w;
    pb_writer answer;
    pb_reader rd;
    real trip[$];
    real fresh[$];
    real encode[$];
    real decode[$];
    real t0;
    real rt;
    int unsigned requests = 20000;
    int unsigned repetitions = 5;
    int unsigned batch = 1000;
    int unsigned failures_before;
    bit ok;

    void'($value$plusargs("requests=%d", requests));
    void'($value$plusargs("repetitions=%d", repetitions));

    tavrik::start();
    model = tavrik::import_module("bench_model");
    if (model == null) $fatal(1, "sv_bench: cannot import bench_model");
    args = py_tuple(py_uint(1));

    // Warm-up.
    for (int unsigned i = 0; i < 1000; i++) v = model.call("noop", args);
    failures_before = int'(tavrik::failures());

    for (int unsigned rep = 0; rep < repetitions; rep++) begin
      t0 = now_ns();
      for (int unsigned i = 0; i < requests; i++) begin
        v = model.call("noop", args);
        if (i % batch == 0) #1;
      end
      trip.push_back((now_ns() - t0) / requests);

      t0 = now_ns();
      for (int unsigned i = 0; i < requests; i++) begin
        v = model.call("noop", py_tuple(py_uint(64'(i))));
        if (i % batch == 0) #1;
      end
      fresh.push_back((now_ns() - t0) / requests);

      t0 = now_ns();
      for (int unsigned i = 0; i < requests; i++) begin
        r = tavrik::on(model, FUNC_CALL_TYPE_ATTR);
        r.attr_name = "noop";
        r.args = args;
        r.id = 64'(i);
        w = new;
        w.put_descriptor(r);
        if (i % batch == 0) #1;
      end
      encode.push_back((now_ns() - t0) / requests);

      // The engine's answer to the call: status and a None result.
      answer = new;
      d = new;
      d.id = 7;
      d.args = py_none();
      d.set_status(STATUS_CODE_SUCCESS, "");
      answer.put_descriptor(d);
      rd = pb_reader::over(answer);
      t0 = now_ns();
      for (int unsigned i = 0; i < requests; i++) begin
        d = new;
        rd.rewind();
        rd.get_descriptor(d);
        ok = rd.ok();
        if (i % batch == 0) #1;
      end
      decode.push_back((now_ns() - t0) / requests);
    end
    if (tavrik::failures() != longint'(failures_before)) $fatal(1, "sv_bench: requests failed");
    tavrik::shutdown();

    rt = median(trip);
    $display("sv_bench: %0d x %0d requests, medians per request:", repetitions, requests);
    $display("sv_bench:   call noop(1), arguments built once : %9.1f ns  (%0.0f requests/s)", rt, 1.0e9 / rt);
    $display("sv_bench:   call noop(i), arguments built each : %9.1f ns", median(fresh));
    $display("sv_bench:   encode the request only            : %9.1f ns", median(encode));
    $display("sv_bench:   decode the answer only             : %9.1f ns", median(decode));
    $display("sv_bench: round_trip_median_ns=%0.1f", rt);
    $finish;
  end
endmodule
