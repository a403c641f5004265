// Checks fir_unit against a numpy model through Tavrik.
//
// A block of signed 16-bit samples (random, with full-scale steps that make
// the filter saturate) goes to fir_model.filter_block() in one call, and the
// expected outputs come back by value in the same request; then the samples
// go through the unit one per clock and every output is compared. Run from
// this directory, so that the engine imports fir_model.py from its working
// directory.
//
// Plusargs: +samples=N (default 10000), +seed=S, +inject_error (flips a bit
// of one sample on its way into the unit, to see a mismatch caught).
module fir_tb;
  import tavrik_pkg::*;

  logic               clk = 0;
  logic               rst_n = 0;
  logic               valid_in = 0;
  logic signed [15:0] x = 0;
  logic               valid_out;
  logic signed [15:0] y;

  fir_unit dut (.*);

  always #5 clk = ~clk;

  initial begin
    py_value model;
    py_ints_t samples;
    py_ints_t want;
    py_ints_t got;
    static int unsigned count = 10000;
    static int unsigned seed = 1;
    static int unsigned mismatches = 0;
    static int flip_at = -1;

    void'($value$plusargs("samples=%d", count));
    void'($value$plusargs("seed=%d", seed));
    if ($test$plusargs("inject_error")) flip_at = int'(count / 2);
    void'($urandom(seed));

    for (int unsigned i = 0; i < count; i++) begin
      if (i % 1000 < 50) samples.push_back((i / 50) % 2 == 0 ? 32767 : -32768);
      else samples.push_back(longint'($signed(16'($urandom))));
    end

    tavrik::start();
    model = tavrik::import_module("fir_model");
    if (model == null) $fatal(1, "fir_tb: cannot import fir_model: %s", tavrik::last_error());
    // One request: the whole block out, the expected outputs back by value.
    want = model.call_ints("filter_block", py_tuple(py_list_of_ints(samples)));
    if (tavrik::failures() != 0) $fatal(1, "fir_tb: the model failed: %s", tavrik::last_error());
    tavrik::shutdown();
    if (want.size() != samples.size())
      $fatal(1, "fir_tb: the model answered %0d outputs for %0d samples", want.size(), samples.size());

    repeat (2) @(negedge clk);
    rst_n = 1;
    fork
      begin
        foreach (samples[i]) begin
          @(negedge clk);
          valid_in = 1;
          x = 16'(samples[i]);
          if (i == flip_at) x = x ^ 16'h0100;
        end
        @(negedge clk);
        valid_in = 0;
      end
      begin
        while (got.size() < samples.size()) begin
          @(posedge clk);
          #1;
          if (valid_out) got.push_back(longint'(y));
        end
      end
    join

    foreach (got[i]) begin
      if (got[i] != want[i]) begin
        mismatches++;
        if (mismatches <= 10) $display("fir_tb: sample %0d: unit %0d, model %0d", i, got[i], want[i]);
      end
    end
    $display("fir_tb: %0d samples checked, %0d mismatches", got.size(), mismatches);
    if (mismatches != 0) $fatal(1, "fir_tb: FAILED");
    $display("fir_tb: PASSED");
    $finish;
  end
endmodule
