#include "engine/callbacks/sv_dispatcher.h"

#include <dlfcn.h>

#include <atomic>

// Resolved against the simulator's executable when the library is linked
// into it; weak, so that a host without a SystemVerilog side still loads us.
extern "C" {
void* svGetScope(void) __attribute__((weak));
void* svSetScope(void* scope) __attribute__((weak));
int tavrik_answer_sv_call(unsigned int call_buffer, unsigned int* outcome_buffer)
    __attribute__((weak));
}

namespace {

using dispatcher_fn = int (*)(unsigned int, unsigned int*);
using get_scope_fn = void* (*)();
using set_scope_fn = void* (*)(void*);

// A simulator that loads us with dlopen (-sv_lib) leaves weak references
// unresolved; its symbols may still be found by name.
template <typename Fn>
Fn resolve(Fn linked, const char* name) {
  if (linked != nullptr) return linked;
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

std::atomic<void*> package_scope{nullptr};

}  // namespace

void bind_sv_scope() {
  const get_scope_fn get_scope = resolve<get_scope_fn>(svGetScope, "svGetScope");
  if (get_scope != nullptr) package_scope = get_scope();
}

int call_sv_dispatcher(unsigned int call_buffer, unsigned int* outcome_buffer) {
  const dispatcher_fn dispatcher = resolve<dispatcher_fn>(tavrik_answer_sv_call, "tavrik_answer_sv_call");
  if (dispatcher == nullptr) return -1;
  const set_scope_fn set_scope = resolve<set_scope_fn>(svSetScope, "svSetScope");
  void* const scope = package_scope;
  // The exported function exists in the package's scope only; the caller's
  // scope is that of the class method that sent the request.
  void* const previous = (set_scope != nullptr && scope != nullptr) ? set_scope(scope) : nullptr;
  const int rc = dispatcher(call_buffer, outcome_buffer);
  if (set_scope != nullptr && scope != nullptr) set_scope(previous);
  return rc == 0 ? 0 : 1;
}
