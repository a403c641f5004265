// Checks alu_unit against a Python model through its generated, typed
// package: alu_model_pkg.sv, written by
//
//   tavrik-config gen-sv alu_model --out alu_model_pkg.sv
//
// from alu_model.py. The model's methods are SystemVerilog methods with
// SystemVerilog types (checked by the compiler), each call passing only its
// values. Run from this directory, so that the engine imports alu_model.py.
//
// Plusargs: +ops=N (default 500), +seed=S, +inject_error (flips a bit of one
// operand on its way into the unit, to see a mismatch caught).
module typed_tb;
  import tavrik_pkg::*;
  import alu_model_pkg::*;

  logic        clk = 0;
  logic [1:0]  op = 0;
  logic [15:0] a = 0;
  logic [15:0] b = 0;
  logic [16:0] y;
  logic        parity;

  alu_unit dut (.*);

  always #5 clk = ~clk;

  initial begin
    AluModel model;
    logic [16:0] want;
    static int unsigned ops = 500;
    static int unsigned seed = 1;
    static int unsigned mismatches = 0;
    bit inject;

    void'($value$plusargs("ops=%d", ops));
    void'($value$plusargs("seed=%d", seed));
    inject = $test$plusargs("inject_error");
    void'($urandom(seed));

    tavrik::start();
    model = new("alu");
    if (model.obj == null) $fatal(1, "typed_tb: the model was not built: %s", tavrik::last_error());

    for (int unsigned i = 0; i < ops; i++) begin
      @(negedge clk);
      op = 2'($urandom);
      a = 16'($urandom);
      b = 16'($urandom);
      want = model.compute(op, a, b);
      if (inject && i == ops / 2) a[3] = ~a[3];
      @(negedge clk);
      if (y !== want || parity !== odd_parity(want)) begin
        mismatches++;
        $display("typed_tb: op %0d: %0d(%h, %h): unit %h (parity %b), model %h", i, op, a, b, y, parity,
                 want);
      end
    end

    $display("typed_tb: %s", model.summary());
    if (model.total() != longint'(ops)) $fatal(1, "typed_tb: the model counted %0d operations", model.total());
    void'(model.free());
    tavrik::shutdown();
    $display("typed_tb: %0d operations checked, %0d mismatches", ops, mismatches);
    if (mismatches != 0) $fatal(1, "typed_tb: FAILED");
    $display("typed_tb: PASSED");
    $finish;
  end
endmodule
