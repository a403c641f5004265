// What the request handlers of one engine reach: its registry, its codec,
// its attribute names, its buffer store and its trace switches. The engine
// (py_entry) owns one and hands it to the dispatcher, the servers and the
// callbacks; nothing in it is reached through static data.
//
// Threads: the registry pointer is set and cleared by the interpreter thread
// around the run; everything else is read under the interpreter lock, or is
// atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "buffer/buffer_manager.h"
#include "codec/argument_decoder.h"
#include "codec/argument_encoder.h"
#include "codec/attr_names.h"
#include "registry/qv_common_elements.h"
#include "threadkit/unique_number.h"
#include "tavrik_python_func_param.pb.h"

// The three trace switches, all set together by the start from the
// configuration's verbosity.
struct trace_switches {
  std::atomic<bool> debug_mode{false};          // lifecycle lines in the log
  std::atomic<bool> request_debug_mode{false};  // request lines in the log
  std::atomic<bool> py_debug_mode{false};       // object lines through Python's print
};

class __attribute__((visibility("hidden"))) engine_context {
 public:
  using FuncCallDescriptor = tavrik_python_func_param_pkg::FuncCallDescriptor;

  explicit engine_context(buffer_manager& buffers) : buf_manager(buffers) {}
  engine_context(const engine_context&) = delete;
  engine_context& operator=(const engine_context&) = delete;

  // The registry of the running interpreter, or none: the codec is pointed
  // at it too.
  void attach_registry(qv_common_elements* registry);

  // The context operations: the registered object that a request names.
  pybind11::object get_context(unsigned long id) const;
  bool is_context_exist(unsigned long id) const;
  void delete_context(unsigned long id) const;
  // The request's attr_path.id, once it is known to name a registered object;
  // otherwise throws std::invalid_argument "Context with id N does not exist.".
  unsigned long existing_context_id(const FuncCallDescriptor& request) const;
  unsigned long existing_context_id(unsigned long id) const;
  // The registered object `id` names, found once and not copied; throws as
  // existing_context_id does. Valid until the registry changes.
  const pybind11::object& existing_context(unsigned long id) const;

  // Stores `bytes` in a new type-0 buffer for the testbench to read; the id
  // is fresh, never one of a buffer the testbench still holds.
  std::uint32_t store_in_new_buffer(std::vector<unsigned char>&& bytes);

  buffer_manager& buf_manager;
  // Names every response buffer.
  unique_number uniq_number;
  qv_common_elements* common_elements_p = nullptr;
  ArgumentEncoder encoder;
  ArgumentDecoder decoder;
  // The attribute names of this run's requests as Python strings; emptied
  // before the interpreter that made them ends.
  attr_names attr_name_strings;
  trace_switches trace;
  // Set by the shutdown request of a run, cleared when the next run's
  // interpreter comes up: callbacks and tasks refuse to start from then on.
  std::atomic<bool> closing_down{false};
};
