// One answer of the field road, read field by field (tavrik_field_answer_*).
// Scalars, strings and references are read from their payloads here; any
// other value, and the whole answer, can be had as its bytes, for the
// package's protocol-buffer reader. Texts come as the package's reader
// gives them: SystemVerilog strings hold no NUL, so NUL bytes are dropped.
//
// A plain success (a call served in place whose result is a scalar or a
// string, see plain_call.h) is kept as its kind and bits alone: the
// readers answer it as they would the response the dispatcher makes for
// it, and that response is built only if its bytes are asked for.
#pragma once

#include <cstdint>
#include <string>

#include "tavrik_python_func_param.pb.h"

class answer_fields {
 public:
  using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;

  // Bits of head()'s mask.
  enum presence : int {
    has_status = 1 << 0,
    valid = 1 << 1,
    has_attr_path = 1 << 2,
    has_args = 1 << 3,
    has_kwargs = 1 << 4,
    has_locals = 1 << 5,
    has_child = 1 << 6,
    has_error_message = 1 << 7,
    has_attr_name = 1 << 8,
    has_path = 1 << 9,
    // typed_kinds or typed_words, which only typed calls use and the
    // readers do not give: read the answer whole (bytes(whole)).
    has_typed_fields = 1 << 10,
  };
  // value()'s answers other than a ParamType number.
  static constexpr int kAsBytes = -1;
  static constexpr int kAbsent = -2;
  // Slots of value(), text() (after the three texts) and bytes().
  enum slot : int { args = 0, kwargs = 1, locals = 2, whole = 3 };

  void keep(FuncCallDescriptor&& response);
  // The success of request `id` whose args is a value of ParamType `kind`
  // (INT, UINT, REAL, BOOL, NONE or STRING) with `bits` or, for a string,
  // `text`: as keep() of the dispatcher's response for that result.
  void keep_plain(std::uint64_t id, int kind, std::uint64_t bits, std::string text = std::string());
  // Drops the answer: the readers find none until the next keep().
  void forget();
  bool has_answer() const { return answered_; }

  // The scalar fields; answers the presence mask.
  int head(std::uint64_t* id, int* access_type, int* status_code, std::uint64_t* path_id, int* path_type) const;
  // 0 error_message, 1 attr_name, 2 attr_path.path, 3 + slot the text of a
  // string value or the type name of a reference. Valid until the next
  // call of text() on this answer.
  const char* text(int which);
  // A scalar's, a string's or a reference's kind with its bits or id and
  // type; kAsBytes for any other value, kAbsent for none (and when there is
  // no answer).
  int value(int slot, std::uint64_t* bits, std::uint64_t* id, int* core_type) const;
  // The ParamWrapper in `slot`, or the whole answer (`whole`), serialised;
  // throws field_misuse when there is none.
  std::string bytes(int slot);

 private:
  struct plain_success {
    std::uint64_t id = 0;
    int kind = 0;
    std::uint64_t bits = 0;
    std::string text;
  };

  const tavrik_python_func_param_pkg::ParamWrapper* wrapper(int slot) const;
  // Makes response_ the response a plain success stands for.
  void build_response();

  FuncCallDescriptor response_;
  bool answered_ = false;
  // Set while the answer is a plain success that response_ does not hold.
  bool plain_ = false;
  plain_success plain_success_;
  std::string text_;
};
