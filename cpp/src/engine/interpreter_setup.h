// How the embedded interpreter is brought up for a simulator process, and
// how the request thread keeps its own Python thread state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pybind11/embed.h>

// Owns the embedded interpreter of one run. Constructed on the interpreter
// thread, which then holds the interpreter lock; destroying it finalises
// the interpreter (the lock must be held again by then).
class embedded_interpreter {
 public:
  embedded_interpreter();
  embedded_interpreter(const embedded_interpreter&) = delete;
  embedded_interpreter& operator=(const embedded_interpreter&) = delete;

 private:
  std::unique_ptr<pybind11::scoped_interpreter> interpreter_;
};

// Gives the current thread one Python thread state for its whole life and
// leaves the interpreter lock released. pybind11's gil_scoped_acquire finds
// that state and reuses it: a fresh thread state per request would cost
// microseconds (Python maps and unmaps memory for each one).
class kept_thread_state {
 public:
  kept_thread_state();
  ~kept_thread_state();
  kept_thread_state(const kept_thread_state&) = delete;
  kept_thread_state& operator=(const kept_thread_state&) = delete;

 private:
  PyGILState_STATE gil_state_;
  PyThreadState* saved_;
};

// Lets the Python threads that user code left running end before the
// interpreter is finalised, waiting at most `seconds` for them all: the
// thread exit callbacks (concurrent.futures pools) run, then every
// non-daemon thread is joined. Finalisation would wait for them without a
// limit. Returns the names of those still running, which finalisation then
// no longer waits for: like daemon threads, they are stopped when they next
// need the interpreter. Call on the interpreter thread, holding the lock.
std::vector<std::string> end_python_threads(double seconds);
