// The seed corpus of tavrik_field_fuzzer (field_script.h): scripts of field
// calls a testbench would make (calls with a tuple, a dict, a nested list,
// a reference, raw bytes, an int64 block among their arguments, answers read
// every way), then scripts of misuses (calls with no begin, begins in a
// row, containers left open or closed twice, texts cut by NUL bytes,
// unknown kinds, fields and buffers).
#pragma once

#include <string>

namespace field_seeds {

// Writes them into `dir`; answers how many.
int write(const std::string& dir);

}  // namespace field_seeds
