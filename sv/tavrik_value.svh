// tavrik_value.svh: py_value, the one class for every Python value and object
// reference, with the requests on a referenced object, and the package
// functions that build values (py_int ... py_dict).
`ifndef TAVRIK_VALUE_SVH
`define TAVRIK_VALUE_SVH

typedef class value_codec;
typedef class func_call_descriptor;
typedef class tavrik;
typedef class tavrik_state;
typedef class pb_reader;
typedef class pb_writer;
typedef class py_value;

// The contents only some values have, held apart from py_value in objects
// made when first needed: under Verilator every SV queue allocates about
// 600 bytes even while empty, and most values are scalars.
class py_value_queue;
  // Keyed by position: an associative array allocates nothing while empty
  // and one small node per element, where a queue takes about 600 bytes at
  // once, and most tuples that cross hold an argument or two.
  protected py_value q[int];

  function void push(py_value v);
    q[q.num()] = v;
  endfunction

  function int size();
    return q.num();
  endfunction

  // Element i, 0 <= i < size().
  function py_value at(int i);
    return q[i];
  endfunction
endclass

class py_byte_queue;
  byte unsigned q[$];
endclass

// The integers of an "int64_list" block, kept as words: the writer sends
// them and the reader fills them a 64-bit word per DPI element, never a
// byte at a time.
class py_int64_block;
  py_ints_t q;
endclass

// One Python value as a ParamWrapper carries it; `kind` is its ParamType.
//
// The same class is the reference to an object in the engine's registry
// (kind PARAM_TYPE_CORE_OBJECT: `id`, `core_type`, type name in `text`),
// with the methods that act on that object. Every value and reference is a
// py_value, so a method argument always has the exact type of its formal,
// as Verilator 5.006 requires: it cannot pass a derived handle, a typedef'd
// one or a literal null to a class method.
class py_value;
  param_type_e kind;
  // INT and UINT: the 64 bits; REAL: $realtobits of the float; BOOL: 0 or 1.
  // (A class member of type real does not compile under Verilator 5.006.)
  longint unsigned bits;
  // STRING: the text; reference: the name of the object's type.
  string text = "";
  // Tuple and list elements, dict keys; dict values, one per key; the kept
  // payload bytes (has_raw). Each is null while there are none: read them
  // through size(), item(), val() and raw_bytes(). A tuple's or list's
  // first two elements are kept in first_item and second_item instead, and
  // `elems` holds the rest: most tuples that cross hold an argument or two,
  // and each holder is two more objects to make.
  py_value_queue elems;
  protected py_value first_item;
  protected py_value second_item;
  protected int inline_items;
  py_value_queue dict_vals;
  py_byte_queue payload;
  // An "int64_list" ObjectParam keeps its integers here instead of in
  // `payload` (see set_int64s); raw_bytes() still answers its bytes.
  py_int64_block int64s;
  // Reference: registry id and classification.
  longint unsigned id;
  core_object_type_e core_type;
  // Reference: the engine run that answered it (tavrik::engine_run()). Each
  // run starts a fresh registry whose ids start again at 0, so an id from an
  // ended run may name another object now: requests on such a reference are
  // refused. 0, as py_ref() leaves it, is never checked.
  int unsigned run;
  // A kind this package does not model keeps its payload bytes unchanged.
  bit has_raw;

  function new(param_type_e value_kind);
    kind = value_kind;
  endfunction

  // ---- building ----

  // Appends an element to a tuple or list; returns this value.
  function py_value add(py_value item);
    if (elems == null && inline_items == 0) begin
      first_item = item;
      inline_items = 1;
    end else if (elems == null && inline_items == 1) begin
      second_item = item;
      inline_items = 2;
    end else begin
      if (elems == null) elems = new;
      elems.push(item);
    end
    return this;
  endfunction

  // Adds an entry to a dict; returns this value. Entries keep their order and
  // a repeated key is sent twice (Python keeps the last value).
  function py_value put(py_value key, py_value value);
    if (elems == null) elems = new;
    if (dict_vals == null) dict_vals = new;
    elems.push(key);
    dict_vals.push(value);
    return this;
  endfunction

  // ---- reading ----

  function int size();
    if (elems == null) return inline_items;
    return inline_items + elems.size();
  endfunction

  // Element i of a tuple or list, key i of a dict; null out of range.
  function py_value item(int i);
    if (i < 0) return null;
    if (i < inline_items) begin
      if (i == 0) return first_item;
      return second_item;
    end
    // Nested: Verilator may evaluate both sides of || (no null check first).
    if (elems == null) return null;
    if (i - inline_items >= elems.size()) return null;
    return elems.at(i - inline_items);
  endfunction

  function py_value val(int i);
    if (dict_vals == null) return null;
    if (i < 0 || i >= dict_vals.size()) return null;
    return dict_vals.at(i);
  endfunction

  // The payload bytes a value keeps (has_raw); empty when it keeps none.
  function py_bytes_t raw_bytes();
    py_bytes_t none;
    none.delete();  // see py_wide: a local queue keeps its contents otherwise
    if (int64s != null) return py_int64_list_bytes(int64s.q);
    if (payload == null) return none;
    return payload.q;
  endfunction

  // Keeps `bytes` as the value's payload, sent as they are.
  function void set_raw(py_bytes_t bytes);
    if (payload == null) payload = new;
    has_raw = 1;
    payload.q = bytes;
    int64s = null;
  endfunction

  // The integers of an "int64_list" block, kept as words or as its bytes;
  // 0 for any other value.
  function bit int64_list(output py_ints_t ints);
    ints.delete();  // see py_wide: a local queue keeps its contents otherwise
    if (int64s != null) begin
      ints = int64s.q;
      return 1;
    end
    if (kind != PARAM_TYPE_OBJECT || payload == null) return 0;
    return py_parse_int64_list(payload.q, ints);
  endfunction

  // Makes this PARAM_TYPE_OBJECT value the "int64_list" block of `ints`.
  function void set_int64s(py_ints_t ints);
    if (int64s == null) int64s = new;
    has_raw = 1;
    payload = null;
    int64s.q = ints;
  endfunction

  function bit is_none_value();
    return kind == PARAM_TYPE_NONE;
  endfunction

  function bit is_object();
    return kind == PARAM_TYPE_CORE_OBJECT;
  endfunction

  function bit is_sequence();
    return kind == PARAM_TYPE_TUPLE || kind == PARAM_TYPE_LIST || kind == PARAM_TYPE_TUPLE_AUX;
  endfunction

  // Whether a request may name this reference in engine run `current`: it
  // is one, of that run or of no run (py_ref()).
  function bit live_in(int unsigned current);
    return kind == PARAM_TYPE_CORE_OBJECT && (run == 0 || run == current);
  endfunction

  // This value's kind when it is a scalar the field road sends with a call
  // by value (an integer, float, bool or None, not kept as bytes), with its
  // bits; -1 otherwise.
  function int call_scalar(output longint unsigned scalar_bits);
    scalar_bits = bits;
    if (has_raw || int64s != null) return -1;
    if (!(kind inside {PARAM_TYPE_INT, PARAM_TYPE_UINT, PARAM_TYPE_REAL, PARAM_TYPE_BOOL, PARAM_TYPE_NONE}))
      return -1;
    return kind;
  endfunction

  // For a tuple of at most TAVRIK_FIELD_SCALARS call scalars (call_scalar),
  // their number, kinds and bits; -1 for any other value.
  function int call_scalars(output int kinds[TAVRIK_FIELD_SCALARS],
                            output longint unsigned scalar_bits[TAVRIK_FIELD_SCALARS]);
    py_value e;
    longint unsigned b;
    int k;
    int n = size();
    if (kind != PARAM_TYPE_TUPLE || has_raw || n > int'(TAVRIK_FIELD_SCALARS)) return -1;
    // The inline elements are read in place, with no handle copied.
    for (int i = 0; i < n; i++) begin
      if (i == 0) begin
        if (first_item == null) return -1;
        k = first_item.call_scalar(b);
      end else if (i == 1) begin
        if (second_item == null) return -1;
        k = second_item.call_scalar(b);
      end else begin
        e = item(i);
        if (e == null) return -1;
        k = e.call_scalar(b);
      end
      if (k < 0) return -1;
      kinds[i] = k;
      scalar_bits[i] = b;
    end
    return n;
  endfunction

  function bit is_integer();
    return kind == PARAM_TYPE_INT || kind == PARAM_TYPE_UINT;
  endfunction

  // An INT reads as signed, a UINT as unsigned; both give their 64 bits to
  // either accessor. The wrong kind is reported like a failed request and
  // reads as 0 or the empty string. A reference (a numpy scalar, say) is
  // read by value first, in one request.
  //
  // A value read on this object's own members, with no handle: every access
  // through a handle copies it under Verilator (two atomic reference-count
  // updates), and a result is read after every call.
  function longint as_int();
    return as_uint();
  endfunction

  function longint unsigned as_uint();
    py_value v;
    if (kind != PARAM_TYPE_CORE_OBJECT) begin
      if (!is_integer()) wrong_kind("an integer");
      return bits;
    end
    v = value();
    if (v == null) return 0;
    if (!v.is_integer()) v.wrong_kind("an integer");
    return v.bits;
  endfunction

  function real as_real();
    py_value v;
    if (kind == PARAM_TYPE_REAL) return $bitstoreal(bits);
    v = scalar_view();
    if (v == null) return 0.0;
    if (v.kind != PARAM_TYPE_REAL) begin
      v.wrong_kind("a float");
      return 0.0;
    end
    return $bitstoreal(v.bits);
  endfunction

  // This value, or for a reference the object's value (null when that
  // request failed).
  protected function py_value scalar_view();
    if (kind == PARAM_TYPE_CORE_OBJECT) return value();
    return this;
  endfunction

  function string as_string();
    if (kind != PARAM_TYPE_STRING) begin
      wrong_kind("a string");
      return "";
    end
    return text;
  endfunction

  function bit as_bool();
    if (kind != PARAM_TYPE_BOOL) wrong_kind("a bool");
    return bits[0];
  endfunction

  // Python-like text: None, True, 5, 2.5, 'abc', (1,), [1, 2], {'a': 1},
  // <list #7> for a reference.
  function string repr();
    value_codec c = tavrik::codec();
    return c.repr(this);
  endfunction

  // Same kind and contents; an INT and a UINT of the same number are the
  // same integer, references are the same when their ids are.
  function bit same(py_value other);
    value_codec c = tavrik::codec();
    return c.same(this, other);
  endfunction

  protected function void wrong_kind(string wanted);
    tavrik::fail($sformatf("value %s (%s) is not %s", repr(), kind.name(), wanted));
  endfunction

  // ---- requests on a referenced object ----
  //
  // Results are values, or references recorded in the innermost open scope;
  // a failed request answers null (0, "" for the scalar answers) after it
  // has been reported (see tavrik::send).

  // The attribute's value, not called (FUNC_CALL_TYPE_REF).
  function py_value get_attr(string name);
    py_value none;
    return tavrik::request_on(this, FUNC_CALL_TYPE_REF, name, none, none);
  endfunction

  // Calls method `name` (this object itself when empty) with the positional
  // arguments in `args`, a tuple or list (py_tuple() for none).
  function py_value call(string name, py_value args);
    py_value none;
    return tavrik::request_on(this, FUNC_CALL_TYPE_ATTR, name, args, none);
  endfunction

  // The same with keyword arguments from `kwargs`, a dict.
  function py_value call_kw(string name, py_value args, py_value kwargs);
    return tavrik::request_on(this, FUNC_CALL_TYPE_ATTR, name, args, kwargs);
  endfunction

  function py_value get(py_value key);
    py_value none;
    return tavrik::request_on(this, FUNC_CALL_TYPE_GET, "", py_tuple(key), none);
  endfunction

  // The changing requests answer 1 on success; the object keeps its id.
  function bit set(py_value key, py_value value);
    func_call_descriptor r = tavrik::on(this, FUNC_CALL_TYPE_SET);
    r.args = py_tuple(key, value);
    return tavrik::succeeded(r);
  endfunction

  function bit clear();
    return tavrik::succeeded(tavrik::on(this, FUNC_CALL_TYPE_CLEAR));
  endfunction

  // The engine takes the position as an unsigned 32-bit number; a negative
  // one is refused by the engine.
  function bit insert(longint index, py_value value);
    func_call_descriptor r = tavrik::on(this, FUNC_CALL_TYPE_INSERT);
    r.args = py_tuple(py_integer(index), value);
    return tavrik::succeeded(r);
  endfunction

  function bit append(py_value value);
    func_call_descriptor r = tavrik::on(this, FUNC_CALL_TYPE_APPEND);
    r.args = py_tuple(value);
    return tavrik::succeeded(r);
  endfunction

  function longint unsigned len();
    py_value v = tavrik::result(tavrik::on(this, FUNC_CALL_TYPE_LEN));
    if (v == null) return 0;
    return v.as_uint();
  endfunction

  function bit contains(py_value value);
    func_call_descriptor r = tavrik::on(this, FUNC_CALL_TYPE_CONTAINS);
    r.args = py_tuple(value);
    return tavrik::bool_result(r);
  endfunction

  // Python's `is`.
  function bit is_same(py_value other);
    func_call_descriptor r = tavrik::on(this, FUNC_CALL_TYPE_IS);
    r.args = py_tuple(other);
    return tavrik::bool_result(r);
  endfunction

  function bit is_none();
    return tavrik::bool_result(tavrik::on(this, FUNC_CALL_TYPE_IS_NONE));
  endfunction

  // Python's `==`.
  function bit equals(py_value other);
    func_call_descriptor r = tavrik::on(this, FUNC_CALL_TYPE_EQUAL);
    r.args = py_tuple(other);
    return tavrik::bool_result(r);
  endfunction

  function string doc();
    func_call_descriptor r = tavrik::on(this, FUNC_CALL_TYPE_DOC);
    py_value v;
    r.args = py_tuple();
    v = tavrik::result(r);
    if (v == null) return "";
    return v.as_string();
  endfunction

  function longint unsigned ref_count();
    func_call_descriptor r = tavrik::on(this, FUNC_CALL_TYPE_REF_COUNT);
    py_value v;
    r.args = py_tuple();
    v = tavrik::result(r);
    if (v == null) return 0;
    return v.as_uint();
  endfunction

  // ---- values that cross whole (tavrik_values.svh) ----

  // The referenced object converted by value, nested, in one request
  // (FUNC_CALL_TYPE_VALUE): integers of any size and anything with
  // __index__ (numpy integers), floats and float-likes (numpy floats), str,
  // bytes, bool, None, and tuples, lists and dicts of those; numpy arrays
  // come as lists. Nothing is registered. An object that cannot be converted
  // fails the request with its Python type and place:
  // "Cannot convert object of type 'set' at [2]['k'] to a value.".
  function py_value value();
    return py_value_request(this, "", null);
  endfunction

  // Calls method `name` (the object itself when empty) with the positional
  // arguments in `args` and answers the result by value, in one request.
  function py_value call_value(string name, py_value args);
    return py_value_request(this, name, args);
  endfunction

  // (Integers of any width: py_as_wide(v, width, is_signed), a package
  // function, as Verilator 5.006 refuses methods answering more than 64 bits.)

  // The bytes of a Python bytes value (a reference is read by value first);
  // any other value is reported and reads as no bytes.
  function py_bytes_t as_bytes();
    py_value v = scalar_view();
    py_bytes_t b;
    b.delete();  // see py_wide: a local queue keeps its contents otherwise
    if (v == null) return b;
    if (py_object_fields(v, b) != "bytes") v.wrong_kind("bytes");
    return b;
  endfunction

  // The elements of a tuple or list (a reference, a numpy array say, is read
  // by value first) as a queue: integers, floats or strings. An element of
  // another kind is reported and reads as 0, 0.0 or "".
  function py_ints_t as_ints();
    py_value v = scalar_view();
    py_value e;
    py_ints_t q;
    int i;
    q.delete();  // see py_wide: a local queue keeps its contents otherwise
    if (v == null) return q;
    // A block of 64-bit integers (py_list_of_ints, call_ints).
    if (v.int64_list(q)) return q;
    if (!v.is_sequence()) v.wrong_kind("a tuple or list");
    for (i = 0; i < v.size(); i++) begin
      e = v.item(i);
      if (!e.is_integer()) e.wrong_kind("an integer");
      q.push_back(e.bits);
    end
    return q;
  endfunction

  // Calls method `name` with `args` and answers the list of integers it
  // returns, by value, in one request: the fast way for a block of samples,
  // read without an object per element. A result that is not a list or
  // tuple of integers is read as by call_value(...).as_ints().
  function py_ints_t call_ints(string name, py_value args);
    tavrik_state s = tavrik::state();
    pb_reader r = s.reader;
    pb_writer w;
    py_value v;
    py_value slow;
    py_ints_t q;
    q.delete();  // see py_wide: a local queue keeps its contents otherwise
    r.raw_lists = 1;
    v = py_value_request(this, name, args, FUNC_CALL_TYPE_VALUE_INT64S);
    r.raw_lists = 0;
    if (v == null) return q;
    // A block (an "int64_list" object) or anything but a kept list: as_ints.
    if (v.kind == PARAM_TYPE_OBJECT || !v.has_raw || !v.is_sequence()) return v.as_ints();
    if (py_parse_int_list(v.raw_bytes(), q)) return q;
    // Not integers only: read the kept bytes element by element.
    w = new;
    w.data = v.raw_bytes();
    r = pb_reader::over(w);
    slow = r.get_payload(v.kind);
    return slow.as_ints();
  endfunction

  function py_reals_t as_reals();
    py_value v = scalar_view();
    py_value e;
    py_reals_t q;
    int i;
    q.delete();  // see py_wide: a local queue keeps its contents otherwise
    if (v == null) return q;
    if (!v.is_sequence()) v.wrong_kind("a tuple or list");
    for (i = 0; i < v.size(); i++) begin
      e = v.item(i);
      if (e.kind == PARAM_TYPE_REAL) q.push_back($bitstoreal(e.bits));
      else begin
        e.wrong_kind("a float");
        q.push_back(0.0);
      end
    end
    return q;
  endfunction

  function py_strings_t as_strings();
    py_value v = scalar_view();
    py_value e;
    py_strings_t q;
    int i;
    q.delete();  // see py_wide: a local queue keeps its contents otherwise
    if (v == null) return q;
    if (!v.is_sequence()) v.wrong_kind("a tuple or list");
    for (i = 0; i < v.size(); i++) begin
      e = v.item(i);
      if (e.kind != PARAM_TYPE_STRING) e.wrong_kind("a string");
      q.push_back(e.text);
    end
    return q;
  endfunction

  // Drops this reference's registry entry (FUNC_CALL_TYPE_DEL); the Python
  // object lives on while anything else in the interpreter refers to it.
  function bit free();
    func_call_descriptor r;
    if (!tavrik::is_stale(this)) return tavrik::release_id(id);
    r = new(FUNC_CALL_TYPE_DEL);
    r.set_context(id);
    r.refusal = tavrik::stale_text(this);
    return tavrik::succeeded(r);
  endfunction
endclass

// --------------------------------------------------------------------------
// Value constructors
// --------------------------------------------------------------------------

function automatic py_value py_scalar(param_type_e kind, longint unsigned bits);
  py_value v = new(kind);
  v.bits = bits;
  return v;
endfunction

// PARAM_TYPE_INT whatever the sign.
function automatic py_value py_int(longint value);
  return py_scalar(PARAM_TYPE_INT, value);
endfunction

function automatic py_value py_uint(longint unsigned value);
  return py_scalar(PARAM_TYPE_UINT, value);
endfunction

// INT when negative, UINT otherwise: the form in which the engine answers
// integers.
function automatic py_value py_integer(longint value);
  if (value < 0) return py_scalar(PARAM_TYPE_INT, value);
  return py_scalar(PARAM_TYPE_UINT, value);
endfunction

function automatic py_value py_real(real value);
  return py_scalar(PARAM_TYPE_REAL, $realtobits(value));
endfunction

function automatic py_value py_bool(bit value);
  return py_scalar(PARAM_TYPE_BOOL, {63'b0, value});
endfunction

function automatic py_value py_none();
  py_value v = new(PARAM_TYPE_NONE);
  return v;
endfunction

// SystemVerilog strings hold no NUL bytes; any other byte goes out as is.
function automatic py_value py_str(string value);
  py_value v = new(PARAM_TYPE_STRING);
  v.text = value;
  return v;
endfunction

// A reference to registry entry `id`, for objects known by id alone.
function automatic py_value py_ref(longint unsigned id, core_object_type_e core_type = OBJ,
                                    string type_name = "");
  py_value v = new(PARAM_TYPE_CORE_OBJECT);
  v.id = id;
  v.core_type = core_type;
  v.text = type_name;
  return v;
endfunction

function automatic py_value py_seq(param_type_e kind, py_value a = null, py_value b = null,
                                   py_value c = null, py_value d = null, py_value e = null,
                                   py_value f = null, py_value g = null, py_value h = null);
  py_value s = new(kind);
  if (a != null) void'(s.add(a));
  if (b != null) void'(s.add(b));
  if (c != null) void'(s.add(c));
  if (d != null) void'(s.add(d));
  if (e != null) void'(s.add(e));
  if (f != null) void'(s.add(f));
  if (g != null) void'(s.add(g));
  if (h != null) void'(s.add(h));
  return s;
endfunction

// Up to eight elements: the first null argument ends them (None is
// py_none()). Longer sequences grow with add().
function automatic py_value py_tuple(py_value a = null, py_value b = null, py_value c = null,
                                     py_value d = null, py_value e = null, py_value f = null,
                                     py_value g = null, py_value h = null);
  return py_seq(PARAM_TYPE_TUPLE, a, b, c, d, e, f, g, h);
endfunction

function automatic py_value py_list(py_value a = null, py_value b = null, py_value c = null,
                                    py_value d = null, py_value e = null, py_value f = null,
                                    py_value g = null, py_value h = null);
  return py_seq(PARAM_TYPE_LIST, a, b, c, d, e, f, g, h);
endfunction

// Up to four entries, more with put().
function automatic py_value py_dict(py_value k0 = null, py_value v0 = null,
                                    py_value k1 = null, py_value v1 = null,
                                    py_value k2 = null, py_value v2 = null,
                                    py_value k3 = null, py_value v3 = null);
  py_value d = new(PARAM_TYPE_DICT);
  if (k0 != null) void'(d.put(k0, v0));
  if (k1 != null) void'(d.put(k1, v1));
  if (k2 != null) void'(d.put(k2, v2));
  if (k3 != null) void'(d.put(k3, v3));
  return d;
endfunction

`endif  // TAVRIK_VALUE_SVH
