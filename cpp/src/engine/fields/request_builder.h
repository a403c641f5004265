// Builds one FuncCallDescriptor from the field calls of the package's field
// road (tavrik_field_*_dpic): the descriptor's own fields as they come, and
// each value as the ParamWrapper the byte road would carry, nested
// containers written straight to their payload bytes.
//
// Values are written byte for byte as the package's protocol-buffer writer
// writes them (a scalar at its default left out, a double -0.0 kept), so
// that both roads hand the engine the same message.
//
// Every misuse (a value with nowhere to go, a close with nothing open, a
// kind the call does not take) throws field_misuse, and the request is
// then refused as a whole: a half-built request is never served.
#pragma once

#include <google/protobuf/arena.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavrik_python_func_param.pb.h"

class field_misuse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class request_builder {
 public:
  using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;
  using ParamWrapper = tavrik_python_func_param_pkg::ParamWrapper;

  // Where a value goes: a field of the descriptor being built, or the
  // innermost open container (`element`).
  enum where : int { args = 0, kwargs = 1, locals = 2, element = 3 };

  request_builder();
  request_builder(const request_builder&) = delete;
  request_builder& operator=(const request_builder&) = delete;

  // Starts a new request, dropping whatever was built before.
  void begin(std::uint64_t request_id, int access_type, const std::string& attr_name);
  bool begun() const { return request_ != nullptr; }

  // Fields of the descriptor the next fields go to: the request, or its
  // last child.
  void attr_path(std::uint64_t id, int type, const std::string& path);
  void status(int code, const std::string& message);
  // A child descriptor of the current one; the fields after it go to it.
  void child(int access_type, const std::string& attr_name);

  // Values. `kind` is a ParamType number.
  void scalar(int at, int kind, std::uint64_t bits);
  void text(int at, const std::string& value);
  void reference(int at, std::uint64_t id, int core_type, const std::string& type_name);
  // A value whose payload bytes are given as they are (what the package
  // keeps as bytes: big integers, bytes, lists read by call_ints, kinds it
  // does not model).
  void raw(int at, int kind, const std::string& payload);
  // An "int64_list" ObjectParam of the 8-byte words in `words`.
  void int64s(int at, int kind, const std::string& words);
  void open(int at, int kind);
  void close();

  // The finished request; throws field_misuse when none was begun or a
  // container is still open. The request stays the builder's: it lives
  // until the next begin().
  FuncCallDescriptor& finished();
  // Forgets the request (begun() is false again).
  void drop();

 private:
  struct frame {
    int at;    // where the finished container goes
    int kind;  // ParamType of the container
    std::string payload;
    std::string pending_key;  // a dict's key waiting for its value
    bool has_key = false;
  };

  // Writes one finished value, as a ParamWrapper's bytes or fields, where
  // `at` says.
  void put(int at, int kind, const std::string& payload, std::uint64_t id);
  ParamWrapper* top_level(int at);
  FuncCallDescriptor& current();

  // The arena's first block, kept across requests: a request that fits it
  // allocates nothing.
  std::unique_ptr<char[]> first_block_;
  google::protobuf::Arena arena_;
  FuncCallDescriptor* request_ = nullptr;
  FuncCallDescriptor* current_ = nullptr;
  // The open containers, innermost last; kept between requests so that
  // their strings keep their capacity.
  std::vector<frame> frames_;
  std::size_t depth_ = 0;
  std::string wrapper_;  // scratch: one element's ParamWrapper bytes
  std::string payload_;  // scratch: one scalar's payload bytes
};
