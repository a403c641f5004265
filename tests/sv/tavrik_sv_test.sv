// Tests of tavrik_pkg: its coding against the generated message classes
// (golden bytes), and every access type and value type against the real
// library. Runs from tests/sv/fixtures, whose modules the engine imports.
//
// Plusargs: +stop_only runs the run-ending-by-stop scenario alone;
// +fatal_only reports a failure through $fatal, which ends the run (checked by
// run_sv_test.sh --fatal); +final_check_only runs tavrik::final_check after a
// failure reported as a warning, which must let the run go on, and after one
// reported through $error under a raised error limit, which must end it
// (run_sv_test.sh --final-check).
// Expected on stdout (checked by run_sv_test.sh): exactly one failure reported
// through $error (the eval of 1/0 in errors_reported_by_default), so the run
// needs +verilator+error+limit+2, and the failures report_severities sends
// as $warning and $info.
module tavrik_sv_test;
  import tavrik_pkg::*;

  import "DPI-C" function void tavrik_test_exit(input int code);

  `include "sv_test_checks.svh"

  function automatic void check_int(longint got, longint want, string what);
    check(got == want, $sformatf("%s: got %0d, want %0d", what, got, want));
  endfunction

  // The last request failed with `status` and a text starting with `prefix`.
  function automatic void check_failed(int status, string prefix, string what);
    string e = tavrik::last_error();
    check_int(tavrik::last_status(), status, {what, ": status"});
    check(e.len() >= prefix.len() && e.substr(0, prefix.len() - 1) == prefix,
          $sformatf("%s: error \"%s\" does not start with \"%s\"", what, e, prefix));
  endfunction

  function automatic bit has_text(string s, string part);
    int i;
    for (i = 0; i + part.len() <= s.len(); i++) if (s.substr(i, i + part.len() - 1) == part) return 1;
    return 0;
  endfunction

  function automatic pb_writer from_hex(string h);
    pb_writer w = new;
    string pair;
    int i;
    for (i = 0; i + 1 < h.len(); i += 2) begin
      pair = h.substr(i, i + 1);
      w.data.push_back(pair.atohex());
    end
    return w;
  endfunction

  function automatic func_call_descriptor parse(pb_writer w, output bit ok);
    func_call_descriptor d = new;
    pb_reader r = pb_reader::over(w);
    r.get_descriptor(d);
    ok = r.ok();
    return d;
  endfunction

  function automatic string hex_of(func_call_descriptor d);
    pb_writer w = new;
    w.put_descriptor(d);
    return w.hex();
  endfunction

  function automatic string config_hex(env_configuration c);
    pb_writer w = new;
    w.put_config(c);
    return w.hex();
  endfunction

  // --------------------------------------------------------------------------
  // Coding, without the engine
  // --------------------------------------------------------------------------

  string golden[string];

  function automatic void load_golden();
`include "golden_requests.svh"
  endfunction

  // The twins of the cases of golden_gen.cpp.
  function automatic void golden_cases(output string built[string], output py_value nested_args,
                                       output py_value nested_kwargs);
    func_call_descriptor r;
    env_configuration c;
    py_chain ch;
    pb_writer raw = new;
    py_ints_t words;

    r = new;
    built["empty"] = hex_of(r);

    r = new(FUNC_CALL_TYPE_IMPORT);
    r.id = 1;
    r.set_attr_path(0, MODULE, "sv_fixture");
    built["import"] = hex_of(r);

    r = new(FUNC_CALL_TYPE_ATTR);
    r.id = 64'h1_0000_0001;
    r.attr_name = "describe";
    r.set_context(300);
    nested_args = py_tuple(py_int(-5), py_uint(64'hFFFF_FFFF_FFFF_FFFF), py_real(1.5), py_real(-0.0),
                           py_int(0), py_real(0.0), py_str("h\303\251llo"), py_str(""));
    void'(nested_args.add(py_bool(1)));
    void'(nested_args.add(py_bool(0)));
    void'(nested_args.add(py_none()));
    void'(nested_args.add(py_list(py_uint(0), py_tuple())));
    void'(nested_args.add(py_ref(7, LIST, "list")));
    nested_kwargs = py_dict(py_str("k"),
                            py_dict(py_tuple(py_int(1), py_str("a")),
                                    py_list(py_scalar(PARAM_TYPE_REAL, 64'h7FF8_0000_0000_0001))),
                            py_uint(3), py_none());
    r.args = nested_args;
    r.kwargs = nested_kwargs;
    built["call_nested"] = hex_of(r);

    ch = tavrik::chain(py_ref(2));
    void'(ch.attr("os_path").call("join", py_tuple(py_str("a"), py_str("b"))).call("upper", py_tuple()));
    r = ch.request();
    r.id = 9;
    built["chain"] = hex_of(r);

    ch = tavrik::module_chain("sv_fixture");
    void'(ch.call("add", py_tuple(py_int(2), py_int(3))));
    r = ch.request();
    r.id = 10;
    built["import_chain"] = hex_of(r);

    r = new(FUNC_CALL_TYPE_EXEC);
    r.id = 11;
    r.attr_name = "x = 1\ny = x + 1\n";
    r.kwargs = py_ref(3, DICT, "dict");
    r.locals = py_ref(3, DICT, "dict");
    built["exec_ns"] = hex_of(r);

    r = new(FUNC_CALL_TYPE_CREATE);
    r.id = 12;
    r.set_attr_path(0, DICT, "");
    r.args = py_dict(py_str("a"), py_uint(1));
    built["create_dict"] = hex_of(r);

    r = new(FUNC_CALL_TYPE_ATTR);
    r.id = 13;
    r.attr_name = "f";
    words.delete();
    for (int i = 0; i < 40; i++)
      words.push_back(i == 0 ? 64'h8000_0000_0000_0000 : i == 1 ? -1 : i * 64'h0102_0304_0506_0708);
    r.args = py_tuple(py_list_of_ints(words), py_int(1));
    words.delete();
    r.kwargs = py_dict(py_str("k"), py_list_of_ints(words));
    built["int64_blocks"] = hex_of(r);

    r = new(-1);
    raw.data.push_back(8'h01);
    raw.data.push_back(8'h02);
    r.args = py_seq(PARAM_TYPE_TUPLE_AUX, py_raw(PARAM_TYPE_ENUM, raw), py_raw(param_type_e'(99), from_hex("")));
    built["odd_numbers"] = hex_of(r);

    r = new;
    r.id = 42;
    r.attr_name = "sv_fixture";
    r.set_attr_path(5, MODULE, "sv_fixture");
    r.args = py_uint(7);
    r.set_status(STATUS_CODE_EXCEPTION, "ValueError: boom\n\nAt:\n  x.py(3): f\n");
    r.kwargs = py_ref(6, DICT, "dict");
    r.locals = py_ref(8, DICT, "dict");
    built["response"] = hex_of(r);

    c = new;
    c.test_module_name = "tb_top";
    c.main_function_name = "main";
    c.verbosity = tavrik::UVM_LOW;
    c.seed = 64'h1_0000_0003;
    c.init_cycle_num = 7;
    built["config"] = config_hex(c);

    c = new;
    c.verbosity = -1;
    built["config_negative"] = config_hex(c);
  endfunction

  function automatic void golden_bytes();
    string built[string];
    py_value nested_args;
    py_value nested_kwargs;
    func_call_descriptor d;
    bit ok;
    py_ints_t ints;
    string odd_block;
    py_value v;
    pb_writer w;
    pb_reader r;
    load_golden();
    golden_cases(built, nested_args, nested_kwargs);
    check_int(built.num(), golden.num(), "number of golden cases");
    foreach (golden[name]) begin
      check(built.exists(name) != 0, {"no SV twin for golden case ", name});
      if (built.exists(name) != 0) check_str(built[name], golden[name], {"bytes of ", name});
    end

    // Every descriptor case decodes and encodes back to the same bytes.
    foreach (golden[name]) begin
      if (name.len() >= 6 && name.substr(0, 5) == "config") continue;
      d = parse(from_hex(golden[name]), ok);
      check(ok, {"golden ", name, " decodes"});
      check_str(hex_of(d), golden[name], {"re-encoding of ", name});
    end

    d = parse(from_hex(golden["call_nested"]), ok);
    check(d.args.same(nested_args), {"decoded args ", d.args.repr()});
    check(d.kwargs.same(nested_kwargs), {"decoded kwargs ", d.kwargs.repr()});
    check_str(d.args.repr(),
              "(-5, 18446744073709551615, 1.5, -0, 0, 0, 'h\303\251llo', '', True, False, None, [0, ()], <list #7>)",
              "repr of decoded args");
    check_int(d.id, 64'h1_0000_0001, "decoded id");
    check_str(d.attr_name, "describe", "decoded attr_name (two-byte tag)");
    check_int(d.path_id, 300, "decoded attr_path.id");

    d = parse(from_hex(golden["chain"]), ok);
    check(d.child != null && d.child.child != null && d.child.child.child == null, "chain has three steps");
    if (d.child != null && d.child.child != null) begin
      check_str(d.child.attr_name, "join", "second step");
      check_int(d.child.access_type, FUNC_CALL_TYPE_ATTR, "second step access type");
      check_str(d.child.child.attr_name, "upper", "third step");
      check(d.child.child.args != null && d.child.child.args.size() == 0, "third step has an empty tuple");
    end

    d = parse(from_hex(golden["int64_blocks"]), ok);
    ints = d.args.item(0).as_ints();
    check(ints.size() == 40 && ints[0] == 64'h8000_0000_0000_0000 && ints[1] == -1 &&
          ints[39] == 39 * 64'h0102_0304_0506_0708, "decoded block of 40 integers");
    check_int(d.kwargs.val(0).as_ints().size(), 0, "decoded empty block");
    // A block whose length is not in fewest bytes is kept as its bytes, and
    // still reads as integers.
    odd_block = "121712880001000000000000001a0a696e7436345f6c6973741801";
    r = pb_reader::over(from_hex(odd_block));
    v = r.get_value();
    w = new;
    w.put_value(v);
    check_str(w.hex(), odd_block, "an odd block re-encodes byte for byte");
    ints = v.as_ints();
    check(ints.size() == 1 && ints[0] == 1, "an odd block reads as integers");

    d = parse(from_hex(golden["odd_numbers"]), ok);
    check_int(d.access_type, -1, "a ten-byte negative access type decodes to -1");
    check_int(d.args.size(), 2, "raw parameters survive");
    if (d.args.size() == 2) begin
      check_int(d.args.item(0).kind, PARAM_TYPE_ENUM, "raw parameter kind");
      check_int(d.args.item(1).kind, 99, "unknown parameter number");
    end

    d = parse(from_hex(golden["response"]), ok);
    check(d.succeeded() == 0 && d.has_status, "response status present");
    check_int(d.status_code, STATUS_CODE_EXCEPTION, "response status code");
    check_str(d.error_message, "ValueError: boom\n\nAt:\n  x.py(3): f\n", "response error text");
    check(d.args.same(py_uint(7)), "response result");
    check(d.kwargs.is_object() && d.kwargs.id == 6 && d.kwargs.core_type == DICT && d.kwargs.text == "dict",
          "response globals reference");
    check_int(d.locals.id, 8, "response locals reference");
    check(d.path_id == 5 && d.path_type == MODULE && d.path == "sv_fixture", "response attr_path");
  endfunction

  function automatic void wire_format();
    pb_writer w;
    func_call_descriptor d;
    bit ok;
    string bad[$];
    string why[$];
    string full;
    int i;
    // Varints at the group boundaries.
    longint unsigned values[$] = '{0, 1, 127, 128, 300, 64'hFFFF_FFFF_FFFF_FFFF};
    string hexes[$] = '{"00", "01", "7f", "8001", "ac02", "ffffffffffffffffff01"};
    for (i = 0; i < values.size(); i++) begin
      w = new;
      w.put_varint(values[i]);
      check_str(w.hex(), hexes[i], $sformatf("varint %0d", values[i]));
    end

    // Malformed input is refused, never half-read.
    full = golden["call_nested"];
    bad = '{full.substr(0, full.len() - 3),     // last byte cut
            "08ffffffffffffffffffff01",          // varint of eleven bytes
            "120500",                            // length past the end
            "0f00",                              // wire type 7
            "0001"};                             // field number 0
    why = '{"truncated", "over-long varint", "length past end", "bad wire type", "field 0"};
    for (i = 0; i < bad.size(); i++) begin
      d = parse(from_hex(bad[i]), ok);
      check(!ok, {"malformed input is refused: ", why[i]});
    end

    // Unknown fields of every wire type are skipped.
    d = parse(from_hex({"3005", "3d01020304", "49", "0102030405060708", "e2120100", "082a"}), ok);
    check(ok && d.id == 42, "unknown fields skipped");
  endfunction

  // --------------------------------------------------------------------------
  // Against the engine
  // --------------------------------------------------------------------------

  py_value fixture;

  function automatic void before_start();
    py_value v;
    longint unsigned count_before;
    tavrik::set_report_errors(0);
    v = tavrik::eval("1");
    check(v == null, "no request before the start");
    check_failed(TAVRIK_NO_ANSWER, "the engine has not been started", "request before the start");
    tavrik::set_report_errors(1);
    count_before = tavrik::failures();
    tavrik::configure(tavrik::UVM_NONE, "tavrik_sv_test", "main", 1, 0);
    check_int(tavrik::failures(), count_before, "configuration accepted");
  endfunction

  function automatic void imports_and_attributes();
    py_value again;
    py_value v;
    py_value f;
    py_value d;
    py_chain c;
    fixture = tavrik::import_module("sv_fixture");
    check(fixture != null && fixture.is_object(), "import sv_fixture");
    again = tavrik::import_module("sv_fixture");
    check(again != null && again.id == fixture.id, "a second import answers the same id");

    v = fixture.get_attr("data_attr");
    check(v.same(py_int(17)), {"data attribute read: ", v.repr()});
    v = fixture.call("add", py_tuple(py_int(2), py_int(3)));
    check(v.same(py_int(5)), {"positional call: ", v.repr()});
    v = fixture.call_kw("describe", py_tuple(py_int(1)), py_dict(py_str("opt"), py_str("yes")));
    check_str(v.as_string(), "((1,), {'opt': 'yes'})", "call with keyword arguments");
    v = fixture.call_kw("describe", py_tuple(), py_dict(py_str("a"), py_none(), py_str("b"), py_bool(0)));
    check_str(v.as_string(), "((), {'a': None, 'b': False})", "keyword arguments only");
    v = fixture.call("bump", py_tuple());
    v = fixture.call("bump", py_tuple());
    check(v.same(py_int(2)), "each call runs the function");

    f = fixture.get_attr("add");
    check(f.is_object() && f.core_type == FUNC && f.text == "function", "a function comes back as a FUNC reference");
    v = f.call("", py_tuple(py_int(20), py_int(22)));
    check(v.same(py_int(42)), "calling a referenced function itself");
    d = fixture.call("Doubler", py_tuple());
    check(d.core_type == FUNC && d.text == "Doubler", "a callable instance is classed FUNC");
    v = d.call("", py_tuple(py_int(21)));
    check(v.same(py_int(42)), "calling a callable instance");

    c = tavrik::chain(fixture);
    void'(c.attr("os_path").call("join", py_tuple(py_str("a"), py_str("b"))).call("upper", py_tuple()));
    v = c.run();
    check_str(v.as_string(), "A/B", "three-step chain in one request");
    c = tavrik::module_chain("sv_fixture");
    void'(c.call("add", py_tuple(py_str("x"), py_str("y"))));
    v = c.run();
    check_str(v.as_string(), "xy", "import with a call as its child");

    tavrik::set_report_errors(0);
    v = fixture.get_attr("no_such_attribute");
    check(v == null, "a missing attribute answers null");
    check_failed(STATUS_CODE_EXCEPTION, "AttributeError", "missing attribute");
    v = tavrik::import_module("no_such_module_here");
    check(v == null, "a missing module answers null");
    check_failed(STATUS_CODE_EXCEPTION, "ModuleNotFoundError", "missing module");
    tavrik::set_report_errors(1);
  endfunction

  // Values sent inline arrive as Python sees them, and results come back by
  // value or as classified references.
  function automatic void values_both_ways();
    py_value args;
    py_value v;
    py_value sent[$];
    string want_repr[$];
    param_type_e want_kind[$];
    string got;
    int i;

    args = py_tuple(py_int(-5), py_uint(64'hFFFF_FFFF_FFFF_FFFF), py_real(1.5), py_str("h\303\251llo"),
                    py_bool(1), py_bool(0), py_none(), py_list(py_uint(0), py_tuple()));
    void'(args.add(py_dict(py_str("k"), py_dict(py_tuple(py_int(1), py_str("a")), py_list(py_real(-0.25))),
                           py_uint(3), py_none())));
    void'(args.add(py_seq(PARAM_TYPE_TUPLE_AUX, py_str("aux"))));
    v = fixture.call_kw("describe", args, py_dict(py_str("opt"), py_str("yes")));
    check_str(v.as_string(),
              {"((-5, 18446744073709551615, 1.5, 'h\303\251llo', True, False, None, [0, ()], ",
               "{'k': {(1, 'a'): [-0.25]}, 3: None}, ('aux',)), {'opt': 'yes'})"},
              "nested inline arguments as Python receives them");

    // ident(x) answers x: by value for basic types, the engine's integer rule.
    sent = '{py_int(-1), py_int(5), py_int(0), py_uint(64'h7FFF_FFFF_FFFF_FFFF), py_int(64'h8000_0000_0000_0000),
             py_real(-0.0), py_real(2.5), py_str(""), py_str("text"), py_bool(1), py_bool(0), py_none()};
    want_kind = '{PARAM_TYPE_INT, PARAM_TYPE_UINT, PARAM_TYPE_UINT, PARAM_TYPE_UINT, PARAM_TYPE_INT,
                  PARAM_TYPE_REAL, PARAM_TYPE_REAL, PARAM_TYPE_STRING, PARAM_TYPE_STRING, PARAM_TYPE_BOOL,
                  PARAM_TYPE_BOOL, PARAM_TYPE_NONE};
    for (i = 0; i < sent.size(); i++) begin
      v = fixture.call("ident", py_tuple(sent[i]));
      got = "nothing";
      if (v != null) got = v.repr();
      check(v != null && v.kind == want_kind[i] && v.same(sent[i]),
            $sformatf("ident(%s) came back as %s", sent[i].repr(), got));
    end
    v = fixture.call("ident", py_tuple(py_real(-0.0)));
    check_int(v.bits, 64'h8000_0000_0000_0000, "-0.0 keeps its sign bit");
    check(v.as_real() == 0.0, "as_real of -0.0");
    v = fixture.call("ident", py_tuple(py_int(-7)));
    check_int(v.as_int(), -7, "as_int");

    // Containers and other objects come back as references.
    sent = '{py_list(py_int(1)), py_tuple(py_int(1)), py_dict(), fixture, py_none()};
    want_repr = '{"list", "tuple", "dict", "module", ""};
    for (i = 0; i < 4; i++) begin
      v = fixture.call("ident", py_tuple(sent[i]));
      check(v.is_object() && v.text == want_repr[i], $sformatf("ident(%s) is a %s reference", sent[i].repr(),
                                                               want_repr[i]));
    end
    v = fixture.call("ident", py_tuple(py_list(py_int(1))));
    check_int(v.core_type, LIST, "list classification");
    v = fixture.call("Plain", py_tuple());
    check(v.core_type == OBJ && v.text == "Plain", "an instance is an OBJ named after its class");
    v = fixture.get_attr("Plain");
    check(v.core_type == FUNC && v.text == "type", "a class is callable: FUNC of type 'type'");

    // 2**64-1 comes back as it went, a UINT (wider integers: values_test.sv).
    v = fixture.call("ident", py_tuple(py_uint(64'hFFFF_FFFF_FFFF_FFFF)));
    check(v != null && v.kind == PARAM_TYPE_UINT && v.as_uint() == 64'hFFFF_FFFF_FFFF_FFFF,
          "an integer up to 2**64-1 is answered as a UINT");
  endfunction

  function automatic void code_requests();
    py_value v;
    py_value ns;
    py_value g;
    py_value none;
    py_code_result c;

    tavrik::exec("sv_x = 41");
    check_int(tavrik::last_status(), STATUS_CODE_SUCCESS, "exec");
    v = tavrik::eval("sv_x + 1");
    check(v.same(py_int(42)), "exec and eval share __main__ by default");

    ns = tavrik::create_dict(py_dict(py_str("base"), py_int(10)));
    tavrik::exec_in("y = base * 2", ns, ns);
    v = tavrik::eval_in("y + 1", ns, ns);
    check(v.same(py_int(21)), "exec and eval in a namespace of our own");
    v = tavrik::eval("'y' in globals()");
    check(v.same(py_bool(0)), "__main__ untouched by code run in another namespace");
    tavrik::exec_in("z = 5", ns, none);
    check(ns.contains(py_str("z")), "with globals only, the locals are the globals");
    v = tavrik::eval_in("(base, w)", ns, py_dict(py_str("w"), py_str("local")));
    check(v.is_object() && v.core_type == TUPLE, "eval answers a tuple reference");
    v = fixture.call("describe", py_tuple(v));
    check_str(v.as_string(), "(((10, 'local'),), {})", "inline locals");

    tavrik::eval_file("sv_script.py");
    check_int(tavrik::last_status(), STATUS_CODE_SUCCESS, "eval_file");
    v = tavrik::eval("script_value");
    check(v.same(py_int(42)), "eval_file ran in __main__");

    // The raw request: value and two namespace references, ours to release.
    c = tavrik::run_code(FUNC_CALL_TYPE_EVAL, "1 + 1", none, none);
    check(c.ok && c.value.same(py_int(2)), "raw eval value");
    check(c.global_ns.is_object() && c.global_ns.core_type == DICT, "raw eval answers its globals");
    check(c.local_ns.is_object() && c.local_ns.core_type == DICT && c.local_ns.id != c.global_ns.id,
          "raw eval answers its locals");
    check(c.global_ns.free() && c.local_ns.free(), "namespace references released");

    g = tavrik::globals();
    check(g.core_type == DICT && g.contains(py_str("sv_x")), "globals() is __main__'s dict");
    check(g.free(), "globals reference released");

    tavrik::set_report_errors(0);
    tavrik::eval_file("no_such_script.py");
    check_failed(STATUS_CODE_ERROR, "File \"no_such_script.py\" could not be opened!", "missing script");
    tavrik::exec("def broken(:");
    check_failed(STATUS_CODE_EXCEPTION, "SyntaxError", "syntax error");
    tavrik::set_report_errors(1);
  endfunction

  function automatic void container_requests();
    py_value l;
    py_value t;
    py_value d;
    py_value a;
    py_value b;
    py_value v;
    bit ok;

    // One side-effecting request per statement: Verilator does not keep the
    // order of function calls within one expression.
    l = tavrik::create_list(py_tuple(py_int(1), py_int(2), py_int(3)));
    check(l.core_type == LIST && l.len() == 3, "create list");
    ok = l.append(py_str("x"));
    check(ok && l.len() == 4, "append");
    check(l.get(py_int(-1)).same(py_str("x")), "get -1 answers the last element");
    ok = l.set(py_int(0), py_int(10));
    check(ok && l.get(py_int(0)).same(py_int(10)), "set an index");
    ok = l.insert(0, py_str("first"));
    check(ok && l.get(py_int(0)).same(py_str("first")), "insert at 0");
    ok = l.insert(1000, py_none());
    check(ok && l.get(py_int(-1)).is_none_value(), "insert past the end appends");
    check(l.contains(py_int(2)) && !l.contains(py_int(99)), "contains tests elements");
    tavrik::set_report_errors(0);
    ok = l.insert(-1, py_int(0));
    check(!ok, "insert at -1 is refused");
    check_int(tavrik::last_status(), STATUS_CODE_ERROR, "insert at -1 status");
    check_int(l.len(), 6, "a refused insert leaves the list alone");
    v = l.get(py_int(100));
    check_failed(STATUS_CODE_EXCEPTION, "IndexError", "get out of range");
    tavrik::set_report_errors(1);
    ok = l.clear();
    check(ok && l.len() == 0, "clear");

    t = tavrik::create_tuple(py_tuple(py_int(1), py_list(py_int(2))));
    check(t.core_type == TUPLE && t.len() == 2, "create tuple");
    a = t.get(py_int(1));
    b = t.get(py_int(1));
    check(a.core_type == LIST && a.id != b.id, "each get of a list element registers a fresh id");
    check(a.is_same(b), "both ids name one object");

    d = tavrik::create_dict(py_dict(py_str("a"), py_int(1)));
    check(d.core_type == DICT && d.len() == 1, "create dict");
    ok = d.set(py_str("b"), py_tuple(py_int(2)));
    check(ok && d.len() == 2, "set a new key");
    check(d.get(py_str("b")).core_type == TUPLE, "get answers a reference for a tuple value");
    check(d.contains(py_str("a")) && !d.contains(py_int(1)), "contains tests keys");
    ok = d.clear();
    check(ok && d.len() == 0, "clear a dict");

    tavrik::set_report_errors(0);
    v = tavrik::create(OBJ, py_tuple());
    check_failed(STATUS_CODE_ERROR, "Unsupported object type for create request.", "create OBJ");
    ok = d.insert(0, py_int(1));
    check(!ok, "insert into a dict is refused");
    check_failed(STATUS_CODE_ERROR, $sformatf("Context with id %0d is not a list.", d.id), "insert into dict");
    tavrik::set_report_errors(1);
  endfunction

  function automatic void inspection_requests();
    py_value l1;
    py_value l2;
    py_value f;
    py_value p;
    py_value v;
    l1 = tavrik::create_list(py_tuple(py_int(1), py_int(2), py_int(3)));
    l2 = tavrik::create_list(py_tuple(py_int(1), py_int(2), py_int(3)));
    check(l1.is_same(l1) && !l1.is_same(l2), "is: identity, not equality");
    check(l1.equals(l2) && l1.equals(py_list(py_int(1), py_int(2), py_int(3))), "equal lists");
    check(!l1.equals(py_int(1)), "a list is not equal to its first element");
    check(!l1.is_none(), "a list is not None");
    check_int(l1.ref_count(), 2, "reference count: the registry's and the request's");

    f = fixture.get_attr("describe");
    check_str(f.doc(), "Return the repr of the arguments as received.", "doc of a function");
    p = fixture.call("Plain", py_tuple());
    check_str(p.doc(), "None", "doc of an object without one");

    // print writes through sys.stdout; catch it there.
    tavrik::exec({"import io, sys\n_sv_saved = sys.stdout\n_sv_out = io.StringIO()\n",
                  "sys.stdout = _sv_out\n"});
    tavrik::print(py_tuple(py_str("a"), py_int(1), py_list(py_int(2)), l1));
    check_int(tavrik::last_status(), STATUS_CODE_SUCCESS, "print");
    tavrik::exec("sys.stdout = _sv_saved");
    v = tavrik::eval("_sv_out.getvalue()");
    check_str(v.as_string(), "a 1 [2] [1, 2, 3]\n", "print output");
  endfunction

  // One line per request of a mixed set: the answer's repr, status and
  // text. Each road must write the same lines.
  function automatic string shown(py_value v);
    if (v == null) return $sformatf("null %0d %s", tavrik::last_status(), tavrik::last_error());
    return v.repr();
  endfunction

  function automatic string road_transcript();
    py_value v;
    py_value l;
    py_bytes_t b;
    py_ints_t q;
    longint unsigned n;
    string s = "";
    py_scope sc = tavrik::open_scope("road_transcript");
    b.push_back(8'h00);
    b.push_back(8'h41);
    q.push_back(5);
    q.push_back(-6);
    tavrik::set_report_errors(0);
    v = fixture.call("add", py_tuple(py_int(-2), py_uint(64'hFFFF_FFFF_FFFF_FFF0)));
    s = {s, shown(v), "\n"};
    v = fixture.call_kw("describe", py_tuple(py_str("a"), py_bool(1), py_none(), py_real(-0.0)),
                        py_dict(py_str("k"), py_list(py_int(1), py_tuple(), py_dict())));
    s = {s, shown(v), "\n"};
    v = fixture.call("ident", py_tuple(py_wide(129'h1_0000_0000_0000_0000, 129)));
    s = {s, shown(v), "\n"};
    v = fixture.call("describe", py_tuple(py_bytes(b)));
    s = {s, shown(v), "\n"};
    l = fixture.call("make_list", py_tuple(py_int(3)));
    v = l.value();
    // A reference's id differs between the runs of the transcript: its
    // class and type name do not.
    s = {s, $sformatf("%s %s %s\n", l.core_type.name(), l.text, shown(v))};
    v = fixture.call("describe", py_tuple(l, py_list_of_ints(q)));
    s = {s, shown(v), "\n"};
    v = fixture.get_attr("data_attr");
    s = {s, shown(v), "\n"};
    v = fixture.get_attr("no_such_attribute");
    s = {s, shown(v), "\n"};
    v = fixture.call("fail_deep", py_tuple(py_str("road")));
    s = {s, shown(v), "\n"};
    l = tavrik::eval("[1, 'two', 3.5, None]");
    v = l.value();
    s = {s, shown(v), "\n"};
    v = py_ref(987656);
    n = v.len();
    s = {s, $sformatf("%0d %0d %s\n", n, tavrik::last_status(), tavrik::last_error())};
    tavrik::close_scope(sc);
    tavrik::set_report_errors(1);
    return s;
  endfunction

  // The same requests on both roads give the same answers, statuses and
  // texts; an unknown road is refused and the one in use kept.
  function automatic void both_roads();
    string first_road = tavrik::current_wire();
    string on_fields;
    string on_bytes;
    tavrik::set_wire("fields");
    check_str(tavrik::current_wire(), "fields", "the field road chosen");
    on_fields = road_transcript();
    tavrik::set_wire("bytes");
    check_str(tavrik::current_wire(), "bytes", "the byte road chosen");
    on_bytes = road_transcript();
    check_str(on_fields, on_bytes, "both roads answer alike");
    check(has_text(on_fields, "ValueError: road"), {"the transcript holds the failures: ", on_fields});
    tavrik::set_report_errors(0);
    tavrik::set_wire("pigeon");
    check_str(tavrik::last_error(), "unknown wire 'pigeon': \"fields\" or \"bytes\"", "an unknown road");
    check_str(tavrik::current_wire(), "bytes", "an unknown road changes nothing");
    tavrik::set_report_errors(1);
    tavrik::set_wire(first_road);
  endfunction

  function automatic void errors();
    py_value v;
    func_call_descriptor r;
    func_call_descriptor response;
    longint unsigned count_before;
    string e;

    tavrik::set_report_errors(0);
    count_before = tavrik::failures();
    v = fixture.call("fail_deep", py_tuple(py_str("boom")));
    e = tavrik::last_error();
    check(v == null, "a raising call answers null");
    check_failed(STATUS_CODE_EXCEPTION, "ValueError: boom", "Python exception");
    check(has_text(e, "At:") && has_text(e, "sv_fixture.py") && has_text(e, "inner"),
          {"the error text carries the traceback: ", e});
    check_int(tavrik::failures(), count_before + 1, "failures are counted");

    v = py_ref(987654);
    check_int(v.len(), 0, "len of an unknown id");
    check_int(tavrik::last_status(), STATUS_CODE_ERROR, "unknown id status");
    check_str(tavrik::last_error(), "Context with id 987654 does not exist.", "unknown id text");

    r = new(FUNC_CALL_TYPE_FUNC);
    response = tavrik::send(r);
    check_int(response.status_code, STATUS_CODE_ERROR, "FUNC status");
    check_str(response.error_message, "'FUNC_CALL_TYPE_FUNC' unsupported.", "FUNC text");
    r = new(1000);
    response = tavrik::send(r);
    check_str(response.error_message, "'UNKNOWN' unsupported.", "access type 1000");

    v = fixture.call("describe", py_tuple(py_raw(PARAM_TYPE_ENUM, from_hex(""))));
    check_failed(STATUS_CODE_ERROR, "Unsupported parameter type", "parameter type ENUM");
    v = fixture.call("describe", py_tuple(py_ref(987655)));
    check_failed(STATUS_CODE_ERROR, "Python Core object with id 987655 does not exist.", "unknown reference");

    // Misuse caught by the package itself: nothing is sent.
    v = py_int(3);
    check_int(v.len(), 0, "len of a value that is no reference");
    check_failed(TAVRIK_NO_ANSWER, "3 is not an object reference", "request on a non-reference");
    v = py_str("s");
    check_int(v.as_int(), 0, "as_int of a string");
    check_failed(TAVRIK_NO_ANSWER, "value 's' (PARAM_TYPE_STRING) is not an integer", "wrong accessor");
    tavrik::set_report_errors(1);

    // Each request gets the next request id.
    r = new(FUNC_CALL_TYPE_IS_NONE);
    r.set_context(fixture.id);
    response = tavrik::send(r);
    count_before = response.id;
    response = tavrik::send(r);
    check_int(response.id, count_before + 1, "the next request has the next id");
  endfunction

  // The one failure of the run left to the default reporting: run_sv_test.sh
  // expects its $error line.
  function automatic void errors_reported_by_default();
    py_value v;
    check(tavrik::reports_errors(), "errors are reported by default");
    v = tavrik::eval("1/0");
    check(v == null, "the reported failure answers null");
    check_failed(STATUS_CODE_EXCEPTION, "ZeroDivisionError", "reported failure");
  endfunction

  // Each severity reports a failure naming it (run_sv_test.sh checks how each
  // one reached the output; the silent one must not); the failure is kept
  // and counted whatever the severity.
  function automatic void report_severities();
    tavrik::report_severity_e severities[3] = '{tavrik::REPORT_WARNING, tavrik::REPORT_INFO,
                                                 tavrik::REPORT_SILENT};
    string names[3] = '{"severity_warning", "severity_info", "severity_silent"};
    py_value v;
    longint unsigned count_before;
    int i;

    check(tavrik::report_severity() == tavrik::REPORT_ERROR, "failures are errors by default");
    tavrik::set_report_errors(0);
    check(tavrik::report_severity() == tavrik::REPORT_SILENT && !tavrik::reports_errors(),
          "set_report_errors(0) silences");
    tavrik::set_report_errors(1);
    check(tavrik::report_severity() == tavrik::REPORT_ERROR && tavrik::reports_errors(),
          "set_report_errors(1) reports errors");

    for (i = 0; i < 3; i++) begin
      count_before = tavrik::failures();
      tavrik::set_report_severity(severities[i]);
      check(tavrik::reports_errors() == (severities[i] != tavrik::REPORT_SILENT),
            {"reports_errors under ", names[i]});
      v = tavrik::eval(names[i]);
      check(v == null, {names[i], ": the failure answers null"});
      check_failed(STATUS_CODE_EXCEPTION, {"NameError: name '", names[i], "' is not defined"}, names[i]);
      check_int(tavrik::failures(), count_before + 1, {names[i], ": counted"});
    end
    // A failure of the package itself follows the same choice.
    tavrik::set_report_severity(tavrik::REPORT_WARNING);
    v = py_str("severity_package");
    check_int(v.as_int(), 0, "package failure under REPORT_WARNING");
    tavrik::set_report_errors(1);
  endfunction

  function automatic void scopes();
    py_scope outer;
    py_scope inner;
    py_value a;
    py_value b;
    py_value kept;
    py_value x;
    py_value y;
    py_value m;
    bit freed;
    longint unsigned count_before;

    outer = tavrik::open_scope("outer");
    a = tavrik::create_list(py_tuple(py_int(1)));
    b = fixture.call("make_list", py_tuple(py_int(3)));
    kept = tavrik::create_list(py_tuple());
    m = tavrik::import_module("os");
    check_int(outer.size(), 3, "references are recorded, modules are not");
    outer.keep(kept);
    check(!outer.holds(kept.id), "keep takes a reference out of the scope");
    freed = a.free();
    check(freed && !outer.holds(a.id), "free forgets a recorded reference");
    check(tavrik::current_scope() == outer, "innermost open scope");

    inner = tavrik::open_scope("inner");
    x = tavrik::create_list(py_tuple());
    y = tavrik::create_list(py_tuple());
    check(inner.holds(x.id) && !outer.holds(x.id), "the innermost scope records");
    inner.keep(y);
    check(outer.holds(y.id), "keep hands a reference to the enclosing scope");

    count_before = tavrik::failures();
    tavrik::close_scope(outer);
    check_int(tavrik::failures(), count_before, "closing releases without failures");
    check(tavrik::current_scope() == null, "closing the outer scope closes the inner one");
    tavrik::set_report_errors(0);
    check_int(b.len(), 0, "released reference");
    check_str(tavrik::last_error(), $sformatf("Context with id %0d does not exist.", b.id), "b released");
    check_int(x.len(), 0, "inner reference released");
    check_int(tavrik::last_status(), STATUS_CODE_ERROR, "x released");
    check_int(y.len(), 0, "kept-to-outer reference released");
    check_int(tavrik::last_status(), STATUS_CODE_ERROR, "y released");
    tavrik::set_report_errors(1);
    check_int(kept.len(), 0, "a kept reference survives");
    check_int(tavrik::last_status(), STATUS_CODE_SUCCESS, "kept reference alive");
    check(kept.free(), "and is released by its owner");
    check(m.get_attr("sep").same(py_str("/")), "modules survive scopes");
  endfunction

  // Run 1 leaves a reference behind, in a scope left open, for
  // references_across_runs.
  py_scope run1_scope;
  py_value run1_list;

  function automatic void leave_references_behind();
    run1_scope = tavrik::open_scope("run 1");
    run1_list = tavrik::create_list(py_tuple(py_int(1), py_int(2)));
    check(run1_scope.holds(run1_list.id), "the run-1 list is in the run-1 scope");
    check_int(tavrik::engine_run(), 1, "first engine run");
  endfunction

  // After a restart the registry starts again at id 0: requests naming a
  // reference of run 1 are refused before anything is sent, so that the
  // run-2 object that now has the same id is left alone.
  function automatic void references_across_runs();
    py_scope run2_scope;
    py_value same;
    py_value m;
    py_value v;
    py_chain c;
    longint unsigned count_before;
    string stale_list = $sformatf("<list #%0d> belongs to engine run 1, which has ended (the latest run is 2)",
                                  run1_list.id);
    int i;

    tavrik::start();
    check(tavrik::is_running(), "running again after a restart");
    check_int(tavrik::engine_run(), 2, "second engine run");
    check(tavrik::is_stale(run1_list) && tavrik::is_stale(fixture), "run-1 references are stale");

    // Closing a scope of run 1 sends no release of its ids into run 2 (one
    // would fail: run 2's registry has no such id yet).
    count_before = tavrik::failures();
    tavrik::close_scope(run1_scope);
    check_int(tavrik::failures(), count_before, "a run-1 scope closes without a request");

    run2_scope = tavrik::open_scope("run 2");
    for (i = 0; i <= run1_list.id; i++) begin
      same = tavrik::create_list(py_tuple(py_str("run 2")));
      if (same.id == run1_list.id) break;
    end
    check_int(same.id, run1_list.id, "run 2 hands out the id of the run-1 list again");
    check(!tavrik::is_stale(same), "a run-2 reference is not stale");
    run2_scope.keep(same);
    tavrik::close_scope(run2_scope);

    tavrik::set_report_errors(0);
    count_before = tavrik::failures();
    check_int(run1_list.len(), 0, "len of a run-1 reference");
    check_failed(TAVRIK_NO_ANSWER, stale_list, "request on a run-1 reference");
    check(!run1_list.append(py_int(3)), "append to a run-1 reference is refused");
    check_str(tavrik::last_error(), stale_list, "append to a run-1 reference");
    check(!run1_list.free(), "free of a run-1 reference is refused");
    check_str(tavrik::last_error(), stale_list, "free of a run-1 reference");
    c = tavrik::chain(run1_list);
    c = c.call("__len__", py_tuple());
    v = c.run();
    check(v == null, "a chain from a run-1 reference is refused");
    check_str(tavrik::last_error(), stale_list, "chain from a run-1 reference");
    v = fixture.call("add", py_tuple(py_int(1), py_int(1)));
    check_failed(TAVRIK_NO_ANSWER,
                 $sformatf("<module #%0d> belongs to engine run 1, which has ended", fixture.id),
                 "call on a run-1 module");
    m = tavrik::import_module("sv_fixture");
    v = m.call("ident", py_tuple(py_list(py_int(0), run1_list)));
    check(v == null, "a run-1 reference inside the arguments is refused");
    check_str(tavrik::last_error(), stale_list, "run-1 reference as an argument");
    check_int(tavrik::failures(), count_before + 6, "refusals are counted as failures");
    tavrik::set_report_errors(1);

    check_int(same.len(), 1, "the run-2 list with that id was neither appended to nor freed");
    v = m.call("add", py_tuple(py_int(2), py_int(3)));
    check(v != null && v.same(py_int(5)), "a module imported in run 2 serves");
    v = py_ref(same.id, LIST);
    check_int(v.len(), 1, "a reference built by py_ref is not checked");
    check(same.free(), "a run-2 reference is freed");
    tavrik::shutdown();
    check_int(tavrik::last_status(), STATUS_CODE_SUCCESS, "shutdown of run 2");
  endfunction

  function automatic void end_of_run();
    py_value v;
    tavrik::shutdown();
    check_int(tavrik::last_status(), STATUS_CODE_SUCCESS, "shutdown");
    check(tavrik::is_completed(), "completed after shutdown");
    tavrik::set_report_errors(0);
    v = tavrik::eval("1");
    check(v == null, "no request after the end");
    check_failed(TAVRIK_NO_ANSWER, "the engine has ended", "request after shutdown");
    tavrik::set_report_errors(1);
  endfunction

  function automatic void stop_scenario();
    py_value m;
    py_value v;
    tavrik::start();
    m = tavrik::import_module("sv_fixture");
    check(m.call("add", py_tuple(py_int(1), py_int(1))).same(py_int(2)), "request before stop");
    tavrik::stop();
    check(!tavrik::is_running(), "not running after stop");
    check(tavrik::is_completed(), "completed after stop");
    tavrik::set_report_errors(0);
    v = tavrik::eval("1");
    check_failed(TAVRIK_NO_ANSWER, "the engine has ended", "request after stop");
  endfunction

  // Ends the process through $fatal: finish_run is never reached.
  function automatic void fatal_scenario();
    py_value v;
    tavrik::start();
    tavrik::set_report_severity(tavrik::REPORT_FATAL);
    v = tavrik::eval("severity_fatal");
    $display("tavrik_sv_test: still running after the fatal failure");
  endfunction

  // Ends the process through final_check: finish_run is never reached.
  function automatic void final_check_scenario();
    py_value v;
    tavrik::start();
    tavrik::set_report_severity(tavrik::REPORT_WARNING);
    v = tavrik::eval("final_check_warning");
    check_int(tavrik::error_reports(), 0, "a failure reported as a warning is no error report");
    tavrik::final_check();
    $display("tavrik_sv_test: final_check let a run without errors go on");
    tavrik::set_report_severity(tavrik::REPORT_ERROR);
    v = tavrik::eval("final_check_error");
    check_int(tavrik::error_reports(), 1, "a failure reported through $error is counted");
    tavrik::shutdown();
    tavrik::final_check();
    $display("tavrik_sv_test: still running after final_check");
  endfunction

  function automatic void finish_run();
    $display("tavrik_sv_test: %0d passed, %0d failed", passed, failed);
    if (failed != 0) tavrik_test_exit(1);
  endfunction

  initial begin
    if ($test$plusargs("stop_only")) begin
      stop_scenario();
    end else if ($test$plusargs("fatal_only")) begin
      fatal_scenario();
    end else if ($test$plusargs("final_check_only")) begin
      final_check_scenario();
    end else begin
      golden_bytes();
      wire_format();
      before_start();
      tavrik::start();
      check(tavrik::is_running(), "running");
      imports_and_attributes();
      values_both_ways();
      code_requests();
      container_requests();
      inspection_requests();
      errors();
      both_roads();
      errors_reported_by_default();
      report_severities();
      scopes();
      leave_references_behind();
      end_of_run();
      references_across_runs();
    end
    finish_run();
    $finish;
  end
endmodule
