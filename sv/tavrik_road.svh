// tavrik_road.svh: the two roads a request takes to the engine and back
// (tavrik::set_wire): byte_road, the protocol-buffer bytes of the message
// through buffers and py_request_dpic; field_road, the default, the
// message's fields through small DPI imports, built and served by the
// library without coding (docs/wire-format.md, "The field road").
`ifndef TAVRIK_ROAD_SVH
`define TAVRIK_ROAD_SVH

virtual class tavrik_road;
  // The name set_wire knows this road by.
  pure virtual function string name();

  // Sends `request` and answers the engine's response, never null: a
  // request that got no answer comes back with status TAVRIK_NO_ANSWER and
  // the reason.
  pure virtual function func_call_descriptor exchange(func_call_descriptor request);

  // What both roads check of a response read from the engine.
  static function void check_answer(func_call_descriptor request, func_call_descriptor response);
    if (!response.has_status) begin
      response.set_status(TAVRIK_NO_ANSWER, "no answer: the Python interpreter is not running");
    end else if (response.id != request.id) begin
      response.set_status(TAVRIK_NO_ANSWER,
                          $sformatf("the response carries request id %0d", response.id));
    end
  endfunction
endclass

// The message's bytes: coded by the package's writer into a buffer, sent
// with py_request_dpic, the response read back by its reader.
class byte_road extends tavrik_road;
  pb_writer tx;
  pb_reader reader;

  function new(pb_writer writer, pb_reader rx);
    tx = writer;
    reader = rx;
  endfunction

  virtual function string name();
    return "bytes";
  endfunction

  virtual function func_call_descriptor exchange(func_call_descriptor request);
    func_call_descriptor response = new;
    py_value stale;
    int unsigned in_id;
    int unsigned out_id;
    stale = tx.encode(request);
    if (stale != null) begin
      response.set_status(TAVRIK_NO_ANSWER, tavrik::stale_text(stale));
      return response;
    end
    in_id = tx.to_buffer();
    if (py_request_dpic(in_id, out_id) != 0) begin
      response.set_status(TAVRIK_NO_ANSWER, "the engine refused the request buffer");
      return response;
    end
    if (!reader.decode(out_id, response)) begin
      response = new;
      response.set_status(TAVRIK_NO_ANSWER, {"malformed response: ", reader.error});
      return response;
    end
    check_answer(request, response);
    return response;
  endfunction
endclass

// Nested values and child descriptors recurse through these (see
// value_codec_base).
virtual class field_sink;
  pure virtual function void put(py_value v, int at);
  pure virtual function void put_fields(func_call_descriptor d);
endclass

// Hands a request's fields to the library, one DPI call each; the
// library's own first refusal is kept.
class field_writer extends field_sink;
  int unsigned run;
  py_value stale;
  string error = "";
  // Copies a kept payload or a block of integers into a library buffer.
  protected pb_writer scratch;

  function new();
    scratch = new;
  endfunction

  function void note(int rc);
    if (rc != 0 && error.len() == 0) error = tavrik_field_error_dpic();
  endfunction

  // Hands over request d; `error` and `stale` tell whether it may be sent.
  function void write(func_call_descriptor d);
    field_sink self = this;
    stale = null;
    error = "";
    note(tavrik_field_begin_dpic(d.id, d.access_type, d.attr_name));
    self.put_fields(d);
  endfunction

  // Hands over the common request on registered object `target` without a
  // descriptor: what write() hands over for tavrik::on(o, access) with
  // attr_name `name`, args and kwargs (null for none).
  function void write_on(longint unsigned id, int access, string name, longint unsigned target,
                         py_value args, py_value kwargs);
    stale = null;
    error = "";
    note(tavrik_field_begin_dpic(id, access, name));
    note(tavrik_field_path_dpic(target, MODULE, ""));
    if (args != null) put(args, TAVRIK_FIELD_ARGS);
    if (kwargs != null) put(kwargs, TAVRIK_FIELD_KWARGS);
  endfunction

  // Every field of d but its id, access type and attribute name, which the
  // begin (or the child) carries.
  virtual function void put_fields(func_call_descriptor d);
    field_sink self = this;
    func_call_descriptor c = d.child;
    if (d.has_attr_path) note(tavrik_field_path_dpic(d.path_id, d.path_type, d.path));
    if (d.has_status) note(tavrik_field_status_dpic(d.status_code, d.error_message));
    if (d.args != null) put(d.args, TAVRIK_FIELD_ARGS);
    if (d.kwargs != null) put(d.kwargs, TAVRIK_FIELD_KWARGS);
    if (d.locals != null) put(d.locals, TAVRIK_FIELD_LOCALS);
    if (c != null) begin
      note(tavrik_field_child_dpic(c.access_type, c.attr_name));
      self.put_fields(c);
    end
  endfunction

  virtual function void put(py_value v, int at);
    // Made only for a container's elements: each handle copied costs two
    // atomic updates, and most values are scalars.
    field_sink self;
    param_type_e kind = v.kind;
    py_value item;
    int n;
    int i;
    if (v.int64s != null) begin
      note(tavrik_field_int64s_dpic(at, kind, scratch.words_to_buffer(v.int64s)));
      return;
    end
    if (v.has_raw) begin
      note(tavrik_field_raw_dpic(at, kind, scratch.bytes_to_buffer(v.raw_bytes())));
      return;
    end
    case (kind)
      PARAM_TYPE_STRING: note(tavrik_field_string_dpic(at, v.text));
      PARAM_TYPE_CORE_OBJECT: begin
        if (v.run != 0 && v.run != run && stale == null) stale = v;
        note(tavrik_field_ref_dpic(at, v.id, v.core_type, v.text));
      end
      PARAM_TYPE_TUPLE, PARAM_TYPE_LIST, PARAM_TYPE_TUPLE_AUX, PARAM_TYPE_DICT: begin
        self = this;
        note(tavrik_field_open_dpic(at, kind));
        n = v.size();
        for (i = 0; i < n; i++) begin
          item = v.item(i);
          self.put(item, TAVRIK_FIELD_ELEMENT);
          if (kind == PARAM_TYPE_DICT) begin
            item = v.val(i);
            self.put(item, TAVRIK_FIELD_ELEMENT);
          end
        end
        note(tavrik_field_close_dpic());
      end
      default: note(tavrik_field_scalar_dpic(at, kind, v.bits));
    endcase
  endfunction
endclass

// The fields of a request through field_writer, served by
// tavrik_field_call_dpic, the answer read back a field per call. Values
// other than scalars, strings and references, and an answer with a child,
// come as bytes and are read by the package's reader.
class field_road extends tavrik_road;
  // The engine run whose requests this road carries: a reference from
  // another run is refused, and references answered are stamped with it.
  // Read here on the road's own member, as every answer reads it; the
  // byte road's writer and reader keep their own.
  int unsigned run;
  protected field_writer tx;
  pb_reader reader;
  // Why the answer being read did not read; "" while it does.
  protected string read_error = "";

  function new(pb_reader rx);
    tx = new;
    reader = rx;
  endfunction

  virtual function string name();
    return "fields";
  endfunction

  // A run has started: its requests and answers carry number `current`.
  function void begin_run(int unsigned current);
    run = current;
    tx.run = current;
  endfunction

  virtual function func_call_descriptor exchange(func_call_descriptor request);
    field_writer w = tx;
    string failure;
    w.write(request);
    failure = serve_written();
    if (failure.len() != 0) return no_answer(failure);
    return answer_to(request);
  endfunction

  // The common request on a reference, handed over without a descriptor
  // (tavrik::request_on); "" once served, or why it got no answer.
  function string send_on(longint unsigned id, int access, string attr_name, longint unsigned target,
                          py_value args, py_value kwargs);
    field_writer w = tx;
    int kinds[TAVRIK_FIELD_SCALARS];
    longint unsigned bits[TAVRIK_FIELD_SCALARS];
    int unsigned count;
    int n;
    // Arguments that are all scalars go with the call in one import. The
    // tests are nested: Verilator 5.006 gets `a && f(outputs)` wrong, and
    // evaluates both sides of || across a null handle.
    if (kwargs == null) begin
      if (args != null) begin
        n = args.call_scalars(kinds, bits);
        if (n >= 0) begin
          count = n;
          if (tavrik_field_call_scalars_dpic(id, access, attr_name, target, count, kinds, bits) != 0)
            return {"the engine refused the request: ", tavrik_field_error_dpic()};
          return "";
        end
      end
    end
    w.write_on(id, access, attr_name, target, args, kwargs);
    return serve_written();
  endfunction

  // After send_on: 1 when the answer to request `id` is a plain success
  // (status success with no text, at most a value in args, nothing else),
  // with that value in `result` (null when args is absent) and the answer's access
  // type; 0, reading nothing, for any other answer, which answer_to reads.
  function bit plain_answer(longint unsigned id, output py_value result, output int access);
    longint unsigned answer_id;
    longint unsigned bits;
    longint unsigned ref_id;
    int code;
    int kind;
    int core;
    // The head and the value of args in one import.
    int mask = tavrik_field_answer_args_dpic(answer_id, access, code, kind, bits, ref_id, core);
    result = null;
    if (mask != 1 && mask != 9) return 0;  // status, or status and args
    if (code != STATUS_CODE_SUCCESS || answer_id != id) return 0;
    if (access == FUNC_CALL_TYPE_SV_CALL || access == FUNC_CALL_TYPE_SV_TASK) return 0;
    if (mask == 1) return 1;
    read_error = "";
    result = made_value(TAVRIK_FIELD_ARGS, kind, bits, ref_id, core);
    return read_error.len() == 0;
  endfunction

  // The response of a request that got no answer, for `why`.
  function func_call_descriptor no_answer(string why);
    func_call_descriptor response = new;
    response.set_status(TAVRIK_NO_ANSWER, why);
    return response;
  endfunction

  // The answer to `request`, just served, read whole.
  function func_call_descriptor answer_to(func_call_descriptor request);
    func_call_descriptor response = new;
    string failure = read(response);
    if (failure.len() != 0) return no_answer({"malformed response: ", failure});
    check_answer(request, response);
    return response;
  endfunction

  // Serves what the writer handed over: "" once answered, or why the
  // request got no answer.
  protected function string serve_written();
    field_writer w = tx;
    if (w.stale != null) return tavrik::stale_text(w.stale);
    if (w.error.len() != 0) return {"the engine refused the request: ", w.error};
    if (tavrik_field_call_dpic() != 0) return {"the engine refused the request: ", tavrik_field_error_dpic()};
    return "";
  endfunction

  // Fills d from the answer; "" or why it did not read.
  protected function string read(func_call_descriptor d);
    longint unsigned id;
    longint unsigned path_id;
    int access;
    int code;
    int path_type;
    int unsigned whole;
    int mask = tavrik_field_answer_dpic(id, access, code, path_id, path_type);
    if (mask < 0) return tavrik_field_error_dpic();
    read_error = "";
    if (mask[6] || mask[10]) begin
      // A child, or typed fields: the whole answer as bytes.
      if (tavrik_field_answer_bytes_dpic(3, whole) != 0) return tavrik_field_error_dpic();
      if (!reader.decode(whole, d)) return reader.error;
      return "";
    end
    d.id = id;
    d.access_type = access;
    d.valid = mask[1];
    if (mask[0]) begin
      d.has_status = 1;
      d.status_code = code;
      if (mask[7]) d.error_message = tavrik_field_answer_text_dpic(0);
    end
    if (mask[8]) d.attr_name = tavrik_field_answer_text_dpic(1);
    if (mask[2]) begin
      d.has_attr_path = 1;
      d.path_id = path_id;
      d.path_type = core_object_type_e'(path_type);
      if (mask[9]) d.path = tavrik_field_answer_text_dpic(2);
    end
    if (mask[3]) d.args = value(TAVRIK_FIELD_ARGS);
    if (mask[4]) d.kwargs = value(TAVRIK_FIELD_KWARGS);
    if (mask[5]) d.locals = value(TAVRIK_FIELD_LOCALS);
    return read_error;
  endfunction

  // The answer's value in `slot`; why it did not read goes to read_error.
  protected function py_value value(int slot);
    longint unsigned bits;
    longint unsigned id;
    int core;
    int kind = tavrik_field_answer_value_dpic(slot, bits, id, core);
    return made_value(slot, kind, bits, id, core);
  endfunction

  // The value in `slot` from what the value reader gave: made here for a
  // scalar, a string or a reference, read from its bytes otherwise.
  protected function py_value made_value(int slot, int kind, longint unsigned bits, longint unsigned id,
                                         int core);
    int unsigned buffer;
    py_value v;
    if (kind == TAVRIK_FIELD_ABSENT) return null;
    if (kind == TAVRIK_FIELD_AS_BYTES) begin
      if (tavrik_field_answer_bytes_dpic(slot, buffer) != 0) begin
        if (read_error.len() == 0) read_error = tavrik_field_error_dpic();
        return null;
      end
      reader.load(buffer);
      v = reader.get_value();
      reader.unload();
      if (!reader.ok() && read_error.len() == 0) read_error = reader.error;
      return v;
    end
    v = new(param_type_e'(kind));
    v.bits = bits;
    if (kind == PARAM_TYPE_STRING) v.text = tavrik_field_answer_text_dpic(3 + slot);
    else if (kind == PARAM_TYPE_CORE_OBJECT) begin
      v.id = id;
      v.core_type = core_object_type_e'(core);
      v.text = tavrik_field_answer_text_dpic(3 + slot);
      v.run = run;
    end
    return v;
  endfunction
endclass

`endif  // TAVRIK_ROAD_SVH
