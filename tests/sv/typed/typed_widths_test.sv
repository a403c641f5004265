// Every kind of the type map through a package that tavrik-config gen-sv
// wrote (typed_widths_pkg.sv, from typed_widths.py), built with
// `verilator -Wall` and no waiver of this test's own: the fixed-width
// integers at widths 1, 63, 64, 65, 72, 128 and 4096 both ways, as package
// functions and as methods, the other kinds once each, and free() of objects
// whose methods were called or never were. Runs from tests/sv/typed.
`include "typed/typed_widths_pkg.sv"

module typed_widths_test;
  import tavrik_pkg::*;
  import typed_widths_pkg::*;

  import "DPI-C" function void tavrik_test_exit(input int code);

  `include "sv_test_checks.svh"

  // Bytes 1, 2, 3, ...: no width cuts it into a value that a lost or shifted
  // byte would leave the same.
  function automatic py_wide_t pattern();
    py_wide_t v = '0;
    for (int i = 0; i < PY_MAX_INT_BITS / 8; i++) v[8 * i +: 8] = 8'(i + 1);
    return v;
  endfunction

  // The edges of width W: unsigned 0, all ones, the pattern, the top bit;
  // signed -1, the least, the greatest, the pattern.
  `define EDGE_VALUES(W) \
    logic [W-1:0] u[4]; \
    logic signed [W-1:0] s[4]; \
    logic [W-1:0] u_back = '0;  /* 5.006 takes no output argument for a driver */ \
    logic signed [W-1:0] s_back = '0; \
    u[0] = '0; \
    u[1] = '1; \
    u[2] = W'(pattern()); \
    u[3] = '0; \
    u[3][W-1] = 1'b1; \
    s[0] = '1; \
    s[1] = '0; \
    s[1][W-1] = 1'b1; \
    s[2] = ~s[1]; \
    s[3] = W'(pattern());

  // Package functions answer every width as they are.
  `define FUNCTIONS_AT(W) \
    begin \
      `EDGE_VALUES(W) \
      for (int k = 0; k < 4; k++) begin \
        u_back = echo_u``W(u[k]); \
        check(u_back == u[k], $sformatf("echo_u%0d(%h) answered %h", W, u[k], u_back)); \
        s_back = echo_i``W(s[k]); \
        check(s_back == s[k], $sformatf("echo_i%0d(%h) answered %h", W, s[k], s_back)); \
      end \
    end

  // Methods answer up to 64 bits as they are...
  `define NARROW_METHODS_AT(W) \
    begin \
      `EDGE_VALUES(W) \
      for (int k = 0; k < 4; k++) begin \
        u_back = e.echo_u``W(u[k]); \
        check(u_back == u[k], $sformatf("Echoes.echo_u%0d(%h) answered %h", W, u[k], u_back)); \
        s_back = e.echo_i``W(s[k]); \
        check(s_back == s[k], $sformatf("Echoes.echo_i%0d(%h) answered %h", W, s[k], s_back)); \
      end \
    end

  // ... and more in a last output argument.
  `define WIDE_METHODS_AT(W) \
    begin \
      `EDGE_VALUES(W) \
      for (int k = 0; k < 4; k++) begin \
        e.echo_u``W(u[k], u_back); \
        check(u_back == u[k], $sformatf("Echoes.echo_u%0d(%h) answered %h", W, u[k], u_back)); \
        e.echo_i``W(s[k], s_back); \
        check(s_back == s[k], $sformatf("Echoes.echo_i%0d(%h) answered %h", W, s[k], s_back)); \
      end \
    end

  task automatic integers();
    `FUNCTIONS_AT(1)
    `FUNCTIONS_AT(63)
    `FUNCTIONS_AT(64)
    `FUNCTIONS_AT(65)
    `FUNCTIONS_AT(72)
    `FUNCTIONS_AT(128)
    `FUNCTIONS_AT(4096)
    check(echo_bool(1'b1) == 1'b1 && echo_bool(1'b0) == 1'b0, "echo_bool");
    check(echo_int(64'sh8000_0000_0000_0000) == 64'sh8000_0000_0000_0000, "echo_int of the least longint");
    check(echo_int(-1) == -1, "echo_int(-1)");
  endtask

  task automatic other_kinds();
    py_bytes_t b = '{8'h00, 8'hFF, 8'h0A};
    py_bytes_t b_back;
    py_ints_t ints = '{64'sh8000_0000_0000_0000, -1, 64'sh7FFF_FFFF_FFFF_FFFF};
    py_ints_t ints_back;
    py_reals_t reals = '{0.5, -1.0e-300};
    py_reals_t reals_back;
    py_strings_t strs = '{"a", "", "c d"};
    py_strings_t strs_back;
    py_value v;
    check(echo_real(-2.5) == -2.5, "echo_real");
    check_str(echo_str("a b"), "a b", "echo_str");
    check_str(echo_str(""), "", "echo_str of nothing");
    b_back = echo_bytes(b);
    check(b_back == b, $sformatf("echo_bytes answered %0d element(s), not as sent", b_back.size()));
    ints_back = echo_ints(ints);
    check(ints_back == ints, $sformatf("echo_ints answered %0d element(s), not as sent", ints_back.size()));
    reals_back = echo_reals(reals);
    check(reals_back == reals, $sformatf("echo_reals answered %0d element(s), not as sent", reals_back.size()));
    strs_back = echo_strs(strs);
    check(strs_back == strs, $sformatf("echo_strs answered %0d element(s), not as sent", strs_back.size()));
    v = echo_obj(py_int(7));
    check(v != null, "echo_obj answers a value");
    if (v != null) check(v.as_int() == 7, "echo_obj(7) answers 7");
    check_str(describe(py_str("x")), "str 'x'", "a py_value argument");
    keep(42);
    check(kept() == 42, "a function answering None");
  endtask

  task automatic methods();
    Echoes e = new(5, "label");
    Echoes idle = new(0, "idle");
    check(e.obj != null, "the constructor builds the object");
    check(e.count() == 6, "a method without arguments");
    check_str(e.labelled(3), "label 3", "a method with a parameter named like a function");
    e.reset();
    check(e.count() == 1, "a method answering None");
    `NARROW_METHODS_AT(1)
    `NARROW_METHODS_AT(63)
    `NARROW_METHODS_AT(64)
    `WIDE_METHODS_AT(65)
    `WIDE_METHODS_AT(72)
    `WIDE_METHODS_AT(128)
    `WIDE_METHODS_AT(4096)
    check(e.free(), "free() after calls of some of the methods");
    check(e.obj == null, "free() drops the object");
    check(idle.free(), "free() of an object none of whose methods was called");
  endtask

  initial begin
    tavrik::start();
    integers();
    other_kinds();
    methods();
    tavrik::shutdown();
    $display("typed_widths_test: %0d passed, %0d failed", passed, failed);
    tavrik_test_exit(failed == 0 ? 0 : 1);
  end
endmodule
