// Checks crc32_unit against Python's zlib.crc32 through Tavrik.
//
// Random messages (0 to 64 bytes) go through the unit byte by byte; each
// result is compared with crc32_model.crc32() of the same bytes, run by the
// embedded interpreter. Run from this directory, so that the engine imports
// crc32_model.py from its working directory.
//
// Plusargs: +messages=N (default 200), +seed=S, +inject_error (corrupts one
// byte on its way into the unit, to see a mismatch caught).
module crc32_tb;
  import tavrik_pkg::*;

  logic        clk = 0;
  logic        rst_n = 0;
  logic        clear = 0;
  logic        valid = 0;
  logic [7:0]  data = 0;
  logic [31:0] crc;

  crc32_unit dut (.*);

  always #5 clk = ~clk;

  // Drives one message into the unit; `flip` XORs the byte at `flip_at`.
  task automatic drive(byte unsigned message[$], int flip_at, byte unsigned flip);
    @(negedge clk);
    clear = 1;
    @(negedge clk);
    clear = 0;
    foreach (message[i]) begin
      valid = 1;
      data = message[i];
      if (i == flip_at) data = data ^ flip;
      @(negedge clk);
    end
    valid = 0;
  endtask

  initial begin
    py_value model;
    py_value bytes;
    py_value expected;
    longint unsigned want;
    byte unsigned message[$];
    static int unsigned messages = 200;
    static int unsigned seed = 1;
    static int unsigned checked = 0;
    static int unsigned mismatches = 0;
    int unsigned length;
    int flip_at;
    bit inject;

    void'($value$plusargs("messages=%d", messages));
    void'($value$plusargs("seed=%d", seed));
    inject = $test$plusargs("inject_error");
    void'($urandom(seed));

    tavrik::start();
    model = tavrik::import_module("crc32_model");
    if (model == null) $fatal(1, "crc32_tb: cannot import crc32_model: %s", tavrik::last_error());

    repeat (2) @(negedge clk);
    rst_n = 1;

    for (int unsigned m = 0; m < messages; m++) begin
      length = $urandom_range(64, 0);
      message.delete();
      bytes = py_list();
      for (int unsigned i = 0; i < length; i++) begin
        message.push_back(8'($urandom));
        void'(bytes.add(py_uint(64'(message[i]))));
      end
      flip_at = -1;
      if (inject && m == messages / 2 && length > 0) flip_at = int'(length / 2);
      drive(message, flip_at, 8'h10);

      expected = model.call("crc32", py_tuple(bytes));
      checked++;
      if (expected == null) begin
        mismatches++;
        $display("crc32_tb: message %0d: the model failed: %s", m, tavrik::last_error());
      end else begin
        want = expected.as_uint();
        if (want != {32'b0, crc}) begin
          mismatches++;
          $display("crc32_tb: message %0d (%0d bytes): unit %h, model %h", m, length, crc, want[31:0]);
        end
      end
    end

    tavrik::shutdown();
    $display("crc32_tb: %0d transactions checked, %0d mismatches", checked, mismatches);
    if (mismatches != 0) $fatal(1, "crc32_tb: FAILED");
    $display("crc32_tb: PASSED");
    $finish;
  end
endmodule
