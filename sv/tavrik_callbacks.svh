// tavrik_callbacks.svh: SystemVerilog code that Python calls. A testbench
// extends tavrik_sv_function (no simulation time) or tavrik_sv_task (takes
// time) and registers the handler under a name; Python calls it with
// tavrik.sv.call(name, ...) or awaits it with tavrik.sv.task(name, ...).
// tavrik_sv_call carries one call's arguments and outcome; tavrik_callbacks
// keeps the handlers and runs them for the engine's send path.
`ifndef TAVRIK_CALLBACKS_SVH
`define TAVRIK_CALLBACKS_SVH

// One call from Python: the handler's name, its arguments (a tuple), and its
// outcome. A handler that fails calls fail(): the Python caller gets
// tavrik.sv.SvError with the message.
class tavrik_sv_call;
  string name = "";
  py_value args;
  // A task's result (what the Python await evaluates to); null reads None.
  py_value result;
  bit failed;
  string error = "";

  function new(string call_name, py_value call_args);
    name = call_name;
    args = call_args;
  endfunction

  function int num_args();
    if (args == null) return 0;
    return args.size();
  endfunction

  // Argument i, or null when there is no such argument.
  function py_value arg(int i);
    if (args == null) return null;
    return args.item(i);
  endfunction

  function void fail(string message);
    failed = 1;
    error = message;
  endfunction
endclass

// A function Python may call. call() returns the result (null reads None);
// it runs inside the Python call, so it takes no simulation time, and it may
// send Python requests of its own.
virtual class tavrik_sv_function;
  pure virtual function py_value call(tavrik_sv_call c);
endclass

class tavrik_sv_task_state;
  // Never set: gives no_wait() a timing control that never runs.
  bit never;
endclass

// A task a Python coroutine may await. run() may take any simulation time;
// it sets c.result or calls c.fail().
//
// Under release 5.006 of Verilator a task with a timing control compiles
// differently from one without, and an override must match what it
// overrides: every run() must contain a timing control. One that takes no
// time calls no_wait().
virtual class tavrik_sv_task;
  protected static tavrik_sv_task_state st;

  virtual task run(tavrik_sv_call c);
    c.fail($sformatf("SystemVerilog task '%s' has no run() of its own", c.name));
    no_wait();
  endtask

  static task no_wait();
    if (st == null) st = new;
    if (st.never) #1;
  endtask
endclass

// Handlers by name, one instance (tavrik_callbacks::state()).
class tavrik_callback_state;
  tavrik_sv_function functions[string];
  tavrik_sv_task tasks[string];
  longint unsigned function_calls;
  longint unsigned task_calls;
endclass

// The handlers and how the send path runs them; static functions only.
class tavrik_callbacks;
  protected static tavrik_callback_state st;

  static function tavrik_callback_state state();
    if (st == null) st = new;
    return st;
  endfunction

  // A later registration under the same name replaces the earlier one; a
  // null handler removes the name.
  static function void register_function(string name, tavrik_sv_function handler);
    tavrik_callback_state s = state();
    if (handler == null) s.functions.delete(name);
    else s.functions[name] = handler;
  endfunction

  static function void register_task(string name, tavrik_sv_task handler);
    tavrik_callback_state s = state();
    if (handler == null) s.tasks.delete(name);
    else s.tasks[name] = handler;
  endfunction

  // Runs the function that FUNC_CALL_TYPE_SV_CALL `call` names; answers the
  // FUNC_CALL_TYPE_SV_RETURN request that carries its outcome.
  static function func_call_descriptor answer_call(func_call_descriptor call);
    tavrik_callback_state s = state();
    func_call_descriptor outcome = new(FUNC_CALL_TYPE_SV_RETURN);
    tavrik_sv_function handler;
    tavrik_sv_call c = new(call.attr_name, call.args);
    py_value result;
    outcome.set_context(call.path_id);
    s.function_calls++;
    if (s.functions.exists(call.attr_name) == 0) begin
      outcome.set_status(STATUS_CODE_ERROR, $sformatf(
          "no SystemVerilog function is registered under '%s'", call.attr_name));
      return outcome;
    end
    handler = s.functions[call.attr_name];
    result = handler.call(c);
    if (c.failed) outcome.set_status(STATUS_CODE_ERROR, c.error);
    else if (result == null) outcome.args = py_none();
    else outcome.args = result;
    return outcome;
  endfunction

  // Runs the task that FUNC_CALL_TYPE_SV_TASK `step` names; `resume` is the
  // FUNC_CALL_TYPE_TASK_RESUME request that carries its outcome.
  static task run_task_step(func_call_descriptor step, output func_call_descriptor resume);
    tavrik_callback_state s = state();
    tavrik_sv_task handler;
    tavrik_sv_call c = new(step.attr_name, step.args);
    resume = new(FUNC_CALL_TYPE_TASK_RESUME);
    resume.set_context(step.path_id);
    s.task_calls++;
    if (s.tasks.exists(step.attr_name) == 0) begin
      resume.set_status(STATUS_CODE_ERROR, $sformatf(
          "no SystemVerilog task is registered under '%s'", step.attr_name));
      return;
    end
    handler = s.tasks[step.attr_name];
    handler.run(c);
    if (c.failed) resume.set_status(STATUS_CODE_ERROR, c.error);
    else if (c.result == null) resume.args = py_none();
    else resume.args = c.result;
  endtask
endclass

`endif  // TAVRIK_CALLBACKS_SVH
