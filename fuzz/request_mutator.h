// Structure-aware mutation of a serialised FuncCallDescriptor: the request
// is parsed, one field of it or of its child steps is changed the way a
// faulty testbench would change it (another access type, a made-up id, a
// parameter of another type or nesting, NaN, invalid payload bytes), and
// the result is serialised again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "tavrik_python_func_param.pb.h"

namespace request_mutator {

using rng = std::minstd_rand;

void mutate(tavrik_python_func_param_pkg::FuncCallDescriptor& request, rng& random);

// A value of any parameter type (unknown ones included), nested up to `depth`.
tavrik_python_func_param_pkg::ParamWrapper random_param(rng& random, int depth);

}  // namespace request_mutator
