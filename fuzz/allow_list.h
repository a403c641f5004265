// What a fuzzed request may make Python do. Code, files, modules and
// attribute names come only from the lists below, so that no mutation can
// run arbitrary Python (os.system, os._exit, unbounded loops or
// allocations): a name the fuzzer made up is mapped onto a listed one, the
// same one for the same name, so mutations still steer the choice.
#pragma once

#include <string>

#include "tavrik_python_func_param.pb.h"

namespace fuzz_allow_list {

// The file that the listed EVAL_FILE path names is written at start-up.
extern const char* const kHarmlessFile;

// Rewrites `request` and its child steps in place; ids of registered objects
// below 64, in attr_path and in object references among the parameters, name
// one of `fixture_count` fixtures (`fixture_ids`), so that calls reach live
// objects; larger ids stay, to reach the unknown-id paths.
// A top-level shutdown request is kept only when `allow_shutdown`.
void restrict(tavrik_python_func_param_pkg::FuncCallDescriptor& request,
              const unsigned long* fixture_ids, int fixture_count, bool allow_shutdown);

// The listed texts, for the seeds and the mutator.
const char* pick_code(int access_type, unsigned int n);
const char* pick_module(unsigned int n);
const char* pick_attribute(unsigned int n);

}  // namespace fuzz_allow_list
