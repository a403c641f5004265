// A Python-driven test: the stimulus and the checks are Python coroutines
// (pydriven_test.py) that the testbench runs with tavrik::run_task. They
// drive the register file through the bus tasks registered here, which take
// simulation time, and ask for the time through a registered function.
//
//   bash examples/run_example.sh pydriven [+inject_error]
//
// +inject_error flips a bit of one read on its way back, which the Python
// check must catch.
interface regfile_bus (input logic clk);
  logic        wr_en;
  logic        rd_en;
  logic [3:0]  addr;
  logic [31:0] wdata;
  logic [31:0] rdata;
  logic        rvalid;
endinterface

module pydriven_tb;
  import tavrik_pkg::*;

  localparam time PERIOD = 10;
  logic clk = 0;
  logic rst_n = 0;
  always #(PERIOD / 2) clk = ~clk;

  regfile_bus bus (clk);
  regfile dut (
    .clk(clk), .rst_n(rst_n), .wr_en(bus.wr_en), .rd_en(bus.rd_en), .addr(bus.addr),
    .wdata(bus.wdata), .rdata(bus.rdata), .rvalid(bus.rvalid));

  // The driving of one transfer; the two coroutines share the bus, one
  // owner at a time. Signals change on the falling edge, away from the edge
  // the DUT samples.
  bit inject_error;
  bit bus_busy;
  int transfers;

  // The next falling edge, reached by a delay rather than an event control:
  // release 5.006 of Verilator miscompiles a class method that waits for one
  // event in two places, which the handler classes below would once these
  // tasks are inlined into them.
  task automatic falling_edge();
    // Never zero, which Verilator cannot see.
    // verilator lint_off ZERODLY
    #((($time / PERIOD) + 1) * PERIOD - $time);
    // verilator lint_on ZERODLY
  endtask

  task automatic acquire_bus();
    while (bus_busy) falling_edge();
    bus_busy = 1;
  endtask

  task automatic bus_write_word(int addr, longint data);
    acquire_bus();
    falling_edge();
    bus.addr = addr[3:0];
    bus.wdata = data[31:0];
    bus.wr_en = 1;
    falling_edge();
    bus.wr_en = 0;
    transfers++;
    bus_busy = 0;
  endtask

  task automatic bus_read_word(int addr, output longint data);
    acquire_bus();
    falling_edge();
    bus.addr = addr[3:0];
    bus.rd_en = 1;
    falling_edge();
    bus.rd_en = 0;
    while (!bus.rvalid) falling_edge();
    data = {32'b0, bus.rdata};
    transfers++;
    if (inject_error && transfers == 20) data[7] = ~data[7];
    bus_busy = 0;
  endtask

  class bus_write_task extends tavrik_sv_task;
    virtual task run(tavrik_sv_call c);
      py_value addr = c.arg(0);
      py_value data = c.arg(1);
      bus_write_word(int'(addr.as_int()), data.as_int());
    endtask
  endclass

  class bus_read_task extends tavrik_sv_task;
    virtual task run(tavrik_sv_call c);
      py_value addr = c.arg(0);
      longint data;
      bus_read_word(int'(addr.as_int()), data);
      c.result = py_int(data);
    endtask
  endclass

  class wait_cycles_task extends tavrik_sv_task;
    virtual task run(tavrik_sv_call c);
      py_value cycles = c.arg(0);
      repeat (int'(cycles.as_int())) falling_edge();
    endtask
  endclass

  // What each coroutine answers: its number of mismatches, or null if it
  // failed. Each forked process writes its own through a local variable of
  // its begin-end block: Verilator 5.006 drops the output of a task called
  // as a fork branch by itself.
  py_value left;
  py_value right;

  class sim_time_fn extends tavrik_sv_function;
    virtual function py_value call(tavrik_sv_call c);
      return py_int($time);
    endfunction
  endclass

  initial begin
    static bus_write_task bus_write = new;
    static bus_read_task bus_read = new;
    static wait_cycles_task wait_cycles = new;
    static sim_time_fn sim_time = new;
    tavrik_sv_task t;
    tavrik_sv_function f;
    py_value test;
    py_value text;
    static int failures = 0;

    inject_error = $test$plusargs("inject_error");
    bus.wr_en = 0;
    bus.rd_en = 0;
    t = bus_write;   tavrik::register_task("bus_write", t);
    t = bus_read;    tavrik::register_task("bus_read", t);
    t = wait_cycles; tavrik::register_task("wait_cycles", t);
    f = sim_time;    tavrik::register_function("sim_time", f);

    tavrik::start();
    test = tavrik::import_module("pydriven_test");
    repeat (2) @(posedge clk);
    rst_n = 1;

    fork
      begin
        py_value r;
        tavrik::run_task(test, "fill_and_check", py_tuple(py_str("low"), py_int(0), py_int(8), py_int(1)), r);
        left = r;
      end
      begin
        py_value r;
        tavrik::run_task(test, "fill_and_check", py_tuple(py_str("high"), py_int(8), py_int(8), py_int(2)), r);
        right = r;
      end
    join

    if (left == null) failures++;
    else if (left.as_int() != 0) failures++;
    if (right == null) failures++;
    else if (right.as_int() != 0) failures++;
    text = test.call("summary", py_tuple());
    if (text != null) $display("%s", text.as_string());
    $display("pydriven_tb: %0d bus transfers, finished at %0t", transfers, $time);
    tavrik::shutdown();
    if (failures == 0 && transfers == 32) $display("pydriven_tb: PASSED");
    else $fatal(1, "pydriven_tb: FAILED");
    $finish;
  end
endmodule
