// Tests of the values that cross whole: integers at the width boundaries
// (63, 64, 65, 128 and 4096 bits, signed and unsigned), bytes with NUL,
// nested by-value results, numpy scalars and arrays, queues sent as one
// list, and every bad value refused. Runs from tests/sv/fixtures, whose
// values_fixture.py the engine imports.
module values_test;
  import tavrik_pkg::*;

  import "DPI-C" function void tavrik_test_exit(input int code);

  `include "sv_test_checks.svh"
  py_value fx;

  // Python's own verdict that v is exactly the value of `expression`.
  function automatic void check_python(py_value v, string expression, string what);
    py_value verdict = fx.call("equals", py_tuple(v, py_str(expression)));
    check(verdict != null && verdict.as_bool(), $sformatf("%s: Python does not see %s", what, expression));
  endfunction

  // The last request failed with `status` and exactly `text`.
  function automatic void check_failure(int status, string text, string what);
    check(tavrik::last_status() == status,
          $sformatf("%s: status %0d, want %0d", what, tavrik::last_status(), status));
    check_str(tavrik::last_error(), text, what);
  endfunction

  function automatic py_wide_t ones(int width);
    py_wide_t all = '1;
    return all >> (PY_MAX_INT_BITS - width);
  endfunction

  // One integer both ways: SV -> Python (checked by Python), Python -> SV,
  // and SV -> Python -> SV.
  function automatic void check_integer(py_wide_t bits, int width, bit is_signed, string expression);
    string what = $sformatf("%0d-bit %s %s", width, is_signed ? "signed" : "unsigned", expression);
    py_value sent = py_wide(bits, width, is_signed);
    py_value back;
    py_wide_t got;
    check_python(sent, expression, {what, " sent"});
    back = fx.call("evaluate", py_tuple(py_str(expression)));
    got = py_as_wide(back, width, is_signed);
    check((got & ones(width)) == (bits & ones(width)), {what, " read back from Python"});
    back = fx.call("ident", py_tuple(sent));
    got = py_as_wide(back, width, is_signed);
    check((got & ones(width)) == (bits & ones(width)), {what, " round trip"});
  endfunction

  function automatic void wide_integers();
    py_wide_t one = 1;
    check_integer(ones(62), 63, 1, "2**62 - 1");
    check_integer(one << 62, 63, 1, "-2**62");
    check_integer(ones(63), 63, 1, "-1");
    check_integer(ones(63), 63, 0, "2**63 - 1");
    check_integer(ones(64), 64, 0, "2**64 - 1");
    check_integer(one << 63, 64, 1, "-2**63");
    check_integer(one << 63, 64, 0, "2**63");
    check_integer(ones(65), 65, 0, "2**65 - 1");
    check_integer(one << 64, 65, 1, "-2**64");
    check_integer(ones(65), 65, 1, "-1");
    check_integer(ones(128), 128, 0, "2**128 - 1");
    check_integer((one << 127) | 5, 128, 0, "2**127 + 5");
    check_integer(one << 127, 128, 1, "-2**127");
    check_integer(ones(127), 128, 1, "2**127 - 1");
    check_integer(ones(4096), 4096, 0, "2**4096 - 1");
    check_integer(one << 4095, 4096, 1, "-2**4095");
    check_integer(ones(4095), 4096, 1, "2**4095 - 1");
    check_integer((one << 4095) | 1, 4096, 1, "-2**4095 + 1");
    check_integer(0, 128, 1, "0");
  endfunction

  function automatic void integers_that_do_not_fit();
    py_value v;
    py_wide_t got;
    tavrik::set_report_errors(0);
    v = fx.call("evaluate", py_tuple(py_str("2**64")));
    got = py_as_wide(v, 64, 0);
    check_failure(TAVRIK_NO_ANSWER, "as_wide: 18446744073709551616 does not fit 64 unsigned bits",
                  "2**64 in 64 unsigned bits");
    v = fx.call("evaluate", py_tuple(py_str("128")));
    got = py_as_wide(v, 8, 1);
    check_failure(TAVRIK_NO_ANSWER, "as_wide: 128 does not fit 8 signed bits", "128 in 8 signed bits");
    v = fx.call("evaluate", py_tuple(py_str("-1")));
    got = py_as_wide(v, 8, 0);
    check_failure(TAVRIK_NO_ANSWER, "as_wide: -1 does not fit 8 unsigned bits", "-1 unsigned");
    v = fx.call("evaluate", py_tuple(py_str("-128")));
    got = py_as_wide(v, 8, 1);
    check(got[7:0] == 8'h80 && tavrik::last_status() == STATUS_CODE_SUCCESS, "-128 fits 8 signed bits");
    v = py_wide(5, 0, 0);
    check(v == null, "width 0 is refused");
    check_str(tavrik::last_error(), "py_wide: width 0 is outside 1..4096", "width 0 text");
    v = py_wide(5, 4097, 0);
    check(v == null, "width 4097 is refused");
    tavrik::set_report_errors(1);
  endfunction

  function automatic void bytes_values();
    py_bytes_t b = '{8'h00, 8'h41, 8'h00, 8'hff};
    py_bytes_t none;
    py_bytes_t got;
    py_value v;
    check_python(py_bytes(b), "b'\\x00A\\x00\\xff'", "bytes with NUL sent");
    check_python(py_bytes(none), "b''", "empty bytes sent");
    // An ordinary result keeps bytes as a reference; as_bytes reads its value.
    v = fx.call("ident", py_tuple(py_bytes(b)));
    check(v != null && v.is_object() && v.text == "bytes", "a bytes result is a reference");
    got = v.as_bytes();
    check(got == b, "as_bytes of the reference");
    v = fx.call_value("ident", py_tuple(py_bytes(b)));
    check(v != null && !v.is_object(), "a by-value bytes result is a value");
    got = v.as_bytes();
    check(got == b, "as_bytes of the value");
  endfunction

  function automatic void by_value_results();
    py_value v;
    py_value e;
    py_wide_t big;
    py_bytes_t b;
    v = fx.call_value("nested", py_tuple());
    check(v != null && v.kind == PARAM_TYPE_LIST && v.size() == 6, "nested result is a list of six");
    if (v == null || v.size() != 6) return;
    e = v.item(0);
    check_str(e.repr(), "1", "item 0");
    e = v.item(1);
    check(e.kind == PARAM_TYPE_TUPLE && e.size() == 2, "item 1 is a tuple");
    check_str(e.repr(), "(2, 'x')", "item 1");
    e = v.item(2);
    check(e.kind == PARAM_TYPE_DICT && e.size() == 1, "item 2 is a dict");
    e = e.val(0);
    e = e.item(0);
    b = e.as_bytes();
    check(b.size() == 2 && b[0] == 0 && b[1] == 8'h61, "bytes nested in a dict in a list");
    e = v.item(3);
    check(e.kind == PARAM_TYPE_NONE, "item 3 is None");
    e = v.item(4);
    check(e.kind == PARAM_TYPE_BOOL, "item 4 is a bool");
    e = v.item(5);
    big = py_as_wide(e, 128, 0);
    check(big == (py_wide_t'(1) << 100), "item 5 is 2**100");
    // The object itself, by value, from a reference.
    v = fx.call("nested", py_tuple());
    check(v != null && v.is_object(), "an ordinary call answers a reference");
    e = v.value();
    check(e != null && e.kind == PARAM_TYPE_LIST && e.size() == 6, "value() of the reference");
    tavrik::set_report_errors(0);
    v = fx.call_value("unconvertible", py_tuple());
    check(v == null, "a set cannot be converted");
    check_failure(STATUS_CODE_ERROR, "Cannot convert object of type 'set' at [2]['k'] to a value.",
                  "unconvertible text");
    tavrik::set_report_errors(1);
  endfunction

  function automatic void numpy_values();
    py_value v;
    py_ints_t ints;
    py_reals_t reals;
    py_ints_t want_ints = '{-2, -1, 0, 1, 2};
    py_reals_t want_reals = '{0.0, 1.0, 2.0};
    v = fx.call("np_scalar", py_tuple(py_str("int16"), py_int(-5)));
    check(v != null && v.is_object(), "a numpy scalar is a reference");
    check(v.as_int() == -5, "as_int of numpy.int16(-5)");
    v = fx.call("np_scalar", py_tuple(py_str("uint64"), py_uint(64'hFFFF_FFFF_FFFF_FFFF)));
    check(v.as_uint() == 64'hFFFF_FFFF_FFFF_FFFF, "as_uint of numpy.uint64(2**64-1)");
    v = fx.call("np_scalar", py_tuple(py_str("float32"), py_real(0.5)));
    check(v.as_real() == 0.5, "as_real of numpy.float32(0.5)");
    v = fx.call("np_range", py_tuple(py_int(-2), py_int(3), py_str("int64")));
    ints = v.as_ints();
    check(ints == want_ints, "as_ints of a numpy array");
    v = fx.call_value("np_range", py_tuple(py_int(0), py_int(3), py_str("float64")));
    reals = v.as_reals();
    check(reals == want_reals, "as_reals of a numpy float array by value");
  endfunction

  function automatic void queues_as_lists();
    py_ints_t ints = '{-3, 0, 5, 64'sh7FFF_FFFF_FFFF_FFFF, 64'sh8000_0000_0000_0000};
    py_ints_t none;
    py_value block;
    py_ints_t many;
    py_ints_t got;
    py_ints_t fast;
    py_reals_t reals = '{0.0, -1.5, 2.25};
    py_strings_t strings = '{"a", "", "bc"};
    py_bytes_list_t blobs;
    py_bytes_t blob = '{8'h00, 8'h01};
    py_bytes_t empty;
    py_value v;
    py_value list;
    check_python(py_list_of_ints(ints), "[-3, 0, 5, 2**63 - 1, -2**63]", "list of ints");
    block = py_list_of_ints(ints);
    check_str(block.repr(), "[-3, 0, 5, 9223372036854775807, -9223372036854775808]",
              "a block of ints reads back in SV");
    check(block.as_ints() == ints, "as_ints of a block built in SV");
    check_python(py_list_of_ints(none), "[]", "an empty list of ints");
    check(fx.call_ints("negated", py_tuple(py_list_of_ints(none))).size() == 0,
          "call_ints of an empty list");
    check_python(py_list_of_reals(reals), "[0.0, -1.5, 2.25]", "list of reals");
    check_python(py_list_of_strings(strings), "['a', '', 'bc']", "list of strings");
    blobs.push_back(blob);
    blobs.push_back(empty);
    check_python(py_list_of_bytes(blobs), "[b'\\x00\\x01', b'']", "list of bytes");
    for (int i = 0; i < 10000; i++) many.push_back(i - 5000);
    // Ten thousand integers out and back in one request each way.
    v = fx.call_value("negated", py_tuple(py_list_of_ints(many)));
    got = v.as_ints();
    check(got.size() == 10000 && got[0] == 5000 && got[9999] == -4999, "10,000 integers round trip");
    // The same through call_ints, read without an object per element.
    fast = fx.call_ints("negated", py_tuple(py_list_of_ints(many)));
    check(fast == got, "call_ints reads the same 10,000 integers");
    fast = fx.call_ints("np_range", py_tuple(py_int(-2), py_int(2), py_str("int16")));
    check(fast.size() == 4 && fast[0] == -2 && fast[3] == 1, "call_ints of a numpy array");
    // Elements the fast reader does not take (2**100) are read the slow way.
    tavrik::set_report_errors(0);
    fast = fx.call_ints("evaluate", py_tuple(py_str("[3, 2**100]")));
    check(fast.size() == 2 && fast[0] == 3, "call_ints falls back to the element reader");
    check_str(tavrik::last_error(),
              "value 1267650600228229401496703205376 (PARAM_TYPE_OBJECT) is not an integer",
              "an element beyond 64 bits is named");
    tavrik::set_report_errors(1);
    // Builders beyond eight items.
    list = py_list();
    for (int i = 0; i < 20; i++) void'(list.add(py_int(i)));
    check_python(list, "list(range(20))", "twenty items added");
    check_python(py_tuple(py_int(1), py_int(2)), "(1, 2)", "py_tuple keeps its signature");
  endfunction

  function automatic void bad_values();
    pb_writer payload = new;
    py_value v;
    tavrik::set_report_errors(0);
    payload.string_field(2, "abc");
    v = fx.call("ident", py_tuple(py_raw(PARAM_TYPE_INT, payload)));
    check(v == null, "an INT carrying a string is refused");
    check_failure(STATUS_CODE_ERROR, "Payload of a PARAM_TYPE_INT parameter is not a valid IntParam.",
                  "INT carrying a string");
    v = fx.call("ident", py_tuple(py_object_param("float", payload.data)));
    check_failure(STATUS_CODE_ERROR, "Unsupported parameter type", "ObjectParam 'float'");
    tavrik::set_report_errors(1);
  endfunction

  // Every request buffer is consumed and every response buffer released,
  // blocks read a word at a time from theirs included: after all the
  // requests above, the library holds no message buffer.
  function automatic void no_buffer_left_behind();
    int unsigned left = 0;
    for (int unsigned id = 0; id < 100000; id++) left += is_buffer_exist_dpic(BUFFER_TYPE_CALL, id);
    check(left == 0, $sformatf("%0d message buffers left behind", left));
  endfunction

  initial begin
    tavrik::start();
    fx = tavrik::import_module("values_fixture");
    if (fx == null) begin
      $display("values_test: cannot import values_fixture: %s", tavrik::last_error());
      tavrik_test_exit(1);
    end
    wide_integers();
    integers_that_do_not_fit();
    bytes_values();
    by_value_results();
    numpy_values();
    queues_as_lists();
    bad_values();
    no_buffer_left_behind();
    tavrik::shutdown();
    $display("values_test: %0d passed, %0d failed", passed, failed);
    if (failed != 0) tavrik_test_exit(1);
    $finish;
  end
endmodule
