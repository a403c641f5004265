// Lets the SystemVerilog test end the process with a failing exit code:
// under Verilator $finish always exits 0, and $fatal is ignored once the
// error limit has been raised.
#include <cstdio>
#include <cstdlib>

extern "C" void tavrik_test_exit(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}
