// tavrik_typed.svh: typed calls (docs/typed-api.md): py_typed_call, a call's
// shape set up once per engine run and then called with its values alone,
// and tavrik_typed, the package functions that move the values that do not
// fit one word. `tavrik-config gen-sv` writes packages on top of these; they
// are usable by hand too.
`ifndef TAVRIK_TYPED_SVH
`define TAVRIK_TYPED_SVH

// One word per argument (TAVRIK_TYPED_WORDS of tavrik.h): a fixed-size
// array, which DPI-C passes as a pointer.
typedef longint unsigned py_typed_args_t[TAVRIK_TYPED_WORDS];

// The bookkeeping of typed calls on the client's state: request ids and
// counts, failures reported as any failed request is, scopes. Static
// functions only; it extends tavrik to reach the state and the report.
class tavrik_typed extends tavrik;
  // The id of a new request, counted as one.
  static function longint unsigned next_id();
    if (st == null) st = new;
    return st.take_request_id();
  endfunction

  static function int unsigned current_run();
    if (st == null) st = new;
    return st.run;
  endfunction

  // The number of the engine run while one runs, else 0: a call whose shape
  // belongs to no running run goes through its set-up, which refuses it
  // while the engine is not running.
  static function int unsigned running_run();
    if (st == null) st = new;
    return st.running_run();
  endfunction

  // Refuses typed call `attr` while the engine is not running, as the
  // package refuses any request then; 1 when refused (counted, kept and
  // reported as a failed request).
  static function bit refused_when_stopped(string attr);
    if (st == null) st = new;
    if (st.run_state == 1) return 0;
    failed(next_id(), attr, TAVRIK_NO_ANSWER, st.not_running_text());
    return 1;
  endfunction

  // Module `name` for the shape of typed call `attr`, or null after one
  // failure that names the call and carries the import's own text (Python's
  // exception, say).
  static function py_value import_for(string attr, string name);
    func_call_descriptor r = new(FUNC_CALL_TYPE_IMPORT);
    func_call_descriptor response;
    py_value m;
    r.set_attr_path(0, MODULE, name);
    response = exchange(r);
    if (!response.succeeded()) begin
      failed(r.id, attr, response.status_code,
             $sformatf("typed call '%s': its module did not import: %s", attr, response.error_message));
      return null;
    end
    m = py_ref(response.path_id, MODULE, "module");
    m.run = current_run();
    return m;
  endfunction

  // A failed typed request: counted, kept for last_status() and
  // last_error(), and reported with the chosen severity.
  static function void failed(longint unsigned id, string attr, int status, string text);
    if (st == null) st = new;
    st.failures++;
    st.last_status = status;
    st.last_error = text;
    if (st.report_errors)
      report($sformatf("tavrik: request %0d (FUNC_CALL_TYPE_TYPED '%s') failed with %s: %s", id, attr,
                       status_code_name(status), text));
  endfunction

  // A success clears what last_status() and last_error() tell.
  static function void succeeded_call();
    if (st == null) st = new;
    st.note_success();
  endfunction

  // Records reference `o` in the open scope that holds `beside`, or in the
  // innermost one when none holds it.
  static function void adopt_beside(py_value o, py_value beside);
    py_scope sc;
    int i;
    if (st == null) st = new;
    if (beside != null) begin
      for (i = st.scopes.size() - 1; i >= 0; i--) begin
        sc = st.scopes[i];
        if (sc.holds(beside.id)) begin
          sc.track(o);
          return;
        end
      end
      return;
    end
    st.adopt(o);
  endfunction

  // ---- values that travel as a buffer (their word is its id) ----

  static function longint unsigned bytes_arg(py_bytes_t b);
    longint unsigned block[TAVRIK_PACKED_WORDS];
    int unsigned id = allocate_buffer_dpic(BUFFER_TYPE_CALL, b.size());
    int unsigned at = 0;
    int unsigned count;
    int unsigned i;
    while (at < b.size()) begin
      count = b.size() - at > TAVRIK_PACKED_BYTES ? TAVRIK_PACKED_BYTES : b.size() - at;
      for (i = 0; i < TAVRIK_PACKED_WORDS; i++) block[i] = 0;
      for (i = 0; i < count; i++) block[i / 8][8 * (i % 8) +: 8] = b[at + i];
      void'(push_buffer_packed_dpic(BUFFER_TYPE_CALL, id, block, count));
      at += count;
    end
    return 64'(id);
  endfunction

  static function longint unsigned str_arg(string s);
    py_bytes_t b;
    int i;
    for (i = 0; i < s.len(); i++) b.push_back(s[i]);
    return bytes_arg(b);
  endfunction

  // An integer of `width` bits, as ceil(width / 8) bytes.
  static function longint unsigned wide_arg(py_wide_t v, int width);
    py_bytes_t b;
    int i;
    for (i = 0; i < (width + 7) / 8; i++) b.push_back(v[8 * i +: 8]);
    return bytes_arg(b);
  endfunction

  static function longint unsigned words_arg(py_ints_t q);
    longint unsigned block[TAVRIK_PACKED_WORDS];
    int unsigned id = allocate_buffer_dpic(BUFFER_TYPE_CALL, 8 * q.size());
    int unsigned at = 0;
    int unsigned count;
    int unsigned i;
    while (at < q.size()) begin
      count = q.size() - at > TAVRIK_PACKED_WORDS ? TAVRIK_PACKED_WORDS : q.size() - at;
      for (i = 0; i < count; i++) block[i] = q[at + i];
      void'(push_buffer_packed_dpic(BUFFER_TYPE_CALL, id, block, 8 * count));
      at += count;
    end
    return 64'(id);
  endfunction

  static function longint unsigned ints_arg(py_ints_t q);
    return words_arg(q);
  endfunction

  static function longint unsigned reals_arg(py_reals_t q);
    py_ints_t w;
    int i;
    for (i = 0; i < q.size(); i++) w.push_back($realtobits(q[i]));
    return words_arg(w);
  endfunction

  static function longint unsigned strs_arg(py_strings_t q);
    py_bytes_t b;
    string s;
    int i;
    int k;
    for (i = 0; i < q.size(); i++) begin
      s = q[i];
      for (k = 0; k < s.len(); k++) b.push_back(s[k]);
      b.push_back(8'h00);
    end
    return bytes_arg(b);
  endfunction

  // Any value or reference, as a serialised ParamWrapper.
  static function longint unsigned obj_arg(py_value v);
    pb_writer w = new;
    py_value none = py_none();
    if (v == null) w.put_value(none);
    else w.put_value(v);
    return 64'(w.to_buffer());
  endfunction

  // ---- results that come as a buffer (released once read) ----

  static function py_bytes_t bytes_result(longint unsigned id);
    longint unsigned block[TAVRIK_PACKED_WORDS];
    py_bytes_t b;
    int unsigned count;
    int unsigned i;
    b.delete();  // see py_wide: a local queue keeps its contents otherwise
    do begin
      count = get_buffer_packed_dpic(BUFFER_TYPE_CALL, 32'(id), b.size(), block);
      for (i = 0; i < count; i++) b.push_back(block[i / 8][8 * (i % 8) +: 8]);
    end while (count == TAVRIK_PACKED_BYTES);
    release_buffer_dpic(BUFFER_TYPE_CALL, 32'(id));
    return b;
  endfunction

  static function string str_result(longint unsigned id);
    py_bytes_t b = bytes_result(id);
    string s = "";
    int i;
    for (i = 0; i < b.size(); i++) s = {s, string'(b[i])};
    return s;
  endfunction

  static function py_ints_t ints_result(longint unsigned id);
    longint unsigned block[TAVRIK_PACKED_WORDS];
    py_ints_t q;
    int unsigned count;
    int unsigned i;
    q.delete();  // see py_wide: a local queue keeps its contents otherwise
    do begin
      count = get_buffer_packed_dpic(BUFFER_TYPE_CALL, 32'(id), 8 * q.size(), block);
      for (i = 0; i < count / 8; i++) q.push_back(block[i]);
    end while (count == TAVRIK_PACKED_BYTES);
    release_buffer_dpic(BUFFER_TYPE_CALL, 32'(id));
    return q;
  endfunction

  static function py_reals_t reals_result(longint unsigned id);
    py_ints_t w = ints_result(id);
    py_reals_t q;
    int i;
    q.delete();
    for (i = 0; i < w.size(); i++) q.push_back($bitstoreal(w[i]));
    return q;
  endfunction

  static function py_strings_t strs_result(longint unsigned id);
    py_bytes_t b = bytes_result(id);
    py_strings_t q;
    string s = "";
    int i;
    q.delete();
    for (i = 0; i < b.size(); i++) begin
      if (b[i] == 0) begin
        q.push_back(s);
        s = "";
      end else s = {s, string'(b[i])};
    end
    return q;
  endfunction

  // A value or reference; a reference is recorded in the innermost open
  // scope, as any request's result is.
  static function py_value obj_result(longint unsigned id);
    pb_writer w = new;
    pb_reader r;
    py_value v;
    w.data = bytes_result(id);
    r = pb_reader::over(w);
    r.run = current_run();
    v = r.get_value();
    if (!r.ok()) begin
      fail({"malformed typed result: ", r.error});
      return null;
    end
    adopt(v);
    return v;
  endfunction
endclass

// The integer of a wide result (buffer `id`), sign-extended when
// `is_signed`. A package function: Verilator 5.006 refuses methods that
// answer more than 64 bits.
function automatic py_wide_t tavrik_typed_wide_result(longint unsigned id, int width, bit is_signed);
  py_bytes_t b = tavrik_typed::bytes_result(id);
  py_wide_t v = '0;
  int i;
  for (i = 0; i < b.size(); i++) v[8 * i +: 8] = b[i];
  if (is_signed && width < PY_MAX_INT_BITS && v[width - 1])
    for (i = width; i < PY_MAX_INT_BITS; i++) v[i] = 1'b1;
  return v;
endfunction

// The shape of one call: attribute `attr` of an object (or of a module,
// imported when the shape is set up) with the argument and result kinds
// `kinds` ("u8,i64,str->bool", see docs/typed-api.md). It is set up at the
// first call of each engine run; each call then passes its words in one
// DPI call and gets the result's word back.
class py_typed_call;
  string attr;
  string kinds;
  // The object whose attribute is called, or the module named here.
  py_value target;
  string module_name;
  // The shape's registry id, and the run it belongs to (0: none yet).
  longint unsigned shape;
  int unsigned run;

  function new(py_value target_object, string target_module, string attr_name, string call_kinds);
    target = target_object;
    module_name = target_module;
    attr = attr_name;
    kinds = call_kinds;
  endfunction

  // A shape for attribute `attr_name` of module `name`.
  static function py_typed_call on_module(string name, string attr_name, string call_kinds);
    py_value none;
    py_typed_call c = new(none, name, attr_name, call_kinds);
    return c;
  endfunction

  // A shape for method `attr_name` of object o; the shape is recorded in
  // the scope that holds o, so that both are released together.
  static function py_typed_call on_object(py_value o, string attr_name, string call_kinds);
    py_typed_call c = new(o, "", attr_name, call_kinds);
    return c;
  endfunction

  // Sets the shape up for this engine run; 1 when it is ready. A failure is
  // reported like a failed request.
  function bit set_up();
    py_value o = target;
    py_value ref_value;
    longint unsigned id;
    longint unsigned request;
    int status;
    if (tavrik_typed::refused_when_stopped(attr)) return 0;
    if (module_name.len() != 0) begin
      o = tavrik_typed::import_for(attr, module_name);
      if (o == null) return 0;
    end else if (o == null) begin
      tavrik::fail($sformatf("typed call '%s': its object is gone", attr));
      return 0;
    end
    if (!o.is_object()) begin
      tavrik::fail($sformatf("typed call '%s': %s is not an object reference", attr, o.repr()));
      return 0;
    end
    if (tavrik::is_stale(o)) begin
      tavrik::fail($sformatf("typed call '%s': %s", attr, tavrik::stale_text(o)));
      return 0;
    end
    request = tavrik_typed::next_id();
    status = tavrik_typed_shape_dpic(o.id, attr, kinds, id);
    if (status != 0) begin
      tavrik_typed::failed(request, attr, status, tavrik_typed_error_dpic());
      return 0;
    end
    shape = id;
    run = tavrik_typed::current_run();
    ref_value = py_ref(id, OBJ, "typed_shape");
    ref_value.run = run;
    if (module_name.len() == 0) tavrik_typed::adopt_beside(ref_value, o);
    return 1;
  endfunction

  // Calls with the first `count` words of `args`; 1 and the result's word in
  // `result` on success, else 0 (and 0) after the failure is reported.
  function bit call(py_typed_args_t args, int unsigned count, output longint unsigned result);
    int status;
    longint unsigned id;
    result = 0;
    if (run == 0 || run != tavrik_typed::running_run()) if (!set_up()) return 0;
    id = tavrik_typed::next_id();
    status = tavrik_typed_call_dpic(id, shape, args, count, result);
    if (status == 0) begin
      tavrik_typed::succeeded_call();
      return 1;
    end
    tavrik_typed::failed(id, attr, status, tavrik_typed_error_dpic());
    return 0;
  endfunction

  // Releases the shape (its registry entry); the next call sets it up anew.
  function bit free();
    bit ok = 1;
    if (run != 0 && run == tavrik_typed::current_run()) ok = tavrik::release_id(shape);
    run = 0;
    return ok;
  endfunction
endclass

`endif  // TAVRIK_TYPED_SVH
