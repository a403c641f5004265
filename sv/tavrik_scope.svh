// tavrik_scope.svh: scopes that release the references handed out within
// them (py_scope), attribute chains sent as one request (py_chain) and the
// answer of a code request (py_code_result).
`ifndef TAVRIK_SCOPE_SVH
`define TAVRIK_SCOPE_SVH

// The registry ids handed out while this was the innermost open scope; they
// are all released when it closes (tavrik::open_scope, close_scope), so a
// long test does not grow the registry.
class py_scope;
  string name;
  // Each id with the engine run it came from: an id of a run that has ended
  // went with that run's registry, and the same number may name another
  // object now, so it is not released.
  protected int unsigned ids[longint unsigned];

  function new(string scope_name);
    name = scope_name;
  endfunction

  function void track(py_value o);
    ids[o.id] = o.run;
  endfunction

  function void forget(longint unsigned id);
    if (ids.exists(id) != 0) ids.delete(id);
  endfunction

  function bit holds(longint unsigned id);
    return ids.exists(id) != 0;
  endfunction

  function int size();
    return ids.num();
  endfunction

  // Lets o outlive this scope: it moves to the enclosing open scope, if
  // any, else nobody releases it but its owner.
  function void keep(py_value o);
    py_scope self = this;
    forget(o.id);
    tavrik::adopt_outside(o, self);
  endfunction

  // Releases what is still recorded; answers the number of failed releases.
  function int release_all();
    longint unsigned pending[$];
    int unsigned run = tavrik::engine_run();
    int failed = 0;
    int i;
    foreach (ids[id]) if (ids[id] == 0 || ids[id] == run) pending.push_back(id);
    ids.delete();
    for (i = 0; i < pending.size(); i++) if (!tavrik::release_id(pending[i])) failed++;
    return failed;
  endfunction
endclass

// Attribute steps sent as one request: each step acts on the value of the
// step before, the first on an object or on a module imported in the same
// request (tavrik::chain, tavrik::module_chain). Only the last value is
// registered.
class py_chain;
  py_value origin;
  string module_name;
  func_call_descriptor steps[$];

  function new(py_value start, string import_name);
    origin = start;
    module_name = import_name;
  endfunction

  // Takes attribute `name` without calling it; an empty name stands for the
  // current value itself.
  function py_chain attr(string name);
    func_call_descriptor s = new(FUNC_CALL_TYPE_REF);
    s.attr_name = name;
    steps.push_back(s);
    return this;
  endfunction

  // Calls `name` (the current value when empty) with `args`.
  function py_chain call(string name, py_value args);
    func_call_descriptor s = new(FUNC_CALL_TYPE_ATTR);
    s.attr_name = name;
    s.args = args;
    steps.push_back(s);
    return this;
  endfunction

  function py_chain call_kw(string name, py_value args, py_value kwargs);
    func_call_descriptor s = new(FUNC_CALL_TYPE_ATTR);
    s.attr_name = name;
    s.args = args;
    s.kwargs = kwargs;
    steps.push_back(s);
    return this;
  endfunction

  function func_call_descriptor request();
    func_call_descriptor top;
    func_call_descriptor none;
    int i;
    if (steps.size() == 0) void'(attr(""));
    for (i = 0; i + 1 < steps.size(); i++) steps[i].child = steps[i + 1];
    steps[steps.size() - 1].child = none;
    if (module_name.len() != 0) begin
      top = new(FUNC_CALL_TYPE_IMPORT);
      top.set_attr_path(0, MODULE, module_name);
      top.child = steps[0];
      return top;
    end
    top = steps[0];
    top.set_context(origin.id);
    if (tavrik::is_stale(origin)) top.refusal = tavrik::stale_text(origin);
    return top;
  endfunction

  function py_value run();
    return tavrik::result(request());
  endfunction
endclass

// What a code request answers: its value and references to the globals and
// locals it ran with.
class py_code_result;
  bit ok;
  py_value value;
  py_value global_ns;
  py_value local_ns;
endclass

`endif  // TAVRIK_SCOPE_SVH
