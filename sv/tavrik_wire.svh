// tavrik_wire.svh: the protocol-buffer coding of values, descriptors and the
// configuration (pb_writer, pb_reader) and py_raw.
`ifndef TAVRIK_WIRE_SVH
`define TAVRIK_WIRE_SVH

// The writer and the reader carry the whole coding of values, descriptors
// and the configuration, so that it runs on `this`: under Verilator every
// access through a class handle costs an atomic reference-count update,
// which dominated the cost of a request when each message had an object of
// its own.

virtual class pb_sink;
  pure virtual function void put_value(py_value v);
  pure virtual function void put_descriptor(func_call_descriptor d);
endclass

// Serialised bytes under construction. Field writers follow proto3: a scalar
// at its default is left out, a message field is written whenever it is set.
// Fields go out in ascending field-number order, so the output is
// byte-identical to what the generated C++ classes produce.
//
// A nested message is written in place: open() writes its tag, the contents
// follow, close() inserts their length in front of them.
//
// The integers of an "int64_list" block are not copied into `data`: the
// writer notes the block and where it goes (a splice), counts its bytes in
// every enclosing length, and sends its words straight from the block
// (to_buffer). flatten() writes the splices into `data` for a caller that
// reads the bytes themselves.
class pb_writer extends pb_sink;
  byte unsigned data[$];
  // Splice i: block spliced[i] goes in front of data[spliced_at[i]].
  protected py_int64_block spliced[$];
  protected int unsigned spliced_at[$];
  // The engine run whose requests this writer codes, and the first reference
  // written that comes from another run (null if none): the engine would
  // read its id in the wrong registry.
  int unsigned run;
  py_value stale;

  // The number of bytes written, splices included.
  function int unsigned size();
    return data.size() + spliced_bytes(0);
  endfunction

  function void clear();
    data.delete();
    spliced.delete();
    spliced_at.delete();
    stale = null;
  endfunction

  // The bytes of the splices at or after data[from].
  protected function int unsigned spliced_bytes(int unsigned from);
    int unsigned n = 0;
    foreach (spliced[i]) if (spliced_at[i] >= from) n += 8 * spliced[i].q.size();
    return n;
  endfunction

  // Writes every splice into `data`.
  function void flatten();
    byte unsigned flat[$];
    longint unsigned e;
    int unsigned at = 0;
    if (spliced.size() == 0) return;
    flat.delete();  // see py_wide
    foreach (spliced[i]) begin
      while (at < spliced_at[i]) begin
        flat.push_back(data[at]);
        at++;
      end
      foreach (spliced[i].q[j]) begin
        e = spliced[i].q[j];
        for (int k = 0; k < 8; k++) flat.push_back(e[8 * k +: 8]);
      end
    end
    while (at < data.size()) begin
      flat.push_back(data[at]);
      at++;
    end
    data = flat;
    spliced.delete();
    spliced_at.delete();
  endfunction

  function void put_varint(longint unsigned value);
    longint unsigned v = value;
    while (v > 127) begin
      data.push_back({1'b1, v[6:0]});
      v = v >> 7;
    end
    data.push_back(v[7:0]);
  endfunction

  function void put_tag(int field, int wire_type);
    int unsigned tag = (field << 3) | wire_type;
    put_varint({32'b0, tag});
  endfunction

  function void put_fixed64(longint unsigned value);
    int i;
    for (i = 0; i < 8; i++) data.push_back(value[8*i +: 8]);
  endfunction

  function void uint_field(int field, longint unsigned value);
    if (value == 0) return;
    put_tag(field, WIRE_VARINT);
    put_varint(value);
  endfunction

  // int32 and enum fields: a negative value goes out sign-extended to 64
  // bits, ten bytes, as protobuf does.
  function void enum_field(int field, int value);
    longint wide = longint'(value);
    if (value == 0) return;
    put_tag(field, WIRE_VARINT);
    put_varint(wide);
  endfunction

  function void bool_field(int field, bit value);
    if (!value) return;
    put_tag(field, WIRE_VARINT);
    put_varint(1);
  endfunction

  // fixed64, sfixed64 and double (given as its bits): left out only when
  // all 64 bits are zero, so a double -0.0 is written, as protobuf does.
  function void fixed64_field(int field, longint unsigned value);
    if (value == 0) return;
    put_tag(field, WIRE_FIXED64);
    put_fixed64(value);
  endfunction

  function void string_field(int field, string value);
    int i;
    if (value.len() == 0) return;
    put_tag(field, WIRE_LEN);
    put_varint(64'(value.len()));
    for (i = 0; i < value.len(); i++) data.push_back(value[i]);
  endfunction

  // Starts a length-delimited field; answers where its contents begin. One
  // byte is kept for the length, which is all that a length below 128 needs:
  // most nested messages then close without moving their contents.
  function int unsigned open(int field);
    put_tag(field, WIRE_LEN);
    data.push_back(8'h00);
    return data.size();
  endfunction

  // Ends a message field opened at `at`: its length goes in front of the
  // contents. An empty message is kept (message fields have presence).
  function void close(int unsigned at);
    int unsigned n = data.size() - at + spliced_bytes(at);
    longint unsigned len = {32'b0, n};
    int unsigned p = at;
    if (n < 128) begin
      data[at - 1] = n[7:0];
      return;
    end
    data[at - 1] = {1'b1, len[6:0]};
    len = len >> 7;
    while (len > 127) begin
      insert_at(p, {1'b1, len[6:0]});
      p++;
      len = len >> 7;
    end
    insert_at(p, len[7:0]);
  endfunction

  // Ends a bytes field opened at `at`; an empty one is taken back with its
  // tag (proto3 leaves out empty bytes). Only fields below 16, whose tag is
  // one byte, are written this way.
  function void close_bytes(int unsigned at);
    if (data.size() != at) close(at);
    else begin
      void'(data.pop_back());
      void'(data.pop_back());
    end
  endfunction

  // insert() at the end: the 5.006 release of Verilator ignores an insert
  // at index size(), which the standard allows.
  protected function void insert_at(int unsigned index, byte unsigned b);
    if (index == data.size()) data.push_back(b);
    else data.insert(index, b);
    foreach (spliced_at[i]) if (spliced_at[i] >= index) spliced_at[i]++;
  endfunction

  // An "int64_list" ObjectParam: param_value (2) spliced, type_name (3).
  function void put_int64_list(py_int64_block block);
    if (block.q.size() != 0) begin
      put_tag(2, WIRE_LEN);
      put_varint(64'(block.q.size()) * 8);
      spliced.push_back(block);
      spliced_at.push_back(data.size());
    end
    string_field(3, "int64_list");
  endfunction

  // ---- messages ----

  // ParamWrapper: payload (2), parameter_type (3), id (5) of a reference.
  // param_idx and repeated stay 0, as the engine writes them.
  virtual function void put_value(py_value v);
    param_type_e kind = v.kind;
    int unsigned at = open(2);
    put_payload(v, kind);
    close_bytes(at);
    enum_field(3, kind);
    if (kind == PARAM_TYPE_CORE_OBJECT) uint_field(5, v.id);
  endfunction

  function void put_payload(py_value v, param_type_e kind);
    pb_sink self = this;
    py_value item;
    int unsigned at;
    int unsigned inner;
    int n;
    int i;
    byte unsigned raw_bytes[$];
    if (v.int64s != null) begin
      put_int64_list(v.int64s);
      return;
    end
    if (v.has_raw) begin
      // Copied out once: an element access through the handle per byte
      // would cost a reference-count update each (a block is 140 kB).
      raw_bytes = v.raw_bytes();
      data = {data, raw_bytes};
      return;
    end
    case (kind)
      PARAM_TYPE_INT, PARAM_TYPE_UINT, PARAM_TYPE_REAL: fixed64_field(2, v.bits);
      PARAM_TYPE_STRING: string_field(2, v.text);
      PARAM_TYPE_BOOL: bool_field(2, v.bits[0]);
      PARAM_TYPE_TUPLE, PARAM_TYPE_LIST, PARAM_TYPE_TUPLE_AUX: begin
        n = v.size();
        for (i = 0; i < n; i++) begin
          item = v.item(i);
          at = open(2);
          self.put_value(item);
          close(at);
        end
      end
      PARAM_TYPE_DICT: begin
        // PairParam: key 8, val 9.
        n = v.size();
        for (i = 0; i < n; i++) begin
          at = open(2);
          inner = open(8);
          item = v.item(i);
          self.put_value(item);
          close(inner);
          inner = open(9);
          item = v.val(i);
          self.put_value(item);
          close(inner);
          close(at);
        end
      end
      PARAM_TYPE_CORE_OBJECT: begin
        if (v.run != 0 && v.run != run && stale == null) stale = v;
        uint_field(1, v.id);
        enum_field(2, v.core_type);
        string_field(3, v.text);
      end
      default: ;  // None: an empty BoolParam
    endcase
  endfunction

  // FuncCallDescriptor, fields in ascending number order: 1, 2, 3, 4, 5,
  // 200, 201, 206, 207, 208.
  virtual function void put_descriptor(func_call_descriptor d);
    pb_sink self = this;
    int unsigned at;
    uint_field(1, d.id);
    if (d.args != null) begin
      at = open(2);
      put_value(d.args);
      close(at);
    end
    if (d.has_status) begin
      at = open(3);
      string_field(1, d.error_message);
      enum_field(2, d.status_code);
      close(at);
    end
    if (d.kwargs != null) begin
      at = open(4);
      put_value(d.kwargs);
      close(at);
    end
    bool_field(5, d.valid);
    string_field(200, d.attr_name);
    if (d.has_attr_path) begin
      at = open(201);
      uint_field(1, d.path_id);
      enum_field(2, d.path_type);
      string_field(3, d.path);
      close(at);
    end
    enum_field(206, d.access_type);
    if (d.child != null) begin
      at = open(207);
      self.put_descriptor(d.child);
      close(at);
    end
    if (d.locals != null) begin
      at = open(208);
      put_value(d.locals);
      close(at);
    end
  endfunction

  function void put_config(env_configuration c);
    string_field(1, c.test_module_name);
    string_field(2, c.main_function_name);
    enum_field(3, c.verbosity);
    uint_field(4, c.seed);
    uint_field(5, {32'b0, c.init_cycle_num});
  endfunction

  // ---- out ----

  // Codes request `d` in place of what was written before; answers the
  // first reference in it from an ended engine run, or null.
  function py_value encode(func_call_descriptor d);
    clear();
    put_descriptor(d);
    return stale;
  endfunction

  // Copies the bytes, splices included, into a new type-0 buffer of the
  // library, a block per call; answers its id.
  function int unsigned to_buffer();
    int unsigned id = allocate_buffer_dpic(BUFFER_TYPE_CALL, size());
    int unsigned at = 0;
    foreach (spliced[i]) begin
      push_bytes(id, at, spliced_at[i]);
      push_words(id, spliced[i]);
      at = spliced_at[i];
    end
    push_bytes(id, at, data.size());
    return id;
  endfunction

  // `bytes` alone in a new buffer; answers its id. The writer's own
  // message is dropped.
  function int unsigned bytes_to_buffer(py_bytes_t bytes);
    clear();
    data = bytes;
    return to_buffer();
  endfunction

  // The integers of `words`, 8 bytes each, in a new buffer; answers its id.
  function int unsigned words_to_buffer(py_int64_block words);
    int unsigned id = allocate_buffer_dpic(BUFFER_TYPE_CALL, 8 * words.q.size());
    push_words(id, words);
    return id;
  endfunction

  // data[from, to) into buffer `id`, packed eight bytes to a word.
  protected function void push_bytes(int unsigned id, int unsigned from, int unsigned to);
    longint unsigned block[TAVRIK_PACKED_WORDS];
    longint unsigned word;
    int unsigned at = from;
    int unsigned count;
    int unsigned i;
    int unsigned k;
    int unsigned p;
    while (at < to) begin
      count = to - at > TAVRIK_PACKED_BYTES ? TAVRIK_PACKED_BYTES : to - at;
      for (i = 0; i + 8 <= count; i += 8) begin
        p = at + i;
        block[i / 8] = {data[p + 7], data[p + 6], data[p + 5], data[p + 4],
                        data[p + 3], data[p + 2], data[p + 1], data[p]};
      end
      if (i < count) begin
        word = 0;
        for (k = 0; i + k < count; k++) word[8 * k +: 8] = data[at + i + k];
        block[i / 8] = word;
      end
      void'(push_buffer_packed_dpic(BUFFER_TYPE_CALL, id, block, count));
      at += count;
    end
  endfunction

  // The integers of a block into buffer `id`, a word each.
  protected function void push_words(int unsigned id, py_int64_block words);
    longint unsigned block[TAVRIK_PACKED_WORDS];
    py_ints_t q = words.q;
    int unsigned n = q.size();
    int unsigned at = 0;
    int unsigned count;
    int unsigned i;
    while (at < n) begin
      count = n - at > TAVRIK_PACKED_WORDS ? TAVRIK_PACKED_WORDS : n - at;
      for (i = 0; i < count; i++) block[i] = q[at + i];
      void'(push_buffer_packed_dpic(BUFFER_TYPE_CALL, id, block, 8 * count));
      at += count;
    end
  endfunction

  function string hex();
    string s = "";
    int unsigned i;
    flatten();
    for (i = 0; i < data.size(); i++) s = {s, $sformatf("%02x", data[i])};
    return s;
  endfunction
endclass

virtual class pb_source;
  pure virtual function py_value get_value();
  pure virtual function void get_descriptor(func_call_descriptor d);
endclass

// Reads the fields of a message from a window [pos, limit) of its bytes.
// A nested message is read by narrowing the window (enter) and widening it
// again (leave). The first failure is kept and ends every loop over fields;
// ok() tells whether the message was well formed.
class pb_reader extends pb_source;
  byte unsigned data[$];
  int unsigned pos;
  int unsigned limit;
  bit failed;
  string error = "";
  // The field number and wire type of the last tag read by next().
  int field;
  int wire_type;
  // The engine run whose answers this reader decodes: references read are
  // stamped with it.
  int unsigned run;
  // Set only around a call_ints request: lists keep their payload bytes.
  bit raw_lists;
  // The library buffer that `data` was loaded from, kept until unload():
  // a block of integers is read from it a word per DPI element.
  protected int unsigned source;
  protected bit has_source;

  function new(pb_writer bytes);
    reset(bytes);
  endfunction

  static function pb_reader over(pb_writer bytes);
    pb_reader r = new(bytes);
    return r;
  endfunction

  function void reset(pb_writer bytes);
    unload();
    bytes.flatten();
    data = bytes.data;
    rewind();
  endfunction

  // Reads type-0 buffer `id` of the library, which stays with the reader
  // until unload().
  function void load(int unsigned id);
    longint unsigned block[TAVRIK_PACKED_WORDS];
    longint unsigned word;
    int unsigned count;
    int unsigned i;
    int unsigned k;
    unload();
    data.delete();
    do begin
      count = get_buffer_packed_dpic(BUFFER_TYPE_CALL, id, data.size(), block);
      for (i = 0; i + 8 <= count; i += 8) begin
        word = block[i / 8];
        data.push_back(word[7:0]);
        data.push_back(word[15:8]);
        data.push_back(word[23:16]);
        data.push_back(word[31:24]);
        data.push_back(word[39:32]);
        data.push_back(word[47:40]);
        data.push_back(word[55:48]);
        data.push_back(word[63:56]);
      end
      if (i < count) begin
        word = block[i / 8];
        for (k = 0; i + k < count; k++) data.push_back(word[8 * k +: 8]);
      end
    end while (count == TAVRIK_PACKED_BYTES);
    source = id;
    has_source = 1;
    rewind();
  endfunction

  // Reads response buffer `id` into d and gives the buffer back; answers
  // ok(). One call where the package's hot path would make four through a
  // handle.
  function bit decode(int unsigned id, func_call_descriptor d);
    load(id);
    get_descriptor(d);
    unload();
    return ok();
  endfunction

  // Gives the loaded buffer back to the library.
  function void unload();
    if (has_source) release_buffer_dpic(BUFFER_TYPE_CALL, source);
    has_source = 0;
  endfunction

  function void rewind();
    pos = 0;
    limit = data.size();
    failed = 0;
    error = "";
  endfunction

  function void fail(string why);
    if (!failed) begin
      failed = 1;
      error = $sformatf("%s at byte %0d", why, pos);
    end
    pos = limit;
  endfunction

  function bit ok();
    return !failed;
  endfunction

  // Reads the next tag into `field` and `wire_type`; 0 at the end of the
  // window or after a failure.
  function bit next();
    longint unsigned t;
    if (failed || pos >= limit) return 0;
    t = varint();
    field = int'(t >> 3);
    wire_type = int'(t & 7);
    if (field == 0) fail("field number 0");
    return !failed;
  endfunction

  function longint unsigned varint();
    longint unsigned acc = 0;
    byte unsigned b = 0;
    byte unsigned count = 0;
    bit go = 1;
    while (go) begin
      if (pos >= limit) begin
        fail("truncated varint");
        return 0;
      end
      b = data[pos];
      pos++;
      acc |= longint'(b[6:0]) << ((7 * count) % 64);
      count++;
      go = b[7] && count < 10;
    end
    if (b[7]) fail("varint longer than ten bytes");
    return acc;
  endfunction

  function longint unsigned fixed64();
    longint unsigned v = 0;
    int i;
    if (limit - pos < 8) begin
      fail("truncated fixed64");
      return 0;
    end
    for (i = 0; i < 8; i++) v[8*i +: 8] = data[pos + i];
    pos += 8;
    return v;
  endfunction

  // Narrows the window to the contents of a length-delimited field;
  // answers the outer limit, to be handed to leave().
  function int unsigned enter();
    longint unsigned len = varint();
    int unsigned room = limit - pos;
    int unsigned outer = limit;
    if (failed) len = 0;
    if (len > {32'b0, room}) begin
      fail("length-delimited field runs past its message");
      len = 0;
    end
    limit = pos + int'(len);
    return outer;
  endfunction

  // Skips what is left of the window and restores the outer one.
  function void leave(int unsigned outer);
    pos = limit;
    limit = outer;
  endfunction

  // A string field's text. SystemVerilog strings carry no NUL bytes, so
  // those are dropped. The string is sized first and filled in place.
  function string text();
    int unsigned outer = enter();
    int unsigned n = limit - pos;
    int unsigned k = 0;
    int unsigned i;
    string s = "";
    if (n != 0) begin
      s = " ";
      while (s.len() < int'(n)) s = {s, s};
      for (i = pos; i < limit; i++) begin
        if (data[i] != 0) begin
          // putc takes 32 bits under Verilator 5.006 and 8 under later
          // releases: each warns about the other's width.
          // verilator lint_off WIDTH
          s.putc(k, {24'b0, data[i]});
          // verilator lint_on WIDTH
          k++;
        end
      end
      if (k == 0) s = "";
      else s = s.substr(0, int'(k) - 1);
    end
    leave(outer);
    return s;
  endfunction

  function void skip(int wt);
    int unsigned outer;
    case (wt)
      WIRE_VARINT:  void'(varint());
      WIRE_FIXED64: void'(fixed64());
      WIRE_LEN: begin
        outer = enter();
        leave(outer);
      end
      WIRE_FIXED32: begin
        if (limit - pos < 4) fail("truncated fixed32");
        else pos += 4;
      end
      default: fail($sformatf("unsupported wire type %0d", wt));
    endcase
  endfunction

  // ---- messages ----

  // The ParamWrapper that fills the window. Its payload may come before its
  // type, so the payload's window is noted and read last.
  virtual function py_value get_value();
    int type_number = 0;
    int unsigned payload_at = pos;
    int unsigned payload_end = pos;
    int unsigned outer;
    int unsigned wrapper_end;
    py_value v;
    while (next()) begin
      if (field == 2 && wire_type == WIRE_LEN) begin
        outer = enter();
        payload_at = pos;
        payload_end = limit;
        leave(outer);
      end else if (field == 3 && wire_type == WIRE_VARINT) type_number = int'(varint());
      else skip(wire_type);
    end
    if (failed) payload_end = payload_at;
    wrapper_end = pos;
    outer = limit;
    // The window moves through calls: Verilator 5.006 drops a write to a
    // member that is written again later in the same function, even when
    // a call in between reads it.
    window(payload_at, payload_end);
    v = get_payload(param_type_e'(type_number));
    window(wrapper_end, outer);
    return v;
  endfunction

  function void window(int unsigned from, int unsigned to);
    pos = from;
    limit = to;
  endfunction

  function py_value get_payload(param_type_e kind);
    pb_source self = this;
    py_value v = new(kind);
    py_value k;
    py_value e;
    int unsigned outer;
    int unsigned inner;
    byte unsigned kept[$];
    case (kind)
      PARAM_TYPE_INT, PARAM_TYPE_UINT, PARAM_TYPE_REAL: begin
        while (next()) begin
          if (field == 2 && wire_type == WIRE_FIXED64) v.bits = fixed64();
          else skip(wire_type);
        end
      end
      PARAM_TYPE_STRING: begin
        while (next()) begin
          if (field == 2 && wire_type == WIRE_LEN) v.text = text();
          else skip(wire_type);
        end
      end
      PARAM_TYPE_BOOL: begin
        while (next()) begin
          if (field == 2 && wire_type == WIRE_VARINT) v.bits = {63'b0, varint() != 0};
          else skip(wire_type);
        end
      end
      PARAM_TYPE_NONE: ;  // the payload is not read
      PARAM_TYPE_TUPLE, PARAM_TYPE_LIST, PARAM_TYPE_TUPLE_AUX: begin
        // A block read by py_value::call_ints keeps its bytes, to be read
        // without an object per element (tavrik_values.svh).
        if (raw_lists) begin
          // Gathered in a local queue and assigned once: a push through
          // the handle per byte would update its reference count each time.
          kept.delete();
          while (pos < limit) begin
            kept.push_back(data[pos]);
            pos++;
          end
          v.set_raw(kept);
        end
        while (next()) begin
          if (field == 2 && wire_type == WIRE_LEN) begin
            outer = enter();
            void'(v.add(self.get_value()));
            leave(outer);
          end else skip(wire_type);
        end
      end
      PARAM_TYPE_DICT: begin
        while (next()) begin
          if (field == 2 && wire_type == WIRE_LEN) begin
            outer = enter();
            // An absent key or value reads as the default wrapper: integer 0.
            k = py_int(0);
            e = py_int(0);
            while (next()) begin
              if (field == 8 && wire_type == WIRE_LEN) begin
                inner = enter();
                k = self.get_value();
                leave(inner);
              end else if (field == 9 && wire_type == WIRE_LEN) begin
                inner = enter();
                e = self.get_value();
                leave(inner);
              end else skip(wire_type);
            end
            void'(v.put(k, e));
            leave(outer);
          end else skip(wire_type);
        end
      end
      PARAM_TYPE_CORE_OBJECT: begin
        v.run = run;
        while (next()) begin
          if (field == 1 && wire_type == WIRE_VARINT) v.id = varint();
          else if (field == 2 && wire_type == WIRE_VARINT) v.core_type = core_object_type_e'(int'(varint()));
          else if (field == 3 && wire_type == WIRE_LEN) v.text = text();
          else skip(wire_type);
        end
      end
      default: begin
        if (kind == PARAM_TYPE_OBJECT && int64_list(v)) return v;
        kept.delete();
        while (pos < limit) begin
          kept.push_back(data[pos]);
          pos++;
        end
        v.set_raw(kept);
      end
    endcase
    return v;
  endfunction

  // An ObjectParam window that holds exactly the bytes writer.put_int64_list
  // writes (an "int64_list" block, its length in fewest bytes) becomes v's
  // block of integers, read a word at a time; answers 0, with the window
  // untouched, for anything else.
  protected function bit int64_list(py_value v);
    int unsigned start = pos;
    int unsigned words_at = pos;
    int unsigned n = 0;
    longint unsigned len = 0;
    longint unsigned rest;
    py_ints_t q;
    q.delete();  // see py_wide
    if (limit - pos >= 2 && data[pos] == 8'h12) begin
      // The length, at most five bytes here (the window fits in 32 bits).
      pos++;
      while (pos < limit && n < 5 && data[pos][7]) begin
        len |= longint'(data[pos][6:0]) << (7 * n);
        pos++;
        n++;
      end
      if (pos >= limit || n >= 5) begin
        pos = start;
        return 0;
      end
      len |= longint'(data[pos]) << (7 * n);
      pos++;
      n++;
      // Fewest bytes for the length, as the writer puts it.
      rest = len;
      while (rest > 127) begin
        rest = rest >> 7;
        n--;
      end
      words_at = pos;
      if (n != 1 || len == 0 || len % 8 != 0 || {32'b0, limit - pos} < len + 12) begin
        pos = start;
        return 0;
      end
      pos += int'(len);
    end
    if (limit - pos != 12 || data[pos] != 8'h1a || data[pos + 1] != 8'd10) begin
      pos = start;
      return 0;
    end
    for (int k = 0; k < 10; k++) begin
      if (data[pos + 2 + k] != PY_INT64_LIST[8 * (9 - k) +: 8]) begin
        pos = start;
        return 0;
      end
    end
    if (has_source) read_words(words_at, int'(len) / 8, q);
    else begin
      for (int unsigned p = words_at; p < words_at + int'(len); p += 8)
        q.push_back({data[p + 7], data[p + 6], data[p + 5], data[p + 4],
                     data[p + 3], data[p + 2], data[p + 1], data[p]});
    end
    v.set_int64s(q);
    pos = limit;
    return 1;
  endfunction

  // `count` words from byte `at` of the loaded buffer, appended to q.
  protected function void read_words(int unsigned at, int unsigned count, ref py_ints_t q);
    longint unsigned block[TAVRIK_PACKED_WORDS];
    int unsigned got;
    int unsigned i;
    int unsigned n = 0;
    while (n < count) begin
      got = get_buffer_packed_dpic(BUFFER_TYPE_CALL, source, at + 8 * n, block) / 8;
      if (got > count - n) got = count - n;
      for (i = 0; i < got; i++) q.push_back(block[i]);
      n += got;
      if (got == 0) break;
    end
  endfunction

  // Fills d from the window; ok() tells whether the bytes were well formed.
  virtual function void get_descriptor(func_call_descriptor d);
    pb_source self = this;
    func_call_descriptor c;
    int unsigned outer;
    while (next()) begin
      if (wire_type == WIRE_LEN && (field inside {2, 3, 4, 201, 207, 208})) begin
        outer = enter();
        case (field)
          2: d.args = get_value();
          3: get_status(d);
          4: d.kwargs = get_value();
          201: get_attr_path(d);
          207: begin
            c = new;
            self.get_descriptor(c);
            d.child = c;
          end
          default: d.locals = get_value();
        endcase
        leave(outer);
      end else if (wire_type == WIRE_VARINT && field == 1) d.id = varint();
      else if (wire_type == WIRE_VARINT && field == 5) d.valid = varint() != 0;
      else if (wire_type == WIRE_VARINT && field == 206) d.access_type = int'(varint());
      else if (wire_type == WIRE_LEN && field == 200) d.attr_name = text();
      else skip(wire_type);
    end
  endfunction

  function void get_status(func_call_descriptor d);
    d.has_status = 1;
    while (next()) begin
      if (field == 1 && wire_type == WIRE_LEN) d.error_message = text();
      else if (field == 2 && wire_type == WIRE_VARINT) d.status_code = int'(varint());
      else skip(wire_type);
    end
  endfunction

  function void get_attr_path(func_call_descriptor d);
    d.has_attr_path = 1;
    while (next()) begin
      if (field == 1 && wire_type == WIRE_VARINT) d.path_id = varint();
      else if (field == 2 && wire_type == WIRE_VARINT) d.path_type = core_object_type_e'(int'(varint()));
      else if (field == 3 && wire_type == WIRE_LEN) d.path = text();
      else skip(wire_type);
    end
  endfunction
endclass

// A parameter of any ParamType number with the given payload bytes, sent as
// they are.
function automatic py_value py_raw(param_type_e kind, pb_writer payload);
  py_value v = new(kind);
  v.set_raw(payload.data);
  return v;
endfunction

`endif  // TAVRIK_WIRE_SVH
