// Typed calls through a generated package (typed_fixture_pkg.sv, written by
// tavrik-config gen-sv from typed_fixture.py): every kind of the type map
// both ways, a class with state, references kept and released by free()
// and scopes, a restart, a shape made by hand, failures reported as any
// failed request is (status, text, counter), and calls refused before the
// engine starts and after it ends. Runs from tests/sv/typed.
`include "typed/typed_fixture_pkg.sv"

module typed_test;
  import tavrik_pkg::*;
  import typed_fixture_pkg::*;

  import "DPI-C" function void tavrik_test_exit(input int code);

  `include "sv_test_checks.svh"

  // The last request failed with `status` and a text holding `part`.
  function automatic void check_failure(int status, string part, string what);
    string text = tavrik::last_error();
    bit found = 0;
    for (int i = 0; i + part.len() <= text.len(); i++) if (text.substr(i, i + part.len() - 1) == part) found = 1;
    check(tavrik::last_status() == status,
          $sformatf("%s: status %0d, want %0d (%s)", what, tavrik::last_status(), status, text));
    check(found, $sformatf("%s: \"%s\" not in \"%s\"", what, part, text));
  endfunction

  task automatic scalars();
    logic [65:0] sum;
    logic signed [99:0] big;
    check(echo_u8(8'hFF) == 8'hFF, "u8 255");
    check(echo_i8(-8'sd128) == -8'sd128, "i8 -128");
    check(echo_u64(64'hFFFF_FFFF_FFFF_FFFF) == 64'hFFFF_FFFF_FFFF_FFFF, "u64 max");
    check(echo_i64(64'sh8000_0000_0000_0000) == 64'sh8000_0000_0000_0000, "i64 min");
    check(echo_int(-5) == -5, "int -5");
    sum = add_wide({1'b1, 64'hFFFF_FFFF_FFFF_FFFF}, 65'd1);
    check(sum == {2'b10, 64'd0}, $sformatf("bits(65) + bits(65) = %h", sum));
    big = negate_wide(100'sd12345678901234567890);
    check(big == -100'sd12345678901234567890, $sformatf("sbits(100) negated: %h", big));
    big = negate_wide(-100'sd1);
    check(big == 100'sd1, "sbits(100) -(-1)");
    check(invert(1'b0) == 1'b1, "bool 0");
    check(invert(1'b1) == 1'b0, "bool 1");
    check(scale(1.5, -2.0) == -3.0, "real");
  endtask

  task automatic containers();
    py_bytes_t b;
    py_bytes_t rb;
    py_ints_t ints;
    py_ints_t twice;
    py_reals_t reals;
    py_reals_t half;
    py_strings_t w;
    py_value pair;
    py_value first;
    check(shout("quiet") == "QUIET!", "str");
    check(shout("") == "!", "empty str");
    b = '{8'h00, 8'h01, 8'hFF};
    rb = reverse_bytes(b);
    check(rb.size() == 3 && rb[0] == 8'hFF && rb[2] == 8'h00, "bytes with NUL");
    for (int i = 0; i < 100; i++) ints.push_back(i - 50);
    ints.push_back(-64'sh4000_0000_0000_0000);  // doubled: the least int64
    twice = doubled(ints);
    check(twice.size() == 101 && twice[0] == -100 && twice[99] == 98 && twice[100] == 64'sh8000_0000_0000_0000,
          $sformatf("list[int] as one block: %0d elements, %0d %0d %0d", twice.size(), twice[0], twice[99],
                    twice[100]));
    ints.delete();
    twice = doubled(ints);
    check(twice.size() == 0, "empty list[int]");
    reals = '{1.0, -3.0};
    half = halves(reals);
    check(half.size() == 2 && half[0] == 0.5 && half[1] == -1.5, "list[float]");
    w = words("one two  three");
    check(w.size() == 3 && w[0] == "one" && w[2] == "three", "list[str]");
    check(describe(py_int(7)) == "int 7", {"py_value by value: ", describe(py_int(7))});
    pair = make_pair(3, py_str("x"));
    check(pair != null, "py_value result");
    if (pair != null) begin
      check(pair.is_object(), "py_value result is a reference");
      first = pair.get(py_int(0));
      check(first != null, "the reference reads");
      if (first != null) check(first.as_int() == 3, "the reference reads 3");
      check(describe(pair) == "tuple (3, 'x')", {"a reference as argument: ", describe(pair)});
    end
    nothing(42);
    check(last_nothing() == 42, "None result: a void function");
  endtask

  task automatic objects();
    Counter c = new(10, 8'd5);
    Counter d;
    py_scope scope;
    logic [79:0] wide;
    check(c.obj != null, "constructor builds the object");
    check(c.bump() == 15, "a method call");
    check(c.bump() == 20, "methods keep the object's state");
    c.wide_value(70'd3, wide);
    check(wide == 80'd60, "a method's wide result comes as an output argument");
    check(c.free(), "free releases object and shapes");
    tavrik::set_report_severity(tavrik::REPORT_SILENT);
    check(c.bump() == 0, "a call after free fails");
    check_failure(TAVRIK_NO_ANSWER, "its object is gone", "call after free");
    check_str(tavrik::last_error(), "typed call 'bump': its object is gone", "the text of a call after free");

    scope = tavrik::open_scope("typed");
    d = new(0, 8'd1);
    check(d.bump() == 1, "object made in a scope");
    tavrik::close_scope(scope);
    check(d.bump() == 0, "a call after its scope closed fails");
    check_failure(STATUS_CODE_ERROR, "does not exist", "call after scope");
    tavrik::set_report_severity(tavrik::REPORT_ERROR);

    // free() releases only the shapes of the methods that were called (the
    // 5.006 release of Verilator evaluates both sides of `&&`, and a null
    // shape would end the run).
    d = new(1, 8'd1);
    check(d.free(), "free() with no method called");
    d = new(1, 8'd1);
    check(d.bump() == 2, "one method called");
    check(d.free(), "free() with one method called and one never");
  endtask

  // A typed call while the engine is not running is refused as any request
  // is then: one failure, with the package's text and TAVRIK_NO_ANSWER.
  task automatic refused_when_stopped(string text, string what);
    longint unsigned failures_before = tavrik::failures();
    tavrik::set_report_severity(tavrik::REPORT_SILENT);
    check(echo_int(5) == 0, {what, ": a typed call answers 0"});
    check(tavrik::failures() == failures_before + 1,
          $sformatf("%s: %0d failures counted, want 1", what, tavrik::failures() - failures_before));
    check(tavrik::last_status() == TAVRIK_NO_ANSWER, $sformatf("%s: status %0d", what, tavrik::last_status()));
    check_str(tavrik::last_error(), text, {what, ": the typed call's text"});
    check(tavrik::import_module("typed_fixture") == null, {what, ": a generic request fails too"});
    check(tavrik::last_status() == TAVRIK_NO_ANSWER, $sformatf("%s: generic status %0d", what, tavrik::last_status()));
    check_str(tavrik::last_error(), text, {what, ": the generic request's text"});
    tavrik::set_report_severity(tavrik::REPORT_ERROR);
  endtask

  task automatic failures();
    longint unsigned failures_before;
    py_typed_call by_hand;
    py_typed_args_t args;
    longint unsigned result;
    tavrik::set_report_severity(tavrik::REPORT_SILENT);
    failures_before = tavrik::failures();
    check(fails("boom") == 0, "a raising call answers 0");
    check_failure(STATUS_CODE_EXCEPTION, "ValueError: boom", "Python exception with traceback");
    check(tavrik::failures() == failures_before + 1, "the failure is counted");
    check(too_wide(256) == 0, "a result too wide answers 0");
    check_failure(STATUS_CODE_ERROR, "the result 256 (int) does not fit u8", "result range");
    check(too_wide(255) == 255, "the widest result that fits");
    check(tavrik::last_status() == STATUS_CODE_SUCCESS && tavrik::last_error() == "", "a success clears the status");

    by_hand = py_typed_call::on_module("typed_fixture", "echo_int", "i64->i64");
    args[0] = 64'd77;
    check(by_hand.call(args, 1, result), "a shape made by hand");
    check(result == 77, "answers its result");
    check(!by_hand.call(args, 2, result), "wrong number of words");
    check_failure(STATUS_CODE_ERROR, "takes 1 argument(s), 2 given", "argument count");
    by_hand = py_typed_call::on_module("typed_fixture", "echo_int", "i64,q->i64");
    check(!by_hand.call(args, 1, result), "unknown kind refused at set-up");
    check_failure(STATUS_CODE_ERROR, "unknown kind 'q'", "kinds");
    by_hand = py_typed_call::on_module("typed_fixture", "no_such_function", "->i64");
    check(!by_hand.call(args, 0, result), "missing attribute refused at set-up");
    check_failure(STATUS_CODE_EXCEPTION, "no_such_function", "missing attribute");
    check(tavrik::failures() == failures_before + 5, $sformatf("five failures counted, %0d", tavrik::failures() - failures_before));
    // A module that does not import: one failure, whose text names the call
    // and carries Python's exception.
    by_hand = py_typed_call::on_module("no_such_typed_module", "f", "->i64");
    check(!by_hand.call(args, 0, result), "a module that does not import");
    check_failure(STATUS_CODE_EXCEPTION, "typed call 'f': its module did not import: ModuleNotFoundError",
                  "the import's failure");
    check(tavrik::failures() == failures_before + 6, "the failed import counts once");
    tavrik::set_report_severity(tavrik::REPORT_ERROR);
  endtask

  // A typed call's import is not `context`, so its Python code cannot call
  // SystemVerilog in either serving mode: Python sees SvError, the function
  // never runs, and the call itself goes on.
  class twice_fn extends tavrik_sv_function;
    int ran = 0;
    virtual function py_value call(tavrik_sv_call c);
      py_value x = c.arg(0);
      ran++;
      return py_int(2 * x.as_int());
    endfunction
  endclass

  task automatic no_sv_calls_from_typed_calls();
    twice_fn twice = new;
    tavrik_sv_function f = twice;
    tavrik::register_function("sv_twice", f);
    check_str(calls_sv(21), "SystemVerilog function 'sv_twice' cannot be called from typed call 'calls_sv'; call this Python function through py_value.call",
              "a callback from a typed call raises SvError in Python");
    check(twice.ran == 0, "the SV function did not run");
    check(tavrik::last_status() == STATUS_CODE_SUCCESS, "the typed call itself succeeds");
  endtask

  // The plain-Python tavrik package offers every public name of the
  // engine's module, so a model file imports the same names in both.
  task automatic same_names_in_plain_python();
    py_strings_t apart = tavrik_names_apart();
    string listed = "";
    foreach (apart[i]) listed = {listed, "; ", apart[i]};
    check(apart.size() == 0, {"public names of tavrik differ", listed});
  endtask

  initial begin
    refused_when_stopped("the engine has not been started", "before start()");
    tavrik::start();
    same_names_in_plain_python();
    scalars();
    containers();
    objects();
    failures();
    no_sv_calls_from_typed_calls();
    // A new engine run sets every shape up again.
    tavrik::shutdown();
    tavrik::start();
    check(echo_int(9) == 9, "a function's shape set up again after a restart");
    check(shout("again") == "AGAIN!", "and another's");
    tavrik::shutdown();
    refused_when_stopped("the engine has ended", "after shutdown()");
    $display("typed_test: %0d passed, %0d failed", passed, failed);
    tavrik_test_exit(failed == 0 ? 0 : 1);
  end
endmodule
