// tavrik_pkg: the SystemVerilog side of Tavrik.
//
// One `import tavrik_pkg::*;` gives a testbench the DPI-C imports of
// libtavrik.so, the protocol-buffer coding of requests and responses, values
// and object references, and the `tavrik` class that runs the engine and sends
// requests:
//
//   py_value m;
//   py_value v;
//   tavrik::start();
//   m = tavrik::import_module("math");
//   v = m.call("gcd", py_tuple(py_int(12), py_int(18)));
//   $display("gcd = %0d", v.as_int());
//   tavrik::shutdown();
//
// Written for Verilator 5.006 as well as for full simulators, so the code keeps
// to what that release compiles correctly:
//   - one class, py_value, for every value and object reference, and no
//     method argument with a default of null: a class method takes neither a
//     derived nor a typedef'd handle, nor a literal null (package functions,
//     such as py_tuple, do);
//   - no function calls itself: nested values and descriptors recurse through
//     a virtual method reached through a base-class handle;
//   - no class member of type real (a float is kept as its 64 bits);
//   - methods are called on variables, never on a function's result;
//   - `?:` never guards a method call on a handle that may be null;
//   - mutable client state lives in an object, not in static variables, and
//     a member written twice in one method with a call in between is written
//     through a method: the optimiser drops such first writes otherwise;
//   - one side-effecting call per expression where their order matters.
//
// For a testbench under that release: pass variables or package-function
// results to methods, never a literal null; calls within one expression may
// run in any order; class objects are freed between time steps, so requests
// sent by the thousand within one time step hold their memory until time
// advances.
`ifndef TAVRIK_PKG_SV
`define TAVRIK_PKG_SV

package tavrik_pkg;

  // --------------------------------------------------------------------------
  // Library exports
  // --------------------------------------------------------------------------

  import "DPI-C" function int unsigned allocate_buffer_dpic(input int buf_type, input int unsigned hint);
  import "DPI-C" function int push_buffer_data_dpic(input int buf_type, input int unsigned id,
                                                    input byte unsigned data);
  import "DPI-C" function int unsigned get_buffer_size_dpic(input int buf_type, input int unsigned id);
  import "DPI-C" function byte unsigned get_buffer_data_dpic(input int buf_type, input int unsigned id,
                                                             input int unsigned index);
  import "DPI-C" function void release_buffer_dpic(input int buf_type, input int unsigned id);
  import "DPI-C" function int is_buffer_exist_dpic(input int buf_type, input int unsigned id);

  import "DPI-C" function longint unsigned get_hash_dpic(input longint unsigned value);
  import "DPI-C" function longint get_nanoseconds();
  // Varint decoding step: acc | ((value & ~0x80) << (7 * group % 64)).
  import "DPI-C" function longint unsigned ysATEbXuFf8XxS9jY6ydkbppjywU46WZ(
      input longint unsigned value, input byte unsigned group, input longint unsigned acc,
      input longint unsigned unused);
  // Varint decoding continues: bit 7 of byte set, count < limit, flag != 0.
  import "DPI-C" function int bpSFjAD7A0oa568HJBVxWHW2oW8j3Aoa(
      input byte unsigned data, input byte unsigned count, input byte unsigned limit,
      input byte unsigned flag);
  // Varint encoding continues: value > 127 and flag != 0.
  import "DPI-C" function int rk8mXMB6huoYEs7SpsHq2P09NcDwIIm89(
      input longint unsigned value, input byte unsigned flag, input longint unsigned unused);
  // Protocol-buffer tag: (field << 3) | wire_type.
  import "DPI-C" function int q4k9cdbvBlnB0(input int field, input int wire_type, input int unused);

  import "DPI-C" function int initialize_python_env_dpic(input int unsigned id, input int unused);
  import "DPI-C" function int start_python_simulation_dpic();
  import "DPI-C" function int py_request_dpic(input int unsigned request_id,
                                              output int unsigned response_id);
  import "DPI-C" function int is_python_interpreter_running_dpic();
  import "DPI-C" function int is_python_simulation_completed_dpic();
  import "DPI-C" function int wait_for_python_simulation_termination_dpic();
  import "DPI-C" function void stop_python_simulation_dpic();

  // The library reads and writes buffers of this type only.
  localparam int BUFFER_TYPE_CALL = 0;

  // Status of a request that got no answer from the engine (the request buffer
  // was refused, the response did not parse, the engine is not running). The
  // engine's own codes are the StatusCode values 0, 1 and 2.
  localparam int TAVRIK_NO_ANSWER = -1;

  // --------------------------------------------------------------------------
  // Schema enums
  // --------------------------------------------------------------------------

  typedef enum int {
    STATUS_CODE_SUCCESS   = 0,
    STATUS_CODE_ERROR     = 1,
    STATUS_CODE_EXCEPTION = 2
  } status_code_e;

  typedef enum int {
    MODULE     = 0,
    FUNC       = 1,
    OBJ        = 2,
    LIST       = 3,
    DICT       = 4,
    TUPLE      = 5,
    BASIC_TYPE = 6
  } core_object_type_e;

  typedef enum int {
    PARAM_TYPE_INT         = 0,
    PARAM_TYPE_UINT        = 5,
    PARAM_TYPE_OBJECT      = 1,
    PARAM_TYPE_STRING      = 2,
    PARAM_TYPE_REAL        = 3,
    PARAM_TYPE_ENUM        = 4,
    PARAM_TYPE_TUPLE       = 6,
    PARAM_TYPE_LIST        = 10,
    PARAM_TYPE_DICT        = 7,
    PARAM_TYPE_BOOL        = 8,
    PARAM_TYPE_NONE        = 9,
    PARAM_TYPE_PAIR        = 11,
    PARAM_TYPE_CORE_OBJECT = 12,
    PARAM_TYPE_ERROR       = 13,
    PARAM_TYPE_TUPLE_AUX   = 14
  } param_type_e;

  typedef enum int {
    FUNC_CALL_TYPE_FUNC      = 0,
    FUNC_CALL_TYPE_ATTR      = 1,
    FUNC_CALL_TYPE_PRINT     = 2,
    FUNC_CALL_TYPE_IMPORT    = 3,
    FUNC_CALL_TYPE_SHUTDOWN  = 4,
    FUNC_CALL_TYPE_EXEC      = 5,
    FUNC_CALL_TYPE_EVAL      = 6,
    FUNC_CALL_TYPE_EVAL_FILE = 7,
    FUNC_CALL_TYPE_REF       = 8,
    FUNC_CALL_TYPE_DEL       = 9,
    FUNC_CALL_TYPE_SET       = 10,
    FUNC_CALL_TYPE_GET       = 11,
    FUNC_CALL_TYPE_LEN       = 12,
    FUNC_CALL_TYPE_CLEAR     = 13,
    FUNC_CALL_TYPE_INSERT    = 14,
    FUNC_CALL_TYPE_APPEND    = 15,
    FUNC_CALL_TYPE_CONTAINS  = 16,
    FUNC_CALL_TYPE_CREATE    = 17,
    FUNC_CALL_TYPE_GLOBALS   = 18,
    FUNC_CALL_TYPE_IS        = 19,
    FUNC_CALL_TYPE_IS_NONE   = 20,
    FUNC_CALL_TYPE_EQUAL     = 21,
    FUNC_CALL_TYPE_DOC       = 22,
    FUNC_CALL_TYPE_REF_COUNT = 23
  } access_type_e;

  // Enumerator name of an access type as the engine writes it; numbers outside
  // the enum read "UNKNOWN".
  function automatic string access_type_name(int value);
    access_type_e e = access_type_e'(value);
    string name = e.name();
    if (name.len() == 0) return "UNKNOWN";
    return name;
  endfunction

  function automatic string status_code_name(int value);
    status_code_e e = status_code_e'(value);
    string name = e.name();
    if (value == TAVRIK_NO_ANSWER) return "NO_ANSWER";
    if (name.len() == 0) return $sformatf("STATUS_CODE_%0d", value);
    return name;
  endfunction

  // Protocol-buffer wire types.
  localparam int WIRE_VARINT  = 0;
  localparam int WIRE_FIXED64 = 1;
  localparam int WIRE_LEN     = 2;
  localparam int WIRE_FIXED32 = 5;

  // --------------------------------------------------------------------------
  // Values
  // --------------------------------------------------------------------------

  typedef class value_codec;
  typedef class func_call_descriptor;
  typedef class tavrik;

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
    // Tuple and list elements; dict keys.
    py_value items[$];
    // Dict values, one per key.
    py_value vals[$];
    // Reference: registry id and classification.
    longint unsigned id;
    core_object_type_e core_type;
    // A kind this package does not model keeps its payload bytes unchanged.
    bit has_raw;
    byte unsigned raw[$];

    function new(param_type_e value_kind);
      kind = value_kind;
    endfunction

    // ---- building ----

    // Appends an element to a tuple or list; returns this value.
    function py_value add(py_value item);
      items.push_back(item);
      return this;
    endfunction

    // Adds an entry to a dict; returns this value. Entries keep their order and
    // a repeated key is sent twice (Python keeps the last value).
    function py_value put(py_value key, py_value value);
      items.push_back(key);
      vals.push_back(value);
      return this;
    endfunction

    // ---- reading ----

    function int size();
      return items.size();
    endfunction

    // Element i of a tuple or list, key i of a dict; null out of range.
    function py_value item(int i);
      if (i < 0 || i >= items.size()) return null;
      return items[i];
    endfunction

    function py_value val(int i);
      if (i < 0 || i >= vals.size()) return null;
      return vals[i];
    endfunction

    function bit is_none_value();
      return kind == PARAM_TYPE_NONE;
    endfunction

    function bit is_object();
      return kind == PARAM_TYPE_CORE_OBJECT;
    endfunction

    function bit is_integer();
      return kind == PARAM_TYPE_INT || kind == PARAM_TYPE_UINT;
    endfunction

    // An INT reads as signed, a UINT as unsigned; both give their 64 bits to
    // either accessor. The wrong kind is reported like a failed request and
    // reads as 0 or the empty string.
    function longint as_int();
      if (!is_integer()) wrong_kind("an integer");
      return bits;
    endfunction

    function longint unsigned as_uint();
      if (!is_integer()) wrong_kind("an integer");
      return bits;
    endfunction

    function real as_real();
      if (kind != PARAM_TYPE_REAL) begin
        wrong_kind("a float");
        return 0.0;
      end
      return $bitstoreal(bits);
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
      func_call_descriptor r = tavrik::on(this, FUNC_CALL_TYPE_REF);
      r.attr_name = name;
      return tavrik::result(r);
    endfunction

    // Calls method `name` (this object itself when empty) with the positional
    // arguments in `args`, a tuple or list (py_tuple() for none).
    function py_value call(string name, py_value args);
      func_call_descriptor r = tavrik::on(this, FUNC_CALL_TYPE_ATTR);
      r.attr_name = name;
      r.args = args;
      return tavrik::result(r);
    endfunction

    // The same with keyword arguments from `kwargs`, a dict.
    function py_value call_kw(string name, py_value args, py_value kwargs);
      func_call_descriptor r = tavrik::on(this, FUNC_CALL_TYPE_ATTR);
      r.attr_name = name;
      r.args = args;
      r.kwargs = kwargs;
      return tavrik::result(r);
    endfunction

    function py_value get(py_value key);
      func_call_descriptor r = tavrik::on(this, FUNC_CALL_TYPE_GET);
      r.args = py_tuple(key);
      return tavrik::result(r);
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

    // Drops this reference's registry entry (FUNC_CALL_TYPE_DEL); the Python
    // object lives on while anything else in the interpreter refers to it.
    function bit free();
      return tavrik::release_id(id);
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

  // --------------------------------------------------------------------------
  // Text and comparison of values
  // --------------------------------------------------------------------------

  // Nested values are walked by recursion; Verilator 5.006 accepts a
  // recursive call only through a virtual method of a base class, so the
  // walkers reach themselves through such an interface (here and in the
  // writer and reader below).
  virtual class value_codec_base;
    pure virtual function string repr(py_value v);
    pure virtual function bit same(py_value a, py_value b);
  endclass

  class value_codec extends value_codec_base;
    virtual function string repr(py_value v);
      value_codec_base self = this;
      string s = "";
      longint signed_bits;
      int i;
      if (v == null) return "null";
      case (v.kind)
        PARAM_TYPE_NONE: return "None";
        PARAM_TYPE_INT: begin
          signed_bits = v.bits;
          return $sformatf("%0d", signed_bits);
        end
        PARAM_TYPE_UINT: return $sformatf("%0d", v.bits);
        PARAM_TYPE_REAL: return $sformatf("%g", $bitstoreal(v.bits));
        PARAM_TYPE_BOOL: begin
          if (v.bits[0]) return "True";
          return "False";
        end
        PARAM_TYPE_STRING: return {"'", v.text, "'"};
        PARAM_TYPE_CORE_OBJECT: return $sformatf("<%s #%0d>", v.text, v.id);
        PARAM_TYPE_TUPLE, PARAM_TYPE_LIST, PARAM_TYPE_TUPLE_AUX: begin
          for (i = 0; i < v.items.size(); i++) begin
            if (i > 0) s = {s, ", "};
            s = {s, self.repr(v.items[i])};
          end
          if (v.kind == PARAM_TYPE_LIST) return {"[", s, "]"};
          if (v.items.size() == 1) return {"(", s, ",)"};
          return {"(", s, ")"};
        end
        PARAM_TYPE_DICT: begin
          for (i = 0; i < v.items.size(); i++) begin
            if (i > 0) s = {s, ", "};
            s = {s, self.repr(v.items[i]), ": ", self.repr(v.vals[i])};
          end
          return {"{", s, "}"};
        end
        default: begin
          foreach (v.raw[j]) s = {s, $sformatf("%02x", v.raw[j])};
          return $sformatf("<param type %0d: %s>", v.kind, s);
        end
      endcase
    endfunction

    virtual function bit same(py_value a, py_value b);
      value_codec_base self = this;
      int i;
      if (a == null || b == null) return a == b;
      if (a.is_integer() && b.is_integer()) begin
        // 5 as INT and 5 as UINT are one integer; -1 and 2**64-1 are not.
        return a.bits == b.bits && (a.kind == b.kind || !a.bits[63]);
      end
      if (a.kind != b.kind) return 0;
      if (a.has_raw || b.has_raw) return a.has_raw && b.has_raw && a.raw == b.raw;
      case (a.kind)
        PARAM_TYPE_NONE: return 1;
        PARAM_TYPE_REAL, PARAM_TYPE_BOOL: return a.bits == b.bits;
        PARAM_TYPE_STRING: return a.text == b.text;
        PARAM_TYPE_CORE_OBJECT: return a.id == b.id;
        PARAM_TYPE_TUPLE, PARAM_TYPE_LIST, PARAM_TYPE_TUPLE_AUX, PARAM_TYPE_DICT: begin
          if (a.items.size() != b.items.size() || a.vals.size() != b.vals.size()) return 0;
          for (i = 0; i < a.items.size(); i++) if (!self.same(a.items[i], b.items[i])) return 0;
          for (i = 0; i < a.vals.size(); i++) if (!self.same(a.vals[i], b.vals[i])) return 0;
          return 1;
        end
        default: return 0;
      endcase
    endfunction
  endclass

  // --------------------------------------------------------------------------
  // Messages
  // --------------------------------------------------------------------------

  // FuncCallDescriptor: one request or one response.
  class func_call_descriptor;
    longint unsigned id;
    bit valid;
    string attr_name = "";
    // AttrPath (field 201), sent when has_attr_path is set.
    bit has_attr_path;
    longint unsigned path_id;
    core_object_type_e path_type;
    string path = "";
    // ParamWrappers; null means the field is absent.
    py_value args;
    py_value kwargs;
    py_value locals;
    // ResponseStatus (field 3).
    bit has_status;
    int status_code;
    string error_message = "";
    // An int rather than access_type_e: numbers the enum lacks pass unchanged.
    int access_type;
    func_call_descriptor child;
    // Set by the package on a request it must not send (tavrik::send answers
    // it with TAVRIK_NO_ANSWER and this text); never on the wire.
    string refusal = "";

    function new(int access = FUNC_CALL_TYPE_FUNC);
      access_type = access;
    endfunction

    // Names the registered object the request acts on.
    function void set_context(longint unsigned object_id);
      has_attr_path = 1;
      path_id = object_id;
    endfunction

    function void set_attr_path(longint unsigned object_id, core_object_type_e object_type,
                                string module_path);
      has_attr_path = 1;
      path_id = object_id;
      path_type = object_type;
      path = module_path;
    endfunction

    function void set_status(int code, string message);
      has_status = 1;
      status_code = code;
      error_message = message;
    endfunction

    function bit succeeded();
      return has_status && status_code == STATUS_CODE_SUCCESS;
    endfunction
  endclass

  // python_env_configuration, handed to the engine before it starts.
  class env_configuration;
    string test_module_name = "";
    string main_function_name = "";
    int verbosity;
    longint unsigned seed;
    int unsigned init_cycle_num;
  endclass

  // --------------------------------------------------------------------------
  // Wire format
  // --------------------------------------------------------------------------
  //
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
  class pb_writer extends pb_sink;
    byte unsigned data[$];

    function int unsigned size();
      return data.size();
    endfunction

    function void clear();
      data.delete();
    endfunction

    function void put_varint(longint unsigned value);
      longint unsigned v = value;
      while (rk8mXMB6huoYEs7SpsHq2P09NcDwIIm89(v, 8'd1, 64'd0) != 0) begin
        data.push_back({1'b1, v[6:0]});
        v = v >> 7;
      end
      data.push_back(v[7:0]);
    endfunction

    function void put_tag(int field, int wire_type);
      int unsigned tag = q4k9cdbvBlnB0(field, wire_type, 0);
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

    // Starts a length-delimited field; answers where its contents begin.
    function int unsigned open(int field);
      put_tag(field, WIRE_LEN);
      return data.size();
    endfunction

    // Ends a message field opened at `at`: its length goes in front of the
    // contents. An empty message is kept (message fields have presence).
    function void close(int unsigned at);
      int unsigned n = data.size() - at;
      longint unsigned len = {32'b0, n};
      int unsigned p = at;
      while (rk8mXMB6huoYEs7SpsHq2P09NcDwIIm89(len, 8'd1, 64'd0) != 0) begin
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
      else void'(data.pop_back());
    endfunction

    // insert() at the end: the 5.006 release of Verilator ignores an insert
    // at index size(), which the standard allows.
    protected function void insert_at(int unsigned index, byte unsigned b);
      if (index == data.size()) data.push_back(b);
      else data.insert(index, b);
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
      if (v.has_raw) begin
        foreach (v.raw[j]) data.push_back(v.raw[j]);
        return;
      end
      case (kind)
        PARAM_TYPE_INT, PARAM_TYPE_UINT, PARAM_TYPE_REAL: fixed64_field(2, v.bits);
        PARAM_TYPE_STRING: string_field(2, v.text);
        PARAM_TYPE_BOOL: bool_field(2, v.bits[0]);
        PARAM_TYPE_TUPLE, PARAM_TYPE_LIST, PARAM_TYPE_TUPLE_AUX: begin
          n = v.items.size();
          for (i = 0; i < n; i++) begin
            item = v.items[i];
            at = open(2);
            self.put_value(item);
            close(at);
          end
        end
        PARAM_TYPE_DICT: begin
          // PairParam: key 8, val 9.
          n = v.items.size();
          for (i = 0; i < n; i++) begin
            at = open(2);
            inner = open(8);
            item = v.items[i];
            self.put_value(item);
            close(inner);
            inner = open(9);
            item = v.vals[i];
            self.put_value(item);
            close(inner);
            close(at);
          end
        end
        PARAM_TYPE_CORE_OBJECT: begin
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

    // Copies the bytes into a new type-0 buffer of the library, one byte per
    // call; answers its id.
    function int unsigned to_buffer();
      int unsigned id = allocate_buffer_dpic(BUFFER_TYPE_CALL, data.size());
      int unsigned i;
      for (i = 0; i < data.size(); i++) void'(push_buffer_data_dpic(BUFFER_TYPE_CALL, id, data[i]));
      return id;
    endfunction

    function string hex();
      string s = "";
      int unsigned i;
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

    function new(pb_writer bytes);
      reset(bytes);
    endfunction

    static function pb_reader over(pb_writer bytes);
      pb_reader r = new(bytes);
      return r;
    endfunction

    function void reset(pb_writer bytes);
      data = bytes.data;
      rewind();
    endfunction

    // Reads type-0 buffer `id` of the library, then releases the buffer.
    function void load(int unsigned id);
      int unsigned n = get_buffer_size_dpic(BUFFER_TYPE_CALL, id);
      int unsigned i;
      data.delete();
      for (i = 0; i < n; i++) data.push_back(get_buffer_data_dpic(BUFFER_TYPE_CALL, id, i));
      release_buffer_dpic(BUFFER_TYPE_CALL, id);
      rewind();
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
        acc = ysATEbXuFf8XxS9jY6ydkbppjywU46WZ({56'b0, b}, count, acc, 64'd0);
        count++;
        go = bpSFjAD7A0oa568HJBVxWHW2oW8j3Aoa(b, count, 8'd10, 8'd1) != 0;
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
            s.putc(k, {24'b0, data[i]});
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
          while (next()) begin
            if (field == 1 && wire_type == WIRE_VARINT) v.id = varint();
            else if (field == 2 && wire_type == WIRE_VARINT) v.core_type = core_object_type_e'(int'(varint()));
            else if (field == 3 && wire_type == WIRE_LEN) v.text = text();
            else skip(wire_type);
          end
        end
        default: begin
          v.has_raw = 1;
          while (pos < limit) begin
            v.raw.push_back(data[pos]);
            pos++;
          end
        end
      endcase
      return v;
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
    v.has_raw = 1;
    v.raw = payload.data;
    return v;
  endfunction

  // --------------------------------------------------------------------------
  // Scopes, chains, code results
  // --------------------------------------------------------------------------

  // The registry ids handed out while this was the innermost open scope; they
  // are all released when it closes (tavrik::open_scope, close_scope), so a
  // long test does not grow the registry.
  class py_scope;
    string name;
    protected bit ids[longint unsigned];

    function new(string scope_name);
      name = scope_name;
    endfunction

    function void track(py_value o);
      ids[o.id] = 1;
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
      int failed = 0;
      int i;
      foreach (ids[id]) pending.push_back(id);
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

  // --------------------------------------------------------------------------
  // Client
  // --------------------------------------------------------------------------

  // Mutable state of the client, one instance (tavrik::state()).
  class tavrik_state;
    bit report_errors = 1;
    int run_state;  // 0 not started, 1 running, 2 ended
    longint unsigned next_request_id = 1;
    longint unsigned requests;
    longint unsigned failures;
    int last_status;
    string last_error = "";
    func_call_descriptor last_response;
    py_value main_namespace;
    py_scope scopes[$];
    // Reused for every request: the bytes out, and the reader of the answer.
    pb_writer tx;
    pb_reader reader;

    function new();
      tx = new;
      reader = new(tx);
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
      tavrik_state s = state();
      s.report_errors = on;
    endfunction

    static function bit reports_errors();
      tavrik_state s = state();
      return s.report_errors;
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
      return s.last_response;
    endfunction

    static function longint unsigned failures();
      tavrik_state s = state();
      return s.failures;
    endfunction

    static function longint unsigned requests();
      tavrik_state s = state();
      return s.requests;
    endfunction

    // A failure of the package itself, outside any request.
    static function void fail(string message);
      tavrik_state s = state();
      s.failures++;
      s.last_status = TAVRIK_NO_ANSWER;
      s.last_error = message;
      if (s.report_errors) $error("tavrik: %s", message);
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

    // Starts the interpreter; returns once it serves requests.
    static function void start();
      tavrik_state s = state();
      if (s.run_state == 1) return;
      if (start_python_simulation_dpic() == 0) s.run_state = 1;
      else fail("the engine did not start");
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
      tavrik_state s = state();
      func_call_descriptor response = new;
      pb_reader r = s.reader;
      int unsigned in_id;
      int unsigned out_id;
      request.id = s.next_request_id;
      s.next_request_id++;
      s.requests++;
      if (request.refusal.len() != 0) begin
        response.set_status(TAVRIK_NO_ANSWER, request.refusal);
        return finish(request, response);
      end
      // A request before the start or after the end would wait for an answer
      // that never comes.
      if (s.run_state != 1) begin
        if (s.run_state == 0) response.set_status(TAVRIK_NO_ANSWER, "the engine has not been started");
        else response.set_status(TAVRIK_NO_ANSWER, "the engine has ended");
        return finish(request, response);
      end
      s.tx.clear();
      s.tx.put_descriptor(request);
      in_id = s.tx.to_buffer();
      if (py_request_dpic(in_id, out_id) != 0) begin
        response.set_status(TAVRIK_NO_ANSWER, "the engine refused the request buffer");
        return finish(request, response);
      end
      r.load(out_id);
      r.get_descriptor(response);
      if (!r.ok()) begin
        response = new;
        response.set_status(TAVRIK_NO_ANSWER, {"malformed response: ", r.error});
      end else if (!response.has_status) begin
        response.set_status(TAVRIK_NO_ANSWER, "no answer: the Python interpreter is not running");
      end else if (response.id != request.id) begin
        response.set_status(TAVRIK_NO_ANSWER,
                            $sformatf("the response carries request id %0d", response.id));
      end
      return finish(request, response);
    endfunction

    protected static function func_call_descriptor finish(func_call_descriptor request,
                                                          func_call_descriptor response);
      tavrik_state s = state();
      s.last_response = response;
      s.last_status = response.status_code;
      s.last_error = response.error_message;
      if (response.status_code != STATUS_CODE_SUCCESS) begin
        string what = access_type_name(request.access_type);
        s.failures++;
        if (request.attr_name.len() != 0) what = {what, " '", request.attr_name, "'"};
        if (s.report_errors)
          $error("tavrik: request %0d (%s) failed with %s: %s", request.id, what,
                 status_code_name(response.status_code), response.error_message);
      end
      return response;
    endfunction

    // A request acting on registered object o; refused unless o is a
    // reference.
    static function func_call_descriptor on(py_value o, access_type_e access);
      func_call_descriptor r = new(access);
      if (!o.is_object()) r.refusal = $sformatf("%s is not an object reference", o.repr());
      r.set_context(o.id);
      return r;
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
      py_scope sc = current_scope();
      if (sc != null && v.is_object()) sc.track(v);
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
      r.set_attr_path(0, MODULE, name);
      response = send(r);
      if (!response.succeeded()) return null;
      return py_ref(response.path_id, MODULE, "module");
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

endpackage

`endif  // TAVRIK_PKG_SV
