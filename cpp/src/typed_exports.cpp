// The DPI exports of typed calls: each forwards to the engine's typed-call
// boundary (engine/typed_calls.h).
#include "engine/typed_calls.h"
#include "engine/typed_kinds.h"
#include "tavrik/tavrik.h"

// The build stops here if the header's word count and the typed-kinds table's argument limit ever
// differ, so a change to either one must be made to both.
static_assert(TAVRIK_TYPED_WORDS == typed_kinds::kMaxArgs,
              "tavrik.h's TAVRIK_TYPED_WORDS is the typed-kinds table's MAX_ARGS");

extern "C" {

// Each NULL pointer is turned away through refuse, with the export's name in the text, before
// set_up runs, so set_up only ever gets non-NULL attr, kinds and shape; target goes through
// unchecked.
int tavrik_typed_shape_dpic(uint64_t target, const char* attr, const char* kinds, uint64_t* shape) {
  if (attr == nullptr) return typed_calls::refuse("tavrik_typed_shape_dpic: attr is NULL.");
  if (kinds == nullptr) return typed_calls::refuse("tavrik_typed_shape_dpic: kinds is NULL.");
  if (shape == nullptr) return typed_calls::refuse("tavrik_typed_shape_dpic: shape is NULL.");
  return typed_calls::set_up(target, attr, kinds, shape);
}

// Only args and result are checked for NULL here; request_id, shape and count go to call as they
// came, so count is not compared with anything in this function.
int tavrik_typed_call_dpic(uint64_t request_id, uint64_t shape, const uint64_t* args, unsigned int count,
                           uint64_t* result) {
  if (args == nullptr) return typed_calls::refuse("tavrik_typed_call_dpic: args is NULL.");
  if (result == nullptr) return typed_calls::refuse("tavrik_typed_call_dpic: result is NULL.");
  return typed_calls::call(request_id, shape, args, count, result);
}

const char* tavrik_typed_error_dpic(void) { return typed_calls::last_error(); }

}  // extern "C"
