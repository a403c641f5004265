// How the embedded interpreter is brought up for a simulator process, and
// how Python's own threads are ended with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pybind11/embed.h>

#include "engine/callbacks/sv_callbacks.h"
#include "engine/engine_context.h"

// Owns the embedded interpreter of one run. Constructed on the interpreter
// thread, which then holds the interpreter lock; destroying it finalises
// the interpreter (the lock must be held again by then). Its `tavrik` module
// calls SystemVerilog through `road`, which must outlive it.
class embedded_interpreter {
 public:
  embedded_interpreter(engine_context& engine, sv_call_road& road);
  embedded_interpreter(const embedded_interpreter&) = delete;
  embedded_interpreter& operator=(const embedded_interpreter&) = delete;

 private:
  std::unique_ptr<pybind11::scoped_interpreter> interpreter_;
};

// Lets the Python threads that user code left running end before the
// interpreter is finalised, waiting at most `seconds` for them all: the
// thread exit callbacks (concurrent.futures pools) run, then every
// non-daemon thread is joined. Finalisation would wait for them without a
// limit. Returns the names of those still running, which finalisation then
// no longer waits for: like daemon threads, they are stopped when they next
// need the interpreter. Call on the interpreter thread, holding the lock.
std::vector<std::string> end_python_threads(double seconds);
