// Checks packet_unit with a Python scoreboard through Tavrik.
//
// Every packet (random 128-bit addresses and one to four 128-bit payload
// words) is recorded with scoreboard_model.Scoreboard.sent() as it goes into
// the unit; every packet the unit delivers goes to received(), which raises
// Mismatch when it differs from the one expected. That exception fails the
// request, and the package reports it through $error with the Python text:
// under Verilator the first $error ends the run with a failing status. Run
// from this directory, so that the engine imports scoreboard_model.py.
//
// Plusargs: +packets=N (default 200), +seed=S, +inject_error (flips a bit
// of one payload word on its way into the unit).
module scoreboard_tb;
  import tavrik_pkg::*;

  logic         clk = 0;
  logic         rst_n = 0;
  logic         in_header = 0;
  logic         in_valid = 0;
  logic         in_last = 0;
  logic [127:0] in_src = 0;
  logic [127:0] in_dst = 0;
  logic [127:0] in_word = 0;
  logic         out_valid;
  logic [127:0] out_src;
  logic [127:0] out_dst;
  logic [127:0] out_digest;

  packet_unit dut (.*);

  always #5 clk = ~clk;

  function automatic logic [127:0] random128();
    return {$urandom, $urandom, $urandom, $urandom};
  endfunction

  py_value board;
  int unsigned delivered = 0;

  // Every delivered packet goes to the scoreboard as it appears.
  always @(posedge clk) begin
    if (out_valid) begin
      py_value result;
      result = board.call("received", py_tuple(`PY_WIDE(out_src), `PY_WIDE(out_dst),
                                               `PY_WIDE(out_digest)));
      delivered++;
    end
  end

  initial begin
    py_value model;
    py_value payload;
    py_value left;
    logic [127:0] src;
    logic [127:0] dst;
    logic [127:0] packet[$];
    static int unsigned packets = 200;
    static int unsigned seed = 1;
    int unsigned words;
    bit inject;

    void'($value$plusargs("packets=%d", packets));
    void'($value$plusargs("seed=%d", seed));
    inject = $test$plusargs("inject_error");
    void'($urandom(seed));

    tavrik::start();
    model = tavrik::import_module("scoreboard_model");
    if (model == null) $fatal(1, "scoreboard_tb: cannot import scoreboard_model: %s", tavrik::last_error());
    board = model.call("Scoreboard", py_tuple());

    repeat (2) @(negedge clk);
    rst_n = 1;
    for (int unsigned p = 0; p < packets; p++) begin
      src = random128();
      dst = random128();
      words = $urandom_range(4, 1);
      packet.delete();
      payload = py_list();
      for (int unsigned w = 0; w < words; w++) begin
        packet.push_back(random128());
        void'(payload.add(`PY_WIDE(packet[w])));
      end
      // Recorded before it goes in: the unit may deliver it at once.
      void'(board.call("sent", py_tuple(`PY_WIDE(src), `PY_WIDE(dst), payload)));
      @(negedge clk);
      in_header = 1;
      in_src = src;
      in_dst = dst;
      foreach (packet[w]) begin
        @(negedge clk);
        in_header = 0;
        in_valid = 1;
        in_last = w == packet.size() - 1;
        in_word = packet[w];
        if (inject && p == packets / 2 && w == 0) in_word = packet[w] ^ (128'(1) << 100);
      end
      @(negedge clk);
      in_valid = 0;
      in_last = 0;
    end
    repeat (3) @(negedge clk);

    left = board.call("pending", py_tuple());
    tavrik::shutdown();
    $display("scoreboard_tb: %0d packets sent, %0d delivered, %0d unmatched, %0d failed requests",
             packets, delivered, left.as_int(), tavrik::failures());
    if (delivered != packets || left.as_int() != 0 || tavrik::failures() != 0)
      $fatal(1, "scoreboard_tb: FAILED");
    $display("scoreboard_tb: PASSED");
    $finish;
  end
endmodule
