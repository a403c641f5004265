// The regression example's testbench: the CRC-32 unit of examples/crc32,
// checked by a Python scoreboard, one seed a run.
//
// Random messages (0 to 64 bytes) go through the unit byte by byte; after
// each, crc32_scoreboard.check() compares the unit's CRC with zlib.crc32 of
// the same bytes and raises on a mismatch. Tavrik reports the failed call
// through $error with the Python traceback, which ends the run: a failed run
// shows both the SystemVerilog error and where in Python the check failed.
//
// Plusargs: +messages=N (default 50), +seed=S, +inject_error (corrupts one
// byte on its way into the unit).
module crc32_regress_tb;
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
    py_value scoreboard;
    py_value bytes;
    byte unsigned message[$];
    static int unsigned messages = 50;
    static int unsigned seed = 1;
    int unsigned length;
    int flip_at;
    bit inject;

    void'($value$plusargs("messages=%d", messages));
    void'($value$plusargs("seed=%d", seed));
    inject = $test$plusargs("inject_error");
    void'($urandom(seed));

    tavrik::start();
    scoreboard = tavrik::import_module("crc32_scoreboard");
    if (scoreboard == null) $fatal(1, "crc32_regress_tb: cannot import crc32_scoreboard: %s", tavrik::last_error());

    repeat (2) @(negedge clk);
    rst_n = 1;

    for (int unsigned m = 0; m < messages; m++) begin
      length = $urandom_range(64, 1);
      message.delete();
      bytes = py_list();
      for (int unsigned i = 0; i < length; i++) begin
        message.push_back(8'($urandom));
        void'(bytes.add(py_uint(64'(message[i]))));
      end
      flip_at = -1;
      if (inject && m == messages / 2) flip_at = int'(length / 2);
      drive(message, flip_at, 8'h10);
      void'(scoreboard.call("check", py_tuple(py_uint(64'(m)), bytes, py_uint(64'(crc)))));
    end

    tavrik::shutdown();
    tavrik::final_check();
    $display("crc32_regress_tb: %0d messages checked", messages);
    $display("crc32_regress_tb: PASSED");
    $finish;
  end
endmodule
