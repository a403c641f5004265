// tavrik_values.svh: values that cross whole. Integers of any width up to
// PY_MAX_INT_BITS, Python bytes, SystemVerilog queues sent as one Python
// list, and results read back by value (FUNC_CALL_TYPE_VALUE) into queues.
//
// On the wire an integer beyond 64 bits and a bytes object are a
// PARAM_TYPE_OBJECT parameter whose ObjectParam names "int" (two's
// complement, least significant byte first, minimal length) or "bytes"
// (the raw bytes). The py_value keeps that payload as it travels (has_raw),
// so the writer and reader of tavrik_wire.svh carry it unchanged.
`ifndef TAVRIK_VALUES_SVH
`define TAVRIK_VALUES_SVH

// PY_MAX_INT_BITS, py_wide_t and the queue types are in tavrik_types.svh.

// ---- ObjectParam payloads ----

// A PARAM_TYPE_OBJECT value: ObjectParam { param_value = bytes (2),
// type_name (3) }.
function automatic py_value py_object_param(string type_name, py_bytes_t bytes);
  py_value v = new(PARAM_TYPE_OBJECT);
  pb_writer w = new;
  int unsigned i;
  if (bytes.size() != 0) begin
    w.put_tag(2, WIRE_LEN);
    w.put_varint(64'(bytes.size()));
    for (i = 0; i < bytes.size(); i++) w.data.push_back(bytes[i]);
  end
  w.string_field(3, type_name);
  v.set_raw(w.data);
  return v;
endfunction

// The type_name of a PARAM_TYPE_OBJECT value ("" for any other value) and,
// through `bytes`, its param_value.
function automatic string py_object_fields(py_value v, output py_bytes_t bytes);
  pb_writer w = new;
  pb_reader r;
  string type_name = "";
  int unsigned outer;
  bytes.delete();
  if (v == null || v.kind != PARAM_TYPE_OBJECT || !v.has_raw) return "";
  w.data = v.raw_bytes();
  r = pb_reader::over(w);
  while (r.next()) begin
    if (r.field == 2 && r.wire_type == WIRE_LEN) begin
      outer = r.enter();
      while (r.pos < r.limit) begin
        bytes.push_back(r.data[r.pos]);
        r.pos++;
      end
      r.leave(outer);
    end else if (r.field == 3 && r.wire_type == WIRE_LEN) type_name = r.text();
    else r.skip(r.wire_type);
  end
  return type_name;
endfunction

// ---- integers of any width ----

// The integer held in the low `width` bits (1 to PY_MAX_INT_BITS) of
// `value`, read as two's complement when `is_signed`. It travels as INT or
// UINT when it fits 64 bits, as an "int" ObjectParam otherwise. A value with
// X or Z bits cannot be sent: it is reported like a failed request and null
// is answered (never a zeroed value). Pass a narrower vector as is: it is
// zero-extended on the way in and `width` says which bits count.
function automatic py_value py_wide(py_wide_t value, int width, bit is_signed = 0);
  py_wide_t mask = '1;
  py_wide_t v;
  py_wide_t magnitude;
  py_bytes_t bytes;
  bit negative;
  int bit_length = 0;
  int nbytes;
  int i;
  // Under Verilator 5.006 a local queue keeps its contents from one call to
  // the next, automatic or not: every local queue here is emptied first.
  bytes.delete();
  if (width < 1 || width > PY_MAX_INT_BITS) begin
    tavrik::fail($sformatf("py_wide: width %0d is outside 1..%0d", width, PY_MAX_INT_BITS));
    return null;
  end
  if (width < PY_MAX_INT_BITS) mask = ~(mask << width);
  v = value & mask;
  if ($isunknown(v)) begin
    tavrik::fail($sformatf("py_wide: the %0d-bit value 'h%0h has X or Z bits: only 0 and 1 can go to Python",
                           width, v));
    return null;
  end
  negative = is_signed && v[width - 1];
  if (negative) v = v | ~mask;
  magnitude = v;
  if (negative) magnitude = ~v + 1'b1;
  for (i = width; i > 0 && bit_length == 0; i--) if (magnitude[i - 1]) bit_length = i;
  if (!negative && bit_length <= 64) return py_uint(v[63:0]);
  if (negative && (bit_length < 64 || (bit_length == 64 && magnitude[62:0] == 0)))
    return py_int(v[63:0]);
  // Python's length: (x.bit_length() + 8) // 8 bytes.
  nbytes = (bit_length + 8) / 8;
  for (i = 0; i < nbytes; i++) begin
    if (8 * i < PY_MAX_INT_BITS) bytes.push_back(v[8 * i +: 8]);
    else bytes.push_back(negative ? 8'hff : 8'h00);
  end
  return py_object_param("int", bytes);
endfunction

// The same for a vector of any width, its own width taken: PY_WIDE(field)
// for an unsigned one, PY_WIDE_SIGNED(field) for a signed one. (Passing a
// narrower vector to py_wide itself draws Verilator's WIDTH warning.)
`define PY_WIDE(x) tavrik_pkg::py_wide(tavrik_pkg::py_wide_t'(x), $bits(x), 0)
`define PY_WIDE_SIGNED(x) tavrik_pkg::py_wide(tavrik_pkg::py_wide_t'(x), $bits(x), 1)

// The integer value v (INT, UINT or an "int" ObjectParam) in PY_MAX_INT_BITS
// bits, two's complement; `ok` is 0, after the failure has been reported,
// when v is no integer or does not fit `width` bits signed (`is_signed`) or
// unsigned.
function automatic py_wide_t py_wide_of(py_value v, int width, bit is_signed, output bit ok);
  py_wide_t w = '0;
  py_wide_t limit;
  py_bytes_t bytes;
  string type_name;
  bit negative = 0;
  int i;
  ok = 0;
  if (v == null) begin
    tavrik::fail("as_wide: no value");
    return '0;
  end
  if (width < 1 || width > PY_MAX_INT_BITS) begin
    tavrik::fail($sformatf("as_wide: width %0d is outside 1..%0d", width, PY_MAX_INT_BITS));
    return '0;
  end
  if (v.kind == PARAM_TYPE_INT) begin
    negative = v.bits[63];
    w = {{(PY_MAX_INT_BITS - 64){negative}}, v.bits};
  end else if (v.kind == PARAM_TYPE_UINT) begin
    w[63:0] = v.bits;
  end else begin
    type_name = py_object_fields(v, bytes);
    if (type_name != "int") begin
      tavrik::fail($sformatf("value %s (%s) is not an integer", v.repr(), v.kind.name()));
      return '0;
    end
    if (bytes.size() != 0) negative = bytes[bytes.size() - 1][7];
    if (bytes.size() * 8 > PY_MAX_INT_BITS + 8) begin
      tavrik::fail($sformatf("as_wide: the integer has %0d bytes, more than %0d bits",
                             bytes.size(), PY_MAX_INT_BITS));
      return '0;
    end
    if (negative) w = '1;
    for (i = 0; i < bytes.size() && 8 * i < PY_MAX_INT_BITS; i++) w[8 * i +: 8] = bytes[i];
    // A 513th byte may only repeat the sign.
    if (bytes.size() * 8 > PY_MAX_INT_BITS && bytes[bytes.size() - 1] != (negative ? 8'hff : 8'h00)) begin
      tavrik::fail($sformatf("as_wide: the integer does not fit %0d bits", PY_MAX_INT_BITS));
      return '0;
    end
  end
  // In range: unsigned needs no bit at or above `width` and no sign; signed
  // needs the bits from width-1 up to be copies of the sign.
  limit = '1;
  if (is_signed) begin
    limit = limit << (width - 1);
    if (negative ? ((w & limit) != limit) : ((w & limit) != 0)) begin
      tavrik::fail($sformatf("as_wide: %s does not fit %0d signed bits", v.repr(), width));
      return '0;
    end
  end else begin
    if (width < PY_MAX_INT_BITS) limit = limit << width;
    else limit = '0;
    if (negative || (w & limit) != 0) begin
      tavrik::fail($sformatf("as_wide: %s does not fit %0d unsigned bits", v.repr(), width));
      return '0;
    end
  end
  ok = 1;
  return w;
endfunction

// The integer v in `width` bits, signed or unsigned; a reference (a numpy
// integer, say) is read by value first. An integer that does not fit, or a
// value that is no integer, is reported like a failed request and reads as
// 0. Assign the result to a narrower vector through a cast:
// field = 128'(py_as_wide(v, 128)).
function automatic py_wide_t py_as_wide(py_value v, int width, bit is_signed = 0);
  py_value value = v;
  bit ok;
  if (v != null && v.is_object()) value = v.value();
  if (value == null) return '0;
  return py_wide_of(value, width, is_signed, ok);
endfunction

// ---- bytes ----

function automatic py_value py_bytes(py_bytes_t bytes);
  return py_object_param("bytes", bytes);
endfunction

// ---- SystemVerilog queues as one Python list ----
//
// Each element's ParamWrapper is written straight into the list's payload,
// without a py_value per element: a block of ten thousand samples costs
// little more than the bytes themselves.

// Appends a length-delimited field 2 holding `inner`.
function automatic void py_put_element(pb_writer w, pb_writer inner);
  int unsigned i;
  w.put_tag(2, WIRE_LEN);
  w.put_varint(64'(inner.data.size()));
  for (i = 0; i < inner.data.size(); i++) w.data.push_back(inner.data[i]);
endfunction

// Appends a scalar element, ParamWrapper { payload = { field 2 fixed64 },
// type }, to the plain queue B. A macro, not a function: Verilator 5.006
// passes a ref queue to a function as a copy, and bytes pushed through a
// class handle would cost a reference-count update each. An all-default
// payload is left out, and so is type 0.
`define TAVRIK_PUT_FIXED64_ELEMENT(B, BITS, KIND) \
  begin \
    longint unsigned e_bits = BITS; \
    byte unsigned e_kind = 8'(KIND); \
    B.push_back(8'h12); \
    if (e_bits == 0) begin \
      if (e_kind == 0) B.push_back(8'd0); \
      else begin \
        B.push_back(8'd2); \
        B.push_back(8'h18); \
        B.push_back(e_kind); \
      end \
    end else begin \
      B.push_back(e_kind == 0 ? 8'd11 : 8'd13); \
      B.push_back(8'h12); \
      B.push_back(8'd9); \
      B.push_back(8'h11); \
      for (int k = 0; k < 8; k++) B.push_back(e_bits[8 * k +: 8]); \
      if (e_kind != 0) begin \
        B.push_back(8'h18); \
        B.push_back(e_kind); \
      end \
    end \
  end

function automatic py_value py_raw_list(pb_writer w);
  py_value v = new(PARAM_TYPE_LIST);
  v.set_raw(w.data);
  return v;
endfunction

function automatic py_value py_raw_bytes_list(py_bytes_t b);
  py_value v = new(PARAM_TYPE_LIST);
  v.set_raw(b);
  return v;
endfunction

// A Python list of the integers in q, sent as one block: an "int64_list"
// ObjectParam, eight bytes per element. The value keeps the integers as
// they are; the writer sends them a word per DPI element.
function automatic py_value py_list_of_ints(py_ints_t q);
  py_value v = new(PARAM_TYPE_OBJECT);
  v.set_int64s(q);
  return v;
endfunction

// The ObjectParam bytes of an "int64_list" block of q: param_value (field
// 2, length-delimited), then type_name (field 3).
function automatic py_bytes_t py_int64_list_bytes(py_ints_t q);
  py_bytes_t b;
  longint unsigned len = 64'(q.size()) * 8;
  longint unsigned e;
  int unsigned i;
  b.delete();  // see py_wide
  b.push_back(8'h12);
  while (len > 127) begin
    b.push_back({1'b1, len[6:0]});
    len = len >> 7;
  end
  b.push_back(len[7:0]);
  for (i = 0; i < q.size(); i++) begin
    e = q[i];
    for (int k = 0; k < 8; k++) b.push_back(e[8 * k +: 8]);
  end
  b.push_back(8'h1a);
  b.push_back(8'd10);
  for (i = 0; i < 10; i++) b.push_back(PY_INT64_LIST[8 * (9 - i) +: 8]);
  return b;
endfunction

// The integers of an "int64_list" ObjectParam, read straight from its
// bytes; 0 when the bytes are anything else.
function automatic bit py_parse_int64_list(py_bytes_t raw, output py_ints_t q);
  int unsigned p = 0;
  int unsigned n = raw.size();
  int unsigned start = 0;
  int unsigned stop = 0;
  int unsigned shift;
  longint unsigned len;
  longint unsigned e;
  bit named = 0;
  byte unsigned tag;
  q.delete();
  while (p < n) begin
    tag = raw[p];
    p++;
    if (tag != 8'h12 && tag != 8'h1a) return 0;
    len = 0;
    shift = 0;
    forever begin
      if (p >= n || shift > 56) return 0;
      len |= longint'(raw[p][6:0]) << shift;
      shift += 7;
      p++;
      if (!raw[p - 1][7]) break;
    end
    if (64'(p) + len > 64'(n)) return 0;
    if (tag == 8'h12) begin
      start = p;
      stop = p + int'(len);
    end else begin
      if (len != 10) return 0;
      for (int k = 0; k < 10; k++) if (raw[p + k] != PY_INT64_LIST[8 * (9 - k) +: 8]) return 0;
      named = 1;
    end
    p += int'(len);
  end
  if (!named || (stop - start) % 8 != 0) return 0;
  for (p = start; p < stop; p += 8) begin
    e = {raw[p + 7], raw[p + 6], raw[p + 5], raw[p + 4], raw[p + 3], raw[p + 2], raw[p + 1], raw[p]};
    q.push_back(longint'(e));
  end
  return 1;
endfunction

function automatic py_value py_list_of_reals(py_reals_t q);
  py_bytes_t b;
  int unsigned i;
  b.delete();  // see py_wide
  for (i = 0; i < q.size(); i++) `TAVRIK_PUT_FIXED64_ELEMENT(b, $realtobits(q[i]), PARAM_TYPE_REAL)
  return py_raw_bytes_list(b);
endfunction

function automatic py_value py_list_of_strings(py_strings_t q);
  pb_writer w = new;
  pb_writer element = new;
  int unsigned i;
  for (i = 0; i < q.size(); i++) begin
    element.clear();
    element.put_value(py_str(q[i]));
    py_put_element(w, element);
  end
  return py_raw_list(w);
endfunction

// A list of Python bytes objects, one per byte queue.
function automatic py_value py_list_of_bytes(py_bytes_list_t q);
  pb_writer w = new;
  pb_writer element = new;
  py_value b;
  int unsigned i;
  for (i = 0; i < q.size(); i++) begin
    element.clear();
    b = py_bytes(q[i]);
    element.put_value(b);
    py_put_element(w, element);
  end
  return py_raw_list(w);
endfunction

// ---- results by value ----

// The FUNC_CALL_TYPE_VALUE request (or `access`, another by-value one) on
// reference o: attribute `name` when not empty, called with `args` when args
// is not null.
function automatic py_value py_value_request(py_value o, string name, py_value args,
                                             access_type_e access = FUNC_CALL_TYPE_VALUE);
  func_call_descriptor r = tavrik::on(o, access);
  r.attr_name = name;
  if (args != null) r.args = args;
  return tavrik::result(r);
endfunction

// The integers of a list payload (TupleParam) as the engine writes them,
// read straight from the bytes; 0 when an element is anything but an INT or
// UINT, which the caller then reads the slow way.
function automatic bit py_parse_int_list(py_bytes_t raw, output py_ints_t q);
  int unsigned p = 0;
  int unsigned element_end;
  int unsigned n = raw.size();
  longint unsigned len;
  longint unsigned bits;
  byte unsigned b;
  int shift;
  q.delete();
  while (p < n) begin
    if (raw[p] != 8'h12) return 0;
    p++;
    // The element's length: a varint.
    len = 0;
    shift = 0;
    do begin
      if (p >= n || shift > 56) return 0;
      b = raw[p];
      p++;
      len = len | (longint'(b[6:0]) << shift);
      shift += 7;
    end while (b[7]);
    element_end = p + int'(len);
    if (element_end > n) return 0;
    bits = 0;
    while (p < element_end) begin
      b = raw[p];
      p++;
      if (b == 8'h12) begin
        // payload: empty, or IntParam/UintParam { field 2 fixed64 }
        if (p >= element_end) return 0;
        b = raw[p];
        p++;
        if (b == 8'd9 && p + 9 <= element_end && raw[p] == 8'h11) begin
          for (int i = 0; i < 8; i++) bits[8 * i +: 8] = raw[p + 1 + i];
          p += 9;
        end else if (b != 0) return 0;
      end else if (b == 8'h18) begin
        // parameter_type: INT (0, normally left out) or UINT (5)
        if (p >= element_end) return 0;
        b = raw[p];
        p++;
        if (b != 8'(PARAM_TYPE_INT) && b != 8'(PARAM_TYPE_UINT)) return 0;
      end else return 0;
    end
    q.push_back(bits);
  end
  return 1;
endfunction

`endif  // TAVRIK_VALUES_SVH
