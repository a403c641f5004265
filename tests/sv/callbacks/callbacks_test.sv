// Python calling SystemVerilog through tavrik_pkg under Verilator: function
// callbacks (nested, many per request, failures both ways, unknown names)
// and coroutine tasks (concurrent under fork, finishing out of order,
// failures, a stop while one is pending).
module callbacks_test;
  import tavrik_pkg::*;
  import "DPI-C" function void tavrik_test_exit(int code);

  int errors;

  function automatic void check(bit condition, string what);
    if (!condition) begin
      errors++;
      $display("FAIL: %s", what);
    end
  endfunction

  function automatic bit contains(string text, string part);
    for (int i = 0; i + part.len() <= text.len(); i++)
      if (text.substr(i, i + part.len() - 1) == part) return 1;
    return 0;
  endfunction

  class bus_memory;
    longint words[longint];
  endclass

  class read_reg_fn extends tavrik_sv_function;
    virtual function py_value call(tavrik_sv_call c);
      py_value addr = c.arg(0);
      return py_int(addr.as_int() + 100);
    endfunction
  endclass

  class down_fn extends tavrik_sv_function;
    py_value model;
    int depth;
    virtual function py_value call(tavrik_sv_call c);
      py_value n = c.arg(0);
      depth++;
      return model.call("down", py_tuple(n));
    endfunction
  endclass

  class nargs_fn extends tavrik_sv_function;
    virtual function py_value call(tavrik_sv_call c);
      return py_int(c.num_args());
    endfunction
  endclass

  // Reads its arguments as docs/callbacks.md shows: an integer and a list.
  class add_args_fn extends tavrik_sv_function;
    virtual function py_value call(tavrik_sv_call c);
      py_value a = c.arg(0);
      py_value b = c.arg(1);
      py_ints_t q = b.as_ints();
      longint sum = a.as_int();
      foreach (q[i]) sum += q[i];
      return py_int(sum);
    endfunction
  endclass

  // Answers the length of a list that its own request reads by value.
  class listed_len_fn extends tavrik_sv_function;
    py_value model;
    virtual function py_value call(tavrik_sv_call c);
      py_value v = model.call_value("three", py_tuple());
      if (v == null) return py_int(-1);
      return py_int(v.size());
    endfunction
  endclass

  class write_only_fn extends tavrik_sv_function;
    virtual function py_value call(tavrik_sv_call c);
      c.fail("register 1 is write-only");
      return null;
    endfunction
  endclass

  // Sends a Python request that fails and answers the failure's text.
  class sends_failing_request_fn extends tavrik_sv_function;
    py_value model;
    virtual function py_value call(tavrik_sv_call c);
      py_value missing;
      tavrik::set_report_errors(0);
      missing = model.call("no_such_function", py_tuple());
      tavrik::set_report_errors(1);
      if (missing != null) return py_str("the failing request succeeded");
      return py_str(tavrik::last_error());
    endfunction
  endclass

  class bus_write_task extends tavrik_sv_task;
    bus_memory memory;
    virtual task run(tavrik_sv_call c);
      py_value addr = c.arg(0);
      py_value data = c.arg(1);
      py_value delay = c.arg(2);
      #(delay.as_int());
      memory.words[addr.as_int()] = data.as_int();
    endtask
  endclass

  class bus_read_task extends tavrik_sv_task;
    bus_memory memory;
    virtual task run(tavrik_sv_call c);
      py_value addr = c.arg(0);
      py_value delay = c.arg(1);
      #(delay.as_int());
      c.result = py_int(memory.words[addr.as_int()]);
    endtask
  endclass

  class bus_fail_task extends tavrik_sv_task;
    virtual task run(tavrik_sv_call c);
      #5;
      c.fail("bus timeout");
    endtask
  endclass

  // Takes no time.
  class instant_fail_task extends tavrik_sv_task;
    virtual task run(tavrik_sv_call c);
      no_wait();
      c.fail("refused at once");
    endtask
  endclass

  class wait_ns_task extends tavrik_sv_task;
    virtual task run(tavrik_sv_call c);
      py_value ns = c.arg(0);
      #(ns.as_int());
    endtask
  endclass

  py_value model;
  down_fn down;

  task automatic test_functions();
    py_value v;
    py_ints_t q;
    tavrik_callback_state cs = tavrik_callbacks::state();
    longint unsigned calls_before;

    v = model.call("scaled_read", py_tuple(py_int(5), py_int(2)));
    check(v != null && v.as_int() == 210, "one callback: (5 + 100) * 2");

    calls_before = cs.function_calls;
    v = model.call("sum_regs", py_tuple(py_int(50)));
    check(v != null && v.as_int() == 1225 + 5000, "fifty callbacks in one request");
    check(cs.function_calls - calls_before == 50, "fifty handler runs");

    v = model.call("down", py_tuple(py_int(10)));
    check(v != null && v.as_int() == 10, "callbacks nested ten deep");
    check(down.depth == 10, "the nested handler ran ten times");

    v = model.call("failure_text", py_tuple(py_str("write_only")));
    check(v != null && v.as_string() == "register 1 is write-only", "an SV failure is a Python SvError");
    v = model.call("failure_text", py_tuple(py_str("nobody_registered")));
    check(v != null && v.as_string() == "no SystemVerilog function is registered under 'nobody_registered'",
          "an unknown name is a Python SvError naming it");

    v = model.call("through_failing_request", py_tuple());
    check(v != null && contains(v.as_string(), "AttributeError"),
          "a Python failure inside a handler's request reaches the handler");

    tavrik::set_report_errors(0);
    v = model.call("uncaught", py_tuple(py_str("write_only")));
    tavrik::set_report_errors(1);
    check(v == null, "an uncaught SvError fails the request");
    check(contains(tavrik::last_error(), "SvError: register 1 is write-only"), "with the SV text");

    v = model.call("scaled_read", py_tuple(py_int(1), py_int(1)));
    check(v != null && v.as_int() == 101, "the engine keeps serving");

    // [nargs(7, 8), nargs(9), add_args(7, [8, 9]), listed_len()]
    q = model.call_ints("callbacks_in_a_block", py_tuple());
    check(q.size() == 4 && q[0] == 2 && q[1] == 1 && q[2] == 24 && q[3] == 3,
          "callbacks made while call_ints is served read their arguments and answers");
    v = model.call_value("callbacks_in_a_block", py_tuple());
    q.delete();
    if (v != null) q = v.as_ints();
    check(q.size() == 4 && q[0] == 2 && q[1] == 1 && q[2] == 24 && q[3] == 3,
          "as they do under call_value");
  endtask

  task automatic test_tasks();
    py_value a;
    py_value b;
    time a_done;
    time b_done;
    int plain_requests;
    fork
      begin
        tavrik::run_task(model, "write_read", py_tuple(py_int(1), py_int(11), py_int(30)), a);
        a_done = $time;
      end
      begin
        tavrik::run_task(model, "write_read", py_tuple(py_int(2), py_int(22), py_int(10)), b);
        b_done = $time;
      end
      begin
        py_value v;
        repeat (6) begin
          #7;
          v = model.call("scaled_read", py_tuple(py_int(3), py_int(1)));
          if (v != null && v.as_int() == 103) plain_requests++;
        end
      end
    join
    check(a != null && a.as_int() == 11, "first coroutine read back its write");
    check(b != null && b.as_int() == 22, "second coroutine read back its write");
    check(b_done < a_done, "the shorter coroutine finished first");
    check(plain_requests == 6, "ordinary requests went on meanwhile");

    tavrik::run_task(model, "reads_with_function", py_tuple(py_int(2)), a);
    check(a != null && a.as_int() == 22 + 100, "a function callback inside a task step");

    tavrik::run_task(model, "catches", py_tuple(py_str("bus_fail")), a);
    check(a != null && a.as_string() == "caught: bus timeout", "an SV task failure is raised in the coroutine");
    tavrik::run_task(model, "catches", py_tuple(py_str("instant_fail")), a);
    check(a != null && a.as_string() == "caught: refused at once", "a task that takes no time");
    tavrik::run_task(model, "catches", py_tuple(py_str("nobody_registered")), a);
    check(a != null && a.as_string() == "caught: no SystemVerilog task is registered under 'nobody_registered'",
          "an unknown task name is raised in the coroutine");

    tavrik::set_report_errors(0);
    tavrik::run_task(model, "uncaught_task", py_tuple(py_str("bus_fail")), a);
    tavrik::set_report_errors(1);
    check(a == null, "a coroutine's exception fails run_task");
    check(contains(tavrik::last_error(), "SvError: bus timeout") &&
          contains(tavrik::last_error(), "uncaught_task"), "with the traceback");
  endtask

  task automatic test_stop_while_pending();
    py_value r;
    fork
      begin
        tavrik::set_report_errors(0);
        tavrik::run_task(model, "waits_long", py_tuple(), r);
      end
      begin
        #100;
        tavrik::stop();
      end
    join
    tavrik::set_report_errors(1);
    check(r == null, "a coroutine pending at the stop ends with an error");
    check(contains(tavrik::last_error(), "the engine has ended"), "naming the stop");
  endtask

  initial begin
    bus_memory memory = new;
    read_reg_fn read_reg = new;
    write_only_fn write_only = new;
    sends_failing_request_fn sends_failing = new;
    nargs_fn nargs = new;
    add_args_fn add_args = new;
    listed_len_fn listed_len = new;
    bus_write_task bus_write = new;
    bus_read_task bus_read = new;
    bus_fail_task bus_fail = new;
    instant_fail_task instant_fail = new;
    wait_ns_task wait_ns = new;
    tavrik_sv_function f;
    tavrik_sv_task t;

    tavrik::start();
    model = tavrik::import_module("sv_callbacks_model");
    down = new;
    down.model = model;
    sends_failing.model = model;
    listed_len.model = model;
    bus_write.memory = memory;
    bus_read.memory = memory;

    f = read_reg;      tavrik::register_function("read_reg", f);
    f = down;          tavrik::register_function("down", f);
    f = write_only;    tavrik::register_function("write_only", f);
    f = sends_failing; tavrik::register_function("sends_failing_request", f);
    f = nargs;         tavrik::register_function("nargs", f);
    f = add_args;      tavrik::register_function("add_args", f);
    f = listed_len;    tavrik::register_function("listed_len", f);
    t = bus_write;     tavrik::register_task("bus_write", t);
    t = bus_read;      tavrik::register_task("bus_read", t);
    t = bus_fail;      tavrik::register_task("bus_fail", t);
    t = instant_fail;  tavrik::register_task("instant_fail", t);
    t = wait_ns;       tavrik::register_task("wait_ns", t);

    test_functions();
    test_tasks();
    test_stop_while_pending();

    if (errors == 0) $display("callbacks_test: PASSED");
    else $display("callbacks_test: FAILED with %0d error(s)", errors);
    tavrik_test_exit(errors == 0 ? 0 : 1);
  end
endmodule
