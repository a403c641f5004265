// The registry and the codec need a live interpreter; Python cannot be
// restarted reliably within one process, so every test shares this one.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

// Read by LeakSanitizer in address-sanitizer builds, test listing included.
// The interpreter does not free all of its own memory when it is finalised;
// none of these allocations are made on the codec's behalf.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpython3.11\n"
         "leak:pybind11::finalize_interpreter\n";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  pybind11::scoped_interpreter interpreter;
  return RUN_ALL_TESTS();
}
