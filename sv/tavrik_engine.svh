// tavrik_engine.svh: the client: its state (tavrik_state) and the tavrik
// class that runs the engine, sends requests, reports failures and keeps
// the scopes.
`ifndef TAVRIK_ENGINE_SVH
`define TAVRIK_ENGINE_SVH

// Mutable state of the client, one instance (tavrik::state()).
class tavrik_state;
  // 1 unless failures go unreported; kept for code that reads it.
  bit report_errors = 1;
  // A tavrik::report_severity_e (the enum is declared after this class).
  int report_severity = 1;
  int run_state;  // 0 not started, 1 running, 2 ended
  // Runs started so far: the number of the current or last run.
  int unsigned run;
  longint unsigned next_request_id = 1;
  longint unsigned requests;
  longint unsigned failures;
  // Failures reported through $error or $fatal (tavrik::final_check).
  longint unsigned error_reports;
  int last_status;
  string last_error = "";
  func_call_descriptor last_response;
  py_value main_namespace;
  py_scope scopes[$];
  // Reused for every request: the bytes out, and the reader of the answer
  // (the byte road's, and the field road's for values that come as bytes).
  pb_writer tx;
  pb_reader reader;
  // The roads to the engine, and the one requests take (tavrik::set_wire).
  byte_road bytes;
  field_road fields;
  tavrik_road road;
  // Whether `road` is `fields`, kept as a bit: handles of a base and a
  // derived class do not compare reliably under Verilator 5.006.
  bit on_fields;

  function new();
    string road_name = "fields";
    tx = new;
    reader = new(tx);
    bytes = new(tx, reader);
    fields = new(reader);
    // `road` is written only through set_wire: Verilator 5.006 drops the
    // constructor's own write when a method it calls writes it again.
    void'($value$plusargs("tavrik_wire=%s", road_name));
    if (!set_wire(road_name)) void'(set_wire("fields"));
  endfunction

  // Requests take the road named `road_name` from now on: "fields" (the
  // default) or "bytes"; 0, with nothing changed, for any other name.
  function bit set_wire(string road_name);
    if (road_name == "fields") road = fields;
    else if (road_name == "bytes") road = bytes;
    else return 0;
    on_fields = road_name == "fields";
    return 1;
  endfunction

  // A run has started: what the engine answers from now on is stamped with
  // its number, and what is sent is checked against it.
  function void begin_run();
    run_state = 1;
    run++;
    tx.run = run;
    reader.run = run;
    fields.begin_run(run);
  endfunction

  // One round trip through the engine under the next request id; the
  // answer is never null. It runs on the state's own members because every
  // access through a class handle copies the handle under Verilator (two
  // atomic reference-count updates), and this runs for every request.
  function func_call_descriptor round_trip(func_call_descriptor request);
    func_call_descriptor response;
    request.id = next_request_id;
    next_request_id++;
    requests++;
    if (request.refusal.len() != 0) begin
      response = new;
      response.set_status(TAVRIK_NO_ANSWER, request.refusal);
      return response;
    end
    if (run_state != 1) begin
      response = new;
      response.set_status(TAVRIK_NO_ANSWER, not_running_text());
      return response;
    end
    return road.exchange(request);
  endfunction

  // The id of a new request, counted as one.
  function longint unsigned take_request_id();
    longint unsigned id = next_request_id;
    next_request_id = id + 1;
    requests++;
    return id;
  endfunction

  // The number of the current run while the engine runs, else 0.
  function int unsigned running_run();
    return run_state == 1 ? run : 0;
  endfunction

  // A request that succeeded with no response kept (a typed call).
  function void note_success();
    last_status = STATUS_CODE_SUCCESS;
    last_error = "";
  endfunction

  // tavrik::request_on's way on the field road: 1 when request `id`, sent
  // on the registered object `target`, got a plain success, with its result
  // (None for no value) in `v`; 0 otherwise, with why it got no answer in
  // `failure`, or "" when the answer is there for field_road.answer_to. One
  // method on the state, for the same reason as round_trip.
  function bit served_plain(longint unsigned id, access_type_e access, string name, longint unsigned target,
                            py_value args, py_value kwargs, output py_value v, output string failure);
    int answer_access;
    v = null;
    failure = fields.send_on(id, access, name, target, args, kwargs);
    if (failure.len() != 0) return 0;
    if (!fields.plain_answer(id, v, answer_access)) return 0;
    note_plain(id, answer_access, v);
    if (v == null) v = py_none();
    if (scopes.size() != 0) adopt(v);
    return 1;
  endfunction

  // Whether a request on `o` may take request_on's way: the field road
  // while the engine runs, on a reference of this run (or of no run).
  function bit takes_plain_request(py_value o);
    if (!on_fields || run_state != 1) return 0;
    return o.live_in(run);
  endfunction

  // Why no request is sent now, or "" while the engine runs: a request
  // before the start or after the end would wait for an answer that never
  // comes.
  function string not_running_text();
    if (run_state == 0) return "the engine has not been started";
    if (run_state == 2) return "the engine has ended";
    return "";
  endfunction

  // Keeps the outcome of a request for last_status(), last_error() and
  // last_response(); answers 1 when it failed.
  function bit note(func_call_descriptor response);
    plain_kept = 0;
    last_response = response;
    last_status = response.status_code;
    last_error = response.error_message;
    return last_status != STATUS_CODE_SUCCESS;
  endfunction

  // A plain success read without a descriptor (tavrik::request_on): its
  // descriptor is made only if last_response() asks for it.
  protected bit plain_kept;
  protected longint unsigned plain_id;
  protected int plain_access;
  protected py_value plain_args;

  function void note_plain(longint unsigned id, int access, py_value args);
    plain_kept = 1;
    plain_id = id;
    plain_access = access;
    plain_args = args;
    last_response = null;
    last_status = STATUS_CODE_SUCCESS;
    last_error = "";
  endfunction

  // The last request's response, as note() kept it.
  function func_call_descriptor kept_response();
    func_call_descriptor d;
    if (!plain_kept) return last_response;
    d = new(plain_access);
    d.id = plain_id;
    d.set_status(STATUS_CODE_SUCCESS, "");
    d.args = plain_args;
    last_response = d;
    plain_kept = 0;
    return d;
  endfunction

  // Records reference v in the innermost open scope, if there is one.
  function void adopt(py_value v);
    py_scope sc;
    if (scopes.size() == 0) return;
    if (!v.is_object()) return;
    sc = scopes[scopes.size() - 1];
    sc.track(v);
  endfunction
endclass

// The engine, its requests and the package's bookkeeping; static functions
// only.
class tavrik;
  // debug_level of the configuration; inside this class so that the names
  // never clash with UVM's verbosity enum in a testbench importing both.
  typedef enum int {
    UVM_NONE   = 0,
    UVM_LOW    = 100,
    UVM_MEDIUM = 200,
    UVM_HIGH   = 300,
    UVM_FULL   = 400
  } debug_level;

  // How a failed request (or a failure of the package itself) is reported.
  // REPORT_ERROR and REPORT_SILENT are what set_report_errors(1) and (0)
  // choose.
  typedef enum int {
    REPORT_SILENT  = 0,
    REPORT_ERROR   = 1,
    REPORT_WARNING = 2,
    REPORT_INFO    = 3,
    REPORT_FATAL   = 4
  } report_severity_e;

  protected static tavrik_state st;
  protected static value_codec shared_codec;

  static function tavrik_state state();
    if (st == null) st = new;
    return st;
  endfunction

  static function value_codec codec();
    if (shared_codec == null) shared_codec = new;
    return shared_codec;
  endfunction

  // ---- errors ----

  // Failed requests are reported through $error unless switched off here
  // (for callers that handle errors themselves); they are counted and their
  // status and text kept either way.
  //
  // The functions a caller may well call for their effect alone are void,
  // as the 5.006 release of Verilator warns about a void'() of a static
  // method's result.
  static function void set_report_errors(bit on);
    if (on) set_report_severity(REPORT_ERROR);
    else set_report_severity(REPORT_SILENT);
  endfunction

  // 1 unless failures go unreported, whatever their severity.
  static function bit reports_errors();
    tavrik_state s = state();
    return s.report_errors;
  endfunction

  // Chooses $error (the default), $warning, $info, $fatal or nothing for
  // failures. Under Verilator the choice decides whether a failure ends the
  // run: it stops at the first $error, or $fatal, unless the error limit is
  // raised (+verilator+error+limit+N), and then $fatal does not end it
  // either.
  static function void set_report_severity(report_severity_e severity);
    tavrik_state s = state();
    s.report_severity = severity;
    s.report_errors = severity != REPORT_SILENT;
  endfunction

  static function report_severity_e report_severity();
    tavrik_state s = state();
    return report_severity_e'(s.report_severity);
  endfunction

  // Status of the last request: a StatusCode, or TAVRIK_NO_ANSWER.
  static function int last_status();
    tavrik_state s = state();
    return s.last_status;
  endfunction

  // Full error text of the last request (with the Python traceback); empty
  // after a success.
  static function string last_error();
    tavrik_state s = state();
    return s.last_error;
  endfunction

  static function func_call_descriptor last_response();
    tavrik_state s = state();
    return s.kept_response();
  endfunction

  static function longint unsigned failures();
    tavrik_state s = state();
    return s.failures;
  endfunction

  static function longint unsigned requests();
    tavrik_state s = state();
    return s.requests;
  endfunction

  // Failures reported through $error or $fatal so far: those the testbench
  // left at an error's severity.
  static function longint unsigned error_reports();
    tavrik_state s = state();
    return s.error_reports;
  endfunction

  // The last call of a test: when any failure was reported through $error
  // or $fatal, ends the run through $fatal, so that its exit status fails.
  // Under Verilator, +verilator+error+limit+N lets a run go on past its
  // errors and then counts a $fatal as one more; the limit is lowered first
  // so that this one ends the run (exit status 134, as a first $error does
  // by default).
  static function void final_check();
    tavrik_state s = state();
    if (s.error_reports == 0) return;
`ifdef VERILATOR
    $c("Verilated::threadContextp()->errorLimit(1);");
`endif
    $fatal(1, "tavrik: %0d failure(s) were reported as errors", s.error_reports);
  endfunction

  // A failure of the package itself, outside any request.
  static function void fail(string message);
    tavrik_state s = state();
    s.failures++;
    s.last_status = TAVRIK_NO_ANSWER;
    s.last_error = message;
    if (s.report_errors) report($sformatf("tavrik: %s", message));
  endfunction

  protected static function void report(string message);
    tavrik_state s = state();
    if (s.report_severity == REPORT_ERROR || s.report_severity == REPORT_FATAL) s.error_reports++;
    case (s.report_severity)
      REPORT_ERROR:   $error("%s", message);
      REPORT_WARNING: $warning("%s", message);
      REPORT_INFO:    $info("%s", message);
      REPORT_FATAL:   $fatal(1, "%s", message);
      default: ;
    endcase
  endfunction

  // ---- engine ----

  // Hands the engine its configuration; call before start().
  static function void configure(int verbosity, string test_module_name = "",
                                 string main_function_name = "", longint unsigned seed = 0,
                                 int unsigned init_cycle_num = 0);
    env_configuration c = new;
    pb_writer w = new;
    int unsigned id;
    int rc;
    c.test_module_name = test_module_name;
    c.main_function_name = main_function_name;
    c.verbosity = verbosity;
    c.seed = seed;
    c.init_cycle_num = init_cycle_num;
    w.put_config(c);
    id = w.to_buffer();
    rc = initialize_python_env_dpic(id, 0);
    if (rc != 0) begin
      release_buffer_dpic(BUFFER_TYPE_CALL, id);
      fail("the engine refused the configuration");
    end
  endfunction

  // Where the requests of the next runs are served: "caller" on the
  // simulator's own thread (the fast mode), "thread" on the engine's
  // request thread (the default); "" leaves the choice to the environment
  // variable TAVRIK_SERVE. Call before start(); an unknown name makes
  // start() fail.
  static function void set_serve_mode(string mode);
    set_serve_mode_dpic(mode);
  endfunction

  // The road the package's requests take to the engine: "fields" (the
  // default), each request handed over field by field and served by the
  // library without protocol-buffer coding on either side, or "bytes",
  // each request coded into a buffer for py_request_dpic. Both give the
  // same answers; the plusarg +tavrik_wire=<name> chooses it as well. An
  // unknown name is reported and changes nothing.
  static function void set_wire(string road_name);
    tavrik_state s = state();
    if (!s.set_wire(road_name)) fail({"unknown wire '", road_name, "': \"fields\" or \"bytes\""});
  endfunction

  // The road requests take now: "fields" or "bytes".
  static function string current_wire();
    tavrik_state s = state();
    tavrik_road r = s.road;
    return r.name();
  endfunction

  // The serving mode of the current or last run: "thread" or "caller".
  static function string serve_mode();
    return get_serve_mode_dpic();
  endfunction

  // Starts the interpreter; returns once it serves requests.
  static function void start();
    tavrik_state s = state();
    if (s.run_state == 1) return;
    tavrik_bind_sv_scope();
    if (start_python_simulation_dpic() == 0) s.begin_run();
    else fail({"the engine did not start: ", get_start_error_dpic()});
  endfunction

  // Ends the run with a shutdown request, then waits for the interpreter's
  // thread to end.
  static function void shutdown();
    tavrik_state s = state();
    func_call_descriptor r = new(FUNC_CALL_TYPE_SHUTDOWN);
    func_call_descriptor response;
    if (s.run_state != 1) return;
    response = send(r);
    s.run_state = 2;
    s.main_namespace = null;
    if (wait_for_python_simulation_termination_dpic() != 0) fail("the wait for the engine's end failed");
  endfunction

  // Cancels the run from the simulator's side.
  static function void stop();
    tavrik_state s = state();
    stop_python_simulation_dpic();
    s.run_state = 2;
    s.main_namespace = null;
  endfunction

  static function bit is_running();
    tavrik_state s = state();
    return s.run_state == 1 && is_python_interpreter_running_dpic() != 0;
  endfunction

  static function bit is_completed();
    return is_python_simulation_completed_dpic() != 0;
  endfunction

  // ---- transfer ----

  // Sends one request under the next request id and answers the decoded
  // response, never null: a request that got no answer comes back with
  // status TAVRIK_NO_ANSWER and the reason. A failure is counted, kept for
  // last_status() and last_error() and, unless switched off, reported
  // through $error with the request id, its access type, the status and the
  // engine's full text.
  static function func_call_descriptor send(func_call_descriptor request);
    func_call_descriptor response = exchange(request);
    return finish(request, response);
  endfunction

  // One request and the function callbacks that Python makes while it
  // serves it: each callback's outcome goes back as a request of its own,
  // whose answer is the next step, until the answer to `request` comes.
  // Failures are not reported here (send and run_task do).
  static function func_call_descriptor exchange(func_call_descriptor request);
    func_call_descriptor response = exchange_once(request);
    return continue_exchange(response);
  endfunction

  // The rest of exchange() once `response` has come: the callbacks it asks
  // for, until the final answer.
  protected static function func_call_descriptor continue_exchange(func_call_descriptor first);
    func_call_descriptor response = first;
    func_call_descriptor outcome;
    while (response.succeeded() && response.access_type == FUNC_CALL_TYPE_SV_CALL) begin
      outcome = answer_call(response);
      response = exchange_once(outcome);
    end
    return response;
  endfunction

  // A callback reads its arguments, and its handler's requests their
  // answers, the same way whatever the request that led to it asked for:
  // under call_ints the reader keeps lists as their bytes, so the call's
  // arguments are read again from those, and the handler runs with lists
  // read as usual.
  protected static function func_call_descriptor answer_call(func_call_descriptor call);
    pb_reader r = st.reader;
    pb_reader again;
    pb_writer w;
    func_call_descriptor outcome;
    if (!r.raw_lists) return tavrik_callbacks::answer_call(call);
    if (call.args != null && call.args.has_raw && call.args.is_sequence()) begin
      w = new;
      w.data = call.args.raw_bytes();
      again = pb_reader::over(w);
      again.run = r.run;
      call.args = again.get_payload(call.args.kind);
    end
    r.raw_lists = 0;
    outcome = tavrik_callbacks::answer_call(call);
    r.raw_lists = 1;
    return outcome;
  endfunction

  // One round trip through the engine; the answer is never null.
  // The functions a request runs through reach the state as `st` itself,
  // not through state(): each handle copied costs two atomic updates.
  protected static function func_call_descriptor exchange_once(func_call_descriptor request);
    if (st == null) st = new;
    return st.round_trip(request);
  endfunction

  protected static function func_call_descriptor finish(func_call_descriptor request,
                                                        func_call_descriptor response);
    if (st == null) st = new;
    if (st.note(response)) begin
      string what = access_type_name(request.access_type);
      st.failures++;
      if (request.attr_name.len() != 0) what = {what, " '", request.attr_name, "'"};
      if (st.report_errors)
        report($sformatf("tavrik: request %0d (%s) failed with %s: %s", request.id, what,
                         status_code_name(response.status_code), response.error_message));
    end
    return response;
  endfunction

  // ---- Python calls SystemVerilog (tavrik_callbacks.svh) ----

  // Python's tavrik.sv.call(name, ...) runs `handler`.
  static function void register_function(string name, tavrik_sv_function handler);
    tavrik_callbacks::register_function(name, handler);
  endfunction

  // `await tavrik.sv.task(name, ...)` in a coroutine run by run_task runs
  // `handler`.
  static function void register_task(string name, tavrik_sv_task handler);
    tavrik_callbacks::register_task(name, handler);
  endfunction

  // Runs async function `name` of object o (a module, usually) with args (a
  // tuple, or null for none) as a coroutine, until it returns: each SV task
  // it awaits runs here, in this process, and takes its simulation time.
  // Other processes may run coroutines and send requests meanwhile. The
  // result is null when the coroutine or the request failed (reported like
  // a failed request; last_error() has the Python traceback).
  static task run_task(py_value o, string name, py_value args, output py_value result);
    func_call_descriptor request = on(o, FUNC_CALL_TYPE_RUN_TASK);
    func_call_descriptor response;
    func_call_descriptor resume;
    py_value value;
    request.attr_name = name;
    if (args != null) request.args = args;
    response = exchange(request);
    while (response.succeeded() && response.access_type == FUNC_CALL_TYPE_SV_TASK) begin
      tavrik_callbacks::run_task_step(response, resume);
      response = exchange(resume);
    end
    response = finish(request, response);
    if (response.succeeded()) begin
      value = response.args;
      if (value == null) value = py_none();
      adopt(value);
    end
    result = value;
  endtask

  // A request acting on registered object o; refused unless o is a
  // reference.
  static function func_call_descriptor on(py_value o, access_type_e access);
    func_call_descriptor r = new(access);
    if (o.kind != PARAM_TYPE_CORE_OBJECT) r.refusal = $sformatf("%s is not an object reference", o.repr());
    else if (is_stale(o)) r.refusal = stale_text(o);
    r.set_context(o.id);
    return r;
  endfunction

  // Python's tavrik.sv.call in caller serving mode (tavrik_answer_sv_call):
  // runs the handler named by the FUNC_CALL_TYPE_SV_CALL message in buffer
  // `call_buffer` and puts its FUNC_CALL_TYPE_SV_RETURN outcome in a new
  // buffer. Returns 0, or 1 when the message does not read.
  static function int answer_sv_call(int unsigned call_buffer, output int unsigned outcome_buffer);
    func_call_descriptor call = new;
    func_call_descriptor outcome;
    py_value stale;
    if (st == null) st = new;
    if (!st.reader.decode(call_buffer, call)) return 1;
    // The call may come while a call_ints waits: read as answer_call reads.
    outcome = answer_call(call);
    stale = st.tx.encode(outcome);
    if (stale != null) begin
      outcome = new(FUNC_CALL_TYPE_SV_RETURN);
      outcome.set_context(call.path_id);
      outcome.set_status(STATUS_CODE_ERROR, stale_text(stale));
      stale = st.tx.encode(outcome);
    end
    outcome_buffer = st.tx.to_buffer();
    return 0;
  endfunction

  // ---- engine runs ----

  // The number of the current engine run, or of the last one once it has
  // ended; 0 before the first start.
  static function int unsigned engine_run();
    tavrik_state s = state();
    return s.run;
  endfunction

  // o is a reference answered by an engine run that has ended since a new
  // one started; the package refuses to send requests that name it.
  // Each member of o is read once: this runs for every request on a
  // reference.
  static function bit is_stale(py_value o);
    int unsigned o_run = o.run;
    if (st == null) st = new;
    return o_run != 0 && o_run != st.run && o.kind == PARAM_TYPE_CORE_OBJECT;
  endfunction

  static function string stale_text(py_value o);
    tavrik_state s = state();
    return $sformatf("%s belongs to engine run %0d, which has ended (the latest run is %0d)",
                     o.repr(), o.run, s.run);
  endfunction

  // The result of a request (its args), or null when it failed. A reference
  // is recorded in the innermost open scope.
  static function py_value result(func_call_descriptor request);
    func_call_descriptor response = send(request);
    py_value v;
    if (!response.succeeded()) return null;
    v = response.args;
    if (v == null) v = py_none();
    adopt(v);
    return v;
  endfunction

  // What result() answers for on(o, access) with attr_name `name`, args
  // and kwargs (null for none): the common requests on a reference. On the
  // field road a plain success is read straight into its value, with no
  // descriptor made for the request or its answer; anything else (a
  // failure, a callback, the byte road, a request refused before it is
  // sent) takes the descriptors' way, with the same outcome.
  static function py_value request_on(py_value o, access_type_e access, string name, py_value args,
                                      py_value kwargs);
    func_call_descriptor r;
    func_call_descriptor response;
    field_road f;
    py_value v;
    longint unsigned id;
    string failure;
    if (st == null) st = new;
    // The state's own methods do the work: this runs for every call.
    if (!st.takes_plain_request(o)) begin
      r = on(o, access);
      r.attr_name = name;
      r.args = args;
      r.kwargs = kwargs;
      return result(r);
    end
    id = st.take_request_id();
    if (st.served_plain(id, access, name, o.id, args, kwargs, v, failure)) return v;
    // The descriptors' way from here: the request as on() would have made
    // it, under the id it went with.
    f = st.fields;
    r = new(access);
    r.id = id;
    r.attr_name = name;
    r.set_context(o.id);
    r.args = args;
    r.kwargs = kwargs;
    if (failure.len() != 0) response = f.no_answer(failure);
    else response = f.answer_to(r);
    response = continue_exchange(response);
    response = finish(r, response);
    if (!response.succeeded()) return null;
    v = response.args;
    if (v == null) v = py_none();
    adopt(v);
    return v;
  endfunction

  static function bit bool_result(func_call_descriptor request);
    py_value v = result(request);
    if (v == null) return 0;
    return v.as_bool();
  endfunction

  static function bit succeeded(func_call_descriptor request);
    func_call_descriptor response = send(request);
    return response.succeeded();
  endfunction

  // ---- scopes ----

  // Opens a scope: until it closes, every reference the package hands out
  // is recorded in it, except imported modules and the main namespace,
  // which live for the whole run.
  static function py_scope open_scope(string name);
    tavrik_state s = state();
    py_scope sc = new(name);
    s.scopes.push_back(sc);
    return sc;
  endfunction

  // Closes `scope` and the scopes opened after it, releasing what they
  // hold (a failed release is reported like any failed request).
  static function void close_scope(py_scope scope);
    tavrik_state s = state();
    py_scope top;
    bit open = 0;
    int i;
    for (i = 0; i < s.scopes.size(); i++) if (s.scopes[i] == scope) open = 1;
    if (!open) begin
      void'(scope.release_all());
      return;
    end
    while (s.scopes.size() > 0) begin
      top = s.scopes.pop_back();
      void'(top.release_all());
      if (top == scope) break;
    end
  endfunction

  static function py_scope current_scope();
    tavrik_state s = state();
    if (s.scopes.size() == 0) return null;
    return s.scopes[s.scopes.size() - 1];
  endfunction

  static function void adopt(py_value v);
    if (st == null) st = new;
    st.adopt(v);
  endfunction

  // Hands o to the scope that encloses `inner`, if there is one.
  static function void adopt_outside(py_value o, py_scope inner);
    tavrik_state s = state();
    py_scope outer;
    int i;
    for (i = s.scopes.size() - 1; i > 0; i--) begin
      if (s.scopes[i] == inner) begin
        outer = s.scopes[i - 1];
        outer.track(o);
        return;
      end
    end
  endfunction

  // Drops registry entry `id` (FUNC_CALL_TYPE_DEL); 1 on success.
  static function bit release_id(longint unsigned id);
    tavrik_state s = state();
    func_call_descriptor r = new(FUNC_CALL_TYPE_DEL);
    py_scope sc;
    int i;
    for (i = 0; i < s.scopes.size(); i++) begin
      sc = s.scopes[i];
      sc.forget(id);
    end
    r.set_context(id);
    return succeeded(r);
  endfunction

  // ---- modules and code ----

  // Imports a module; a name imported before answers the same id. Modules
  // are not recorded in scopes: releasing one would leave its name in the
  // engine pointing at a dropped entry.
  static function py_value import_module(string name);
    func_call_descriptor r = new(FUNC_CALL_TYPE_IMPORT);
    func_call_descriptor response;
    tavrik_state s = state();
    py_value m;
    r.set_attr_path(0, MODULE, name);
    response = send(r);
    if (!response.succeeded()) return null;
    m = py_ref(response.path_id, MODULE, "module");
    m.run = s.run;
    return m;
  endfunction

  // Attribute steps starting at object o, sent as one request.
  static function py_chain chain(py_value o);
    py_chain c = new(o, "");
    return c;
  endfunction

  // Attribute steps on module `name`, imported in the same request.
  static function py_chain module_chain(string name);
    py_value none;
    py_chain c = new(none, name);
    return c;
  endfunction

  // The main namespace (__main__.__dict__), asked for once per run and
  // never released.
  static function py_value main_namespace();
    tavrik_state s = state();
    if (s.main_namespace == null) begin
      func_call_descriptor r = new(FUNC_CALL_TYPE_GLOBALS);
      func_call_descriptor response = send(r);
      if (response.succeeded()) s.main_namespace = response.args;
    end
    return s.main_namespace;
  endfunction

  // A fresh reference to the main namespace (FUNC_CALL_TYPE_GLOBALS).
  static function py_value globals();
    func_call_descriptor r = new(FUNC_CALL_TYPE_GLOBALS);
    return result(r);
  endfunction

  // One code request as the engine serves it: `globals_ns` goes out as
  // kwargs and `locals_ns` as locals only when not null (the engine then
  // runs in __main__'s globals and a fresh dict of locals). The namespace
  // references in the answer are the caller's to release.
  static function py_code_result run_code(access_type_e kind, string text, py_value globals_ns,
                                          py_value locals_ns);
    func_call_descriptor r = new(kind);
    func_call_descriptor response;
    py_code_result c = new;
    r.attr_name = text;
    r.kwargs = globals_ns;
    r.locals = locals_ns;
    response = send(r);
    c.ok = response.succeeded();
    if (!c.ok) return c;
    c.value = response.args;
    if (c.value == null) c.value = py_none();
    c.global_ns = response.kwargs;
    c.local_ns = response.locals;
    adopt(c.value);
    if (c.global_ns != null) adopt(c.global_ns);
    if (c.local_ns != null) adopt(c.local_ns);
    return c;
  endfunction

  // Code runs as Python's exec(), eval() and a script do: with neither
  // namespace given in __main__ (one namespace for both), with globals only
  // in those globals, with locals only in __main__'s globals and those
  // locals. The namespace references of the answer are released at once.
  // Answers the value, null on failure.
  static function py_value run(access_type_e kind, string text, py_value globals_ns,
                               py_value locals_ns);
    py_value g = globals_ns;
    py_value l = locals_ns;
    py_code_result c;
    if (g == null) begin
      g = main_namespace();
      if (g == null) return null;
    end
    if (l == null) l = g;
    c = run_code(kind, text, g, l);
    if (!c.ok) return null;
    if (c.global_ns != null) void'(c.global_ns.free());
    if (c.local_ns != null) void'(c.local_ns.free());
    return c.value;
  endfunction

  // exec and eval_file answer None: they are void.
  static function void exec(string statements);
    py_value none;
    py_value ignored = run(FUNC_CALL_TYPE_EXEC, statements, none, none);
  endfunction

  static function void exec_in(string statements, py_value globals_ns, py_value locals_ns);
    py_value ignored = run(FUNC_CALL_TYPE_EXEC, statements, globals_ns, locals_ns);
  endfunction

  static function py_value eval(string expression);
    py_value none;
    return run(FUNC_CALL_TYPE_EVAL, expression, none, none);
  endfunction

  static function py_value eval_in(string expression, py_value globals_ns, py_value locals_ns);
    return run(FUNC_CALL_TYPE_EVAL, expression, globals_ns, locals_ns);
  endfunction

  static function void eval_file(string path);
    py_value none;
    py_value ignored = run(FUNC_CALL_TYPE_EVAL_FILE, path, none, none);
  endfunction

  static function void eval_file_in(string path, py_value globals_ns, py_value locals_ns);
    py_value ignored = run(FUNC_CALL_TYPE_EVAL_FILE, path, globals_ns, locals_ns);
  endfunction

  // ---- containers and printing ----

  // A new list, tuple or dict made by the engine from `args`: the elements
  // of a tuple or list value for LIST and TUPLE, a dict value (or pairs) for
  // DICT.
  static function py_value create(core_object_type_e container, py_value args);
    func_call_descriptor r = new(FUNC_CALL_TYPE_CREATE);
    r.set_attr_path(0, container, "");
    r.args = args;
    return result(r);
  endfunction

  static function py_value create_list(py_value items);
    return create(LIST, items);
  endfunction

  static function py_value create_tuple(py_value items);
    return create(TUPLE, items);
  endfunction

  static function py_value create_dict(py_value items);
    return create(DICT, items);
  endfunction

  // Python's print(*args) on the interpreter's stdout; `args` is a tuple or
  // list.
  static function void print(py_value args);
    func_call_descriptor r = new(FUNC_CALL_TYPE_PRINT);
    func_call_descriptor response;
    r.args = args;
    response = send(r);
  endfunction
endclass

`endif  // TAVRIK_ENGINE_SVH
