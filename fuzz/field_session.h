// The engine a field-road fuzzing session runs against, and the objects a
// testbench would hold in it: the ordinary fixtures (a list, a dict, a
// tuple, a set, bytes, an object, a nested value, two modules) and the
// hostile ones (hostile_fixtures.h), in that order, made through the field
// road itself at start-up. Objects that an input registered are deleted
// after it; the fixtures, which inputs may change, are made anew from time
// to time.
//
// The engine runs for the whole session; an input that shut it down (a
// shutdown the fuzzer let through) has it started again after the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "field_fixtures.h"

class field_session {
 public:
  void start();
  // After an input whose shutdown the engine served: waits for the run's
  // end and starts anew.
  void restart();
  // Deletes what the input registered; renews the fixtures now and then.
  void after_input();

  // The id of fixture `index` (modulo their number).
  std::uint64_t fixture(std::uint64_t index) const { return fixtures_[index % fixtures_.size()]; }

 private:
  void make_fixtures();
  void release_new_objects();

  std::vector<std::uint64_t> fixtures_;
  std::uint64_t next_unreleased_ = 0;
  unsigned long long inputs_ = 0;
};
