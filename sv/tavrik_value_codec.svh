// tavrik_value_codec.svh: the Python-like text (repr) and the comparison
// (same) of values.
`ifndef TAVRIK_VALUE_CODEC_SVH
`define TAVRIK_VALUE_CODEC_SVH

// Nested values are walked by recursion; Verilator 5.006 accepts a
// recursive call only through a virtual method of a base class, so the
// walkers reach themselves through such an interface (here and in the
// writer and reader of tavrik_wire.svh).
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
    py_bytes_t raw;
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
        for (i = 0; i < v.size(); i++) begin
          if (i > 0) s = {s, ", "};
          s = {s, self.repr(v.item(i))};
        end
        if (v.kind == PARAM_TYPE_LIST) return {"[", s, "]"};
        if (v.size() == 1) return {"(", s, ",)"};
        return {"(", s, ")"};
      end
      PARAM_TYPE_DICT: begin
        for (i = 0; i < v.size(); i++) begin
          if (i > 0) s = {s, ", "};
          s = {s, self.repr(v.item(i)), ": ", self.repr(v.val(i))};
        end
        return {"{", s, "}"};
      end
      default: begin
        if (v.kind == PARAM_TYPE_OBJECT) begin
          s = object_repr(v);
          if (s.len() != 0) return s;
        end
        raw = v.raw_bytes();
        foreach (raw[j]) s = {s, $sformatf("%02x", raw[j])};
        return $sformatf("<param type %0d: %s>", v.kind, s);
      end
    endcase
  endfunction

  // An "int" ObjectParam in decimal, a "bytes" one as Python writes it
  // (b'\x00A'); "" for any other.
  protected function string object_repr(py_value v);
    py_bytes_t b;
    py_wide_t w = '0;
    string type_name = py_object_fields(v, b);
    string s = "";
    bit negative;
    int i;
    py_ints_t ints;
    if (v.int64_list(ints)) begin
      foreach (ints[j]) begin
        if (j > 0) s = {s, ", "};
        s = {s, $sformatf("%0d", ints[j])};
      end
      return {"[", s, "]"};
    end
    if (type_name == "int") begin
      negative = b.size() != 0 && b[b.size() - 1][7];
      if (negative) w = '1;
      for (i = 0; i < b.size() && 8 * i < PY_MAX_INT_BITS; i++) w[8 * i +: 8] = b[i];
      if (negative) return $sformatf("-%0d", ~w + 1'b1);
      return $sformatf("%0d", w);
    end
    if (type_name == "bytes") begin
      foreach (b[j]) begin
        if (b[j] == 8'h5c || b[j] == 8'h27) s = {s, "\\", $sformatf("%c", b[j])};
        else if (b[j] >= 8'h20 && b[j] < 8'h7f) s = {s, $sformatf("%c", b[j])};
        else s = {s, $sformatf("\\x%02x", b[j])};
      end
      return {"b'", s, "'"};
    end
    return "";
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
    if (a.has_raw || b.has_raw) return a.has_raw && b.has_raw && a.raw_bytes() == b.raw_bytes();
    case (a.kind)
      PARAM_TYPE_NONE: return 1;
      PARAM_TYPE_REAL, PARAM_TYPE_BOOL: return a.bits == b.bits;
      PARAM_TYPE_STRING: return a.text == b.text;
      PARAM_TYPE_CORE_OBJECT: return a.id == b.id;
      PARAM_TYPE_TUPLE, PARAM_TYPE_LIST, PARAM_TYPE_TUPLE_AUX, PARAM_TYPE_DICT: begin
        if (a.size() != b.size()) return 0;
        for (i = 0; i < a.size(); i++) begin
          if (!self.same(a.item(i), b.item(i)) || !self.same(a.val(i), b.val(i))) return 0;
        end
        return 1;
      end
      default: return 0;
    endcase
  endfunction
endclass

`endif  // TAVRIK_VALUE_CODEC_SVH
