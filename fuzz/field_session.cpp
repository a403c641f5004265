#include "field_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "hostile_fixtures.h"
#include "tavrik/tavrik.h"
#include "tavrik_python_func_param.pb.h"

namespace pb = tavrik_python_func_param_pkg;

namespace {

const char* const kOrdinaryCode[] = {"[1, 2, 3]",       "{'a': 1, 'b': [2]}", "(1, 'two', 3.5)",     "{1, 2}",
                                     "b'ab'",           "object()",           "[[1, 2], {'k': [3]}]"};
const char* const kOrdinaryModules[] = {"math", "collections"};
static_assert(sizeof kOrdinaryCode / sizeof kOrdinaryCode[0] == field_fixtures::kMathModule);
static_assert(field_fixtures::kMathModule + 2 == field_fixtures::kOrdinaryCount);

// Set-up requests have the ids below; the fuzzed ones may have any.
constexpr std::uint64_t kSetupId = 0x5E7;

[[noreturn]] void setup_failed(const char* what, const char* detail) {
  std::fprintf(stderr, "tavrik field fuzz set-up: %s: %s / %s\n", what, detail, tavrik_field_error_dpic());
  std::abort();
}

void begin(int access_type, const char* name) {
  if (tavrik_field_begin_dpic(kSetupId, access_type, name) != 0) setup_failed("begin", name);
}

// Serves the request built so far; answers its status code.
int call(const char* what) {
  if (tavrik_field_call_dpic() != 0) setup_failed("call", what);
  std::uint64_t id = 0, path_id = 0;
  int access_type = 0, status_code = -1, path_type = 0;
  if (tavrik_field_answer_dpic(&id, &access_type, &status_code, &path_id, &path_type) < 0 || id != kSetupId) {
    setup_failed("answer", what);
  }
  return status_code;
}

void call_successfully(const char* what) {
  if (call(what) != pb::STATUS_CODE_SUCCESS) setup_failed(what, tavrik_field_answer_text_dpic(0));
}

// The object the answer's args name.
std::uint64_t answered_reference(const char* what) {
  call_successfully(what);
  std::uint64_t bits = 0, id = 0;
  int core_type = 0;
  if (tavrik_field_answer_value_dpic(0, &bits, &id, &core_type) != pb::PARAM_TYPE_CORE_OBJECT) {
    setup_failed(what, "no reference answered");
  }
  return id;
}

std::uint64_t evaluated(const char* code) {
  begin(pb::FUNC_CALL_TYPE_EVAL, code);
  return answered_reference(code);
}

std::uint64_t imported(const char* module) {
  begin(pb::FUNC_CALL_TYPE_IMPORT, "");
  if (tavrik_field_path_dpic(0, pb::MODULE, module) != 0) setup_failed("path", module);
  return answered_reference(module);
}

void deleted(std::uint64_t id) {
  begin(pb::FUNC_CALL_TYPE_DEL, "");
  if (tavrik_field_path_dpic(id, pb::OBJ, "") != 0) setup_failed("path", "del");
  call("del");  // an id the input deleted already is no error here
}

// The hostile fixtures' classes, run as module-level code of __main__ so
// that the fixtures' expressions find them; anew at every renewal, since
// fuzzed requests may have changed __main__.
void define_hostile_classes() {
  begin(pb::FUNC_CALL_TYPE_GLOBALS, "");
  const std::uint64_t main_dict = answered_reference("globals");
  begin(pb::FUNC_CALL_TYPE_EXEC, fuzz_hostile::kDefinitions);
  if (tavrik_field_ref_dpic(TAVRIK_FIELD_KWARGS, main_dict, pb::DICT, "") != 0 ||
      tavrik_field_ref_dpic(TAVRIK_FIELD_LOCALS, main_dict, pb::DICT, "") != 0) {
    setup_failed("ref", "the namespace of the hostile classes");
  }
  call_successfully("the hostile classes");
}

}  // namespace

void field_session::start() {
  if (start_python_simulation_dpic() != 0) setup_failed("start", get_start_error_dpic());
  // What PRINT requests and user code write goes nowhere.
  begin(pb::FUNC_CALL_TYPE_EXEC, "import os, sys\nsys.stdout = open(os.devnull, 'w')");
  call_successfully("stdout");
  make_fixtures();
  next_unreleased_ = *std::min_element(fixtures_.begin(), fixtures_.end());
  release_new_objects();
}

void field_session::restart() {
  wait_for_python_simulation_termination_dpic();
  start();
}

void field_session::after_input() {
  release_new_objects();
  if (++inputs_ % 4096 != 0) return;
  for (const std::uint64_t id : fixtures_) deleted(id);
  make_fixtures();
  release_new_objects();
}

void field_session::make_fixtures() {
  fixtures_.clear();
  for (const char* code : kOrdinaryCode) fixtures_.push_back(evaluated(code));
  for (const char* module : kOrdinaryModules) fixtures_.push_back(imported(module));
  define_hostile_classes();
  for (int i = 0; i < fuzz_hostile::kFixtureCount; ++i) fixtures_.push_back(evaluated(fuzz_hostile::kFixtures[i]));
}

// Ids are handed out in order and never reused: everything between the last
// one released and a fresh probe's is what the last input registered.
void field_session::release_new_objects() {
  const std::uint64_t probe = evaluated("[]");
  for (std::uint64_t id = next_unreleased_; id <= probe; ++id) {
    if (std::find(fixtures_.begin(), fixtures_.end(), id) == fixtures_.end()) deleted(id);
  }
  next_unreleased_ = probe + 1;
}
