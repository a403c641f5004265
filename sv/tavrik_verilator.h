// tavrik_verilator.h: what Verilator's generated C++ needs to build the
// package's classes whatever the size of the design. Included into every
// generated file through -CFLAGS -include<this file> (tavrik-config
// --verilator-args gives it).
//
// Why: Verilator 5.006 writes the %p text of a class (its to_string) into a
// file that may not include the header of a class that one of its members
// refers to. Small designs build as one file and never notice; once the
// design is large enough for Verilator to split its output, those files
// fail to compile ("call of overloaded VL_TO_STRING ... is ambiguous").
// This fallback is chosen only where the class's own VL_TO_STRING is not
// declared, and prints such a member as "<object>" or "null".
#ifndef TAVRIK_VERILATOR_H
#define TAVRIK_VERILATOR_H

#include "verilated.h"

#include <string>

template <typename T>
std::string VL_TO_STRING(const VlClassRef<T>& ref) {
  return ref ? "<object>" : "null";
}

#endif  // TAVRIK_VERILATOR_H
