// Import, exec, eval, eval-file and globals requests.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "handler_session.h"

namespace handler_test {
namespace {

using tavrik_host::as_core;
using tavrik_host::as_str;
using tavrik_host::as_uint;
using tavrik_host::core_param;
using tavrik_host::describe;
using tavrik_host::exec_request;
using tavrik_host::import_request;
using tavrik_host::int_param;
using tavrik_host::ok;
using tavrik_host::request;
using tavrik_host::str_param;

// The answer of `expression` evaluated with `namespace_id` as its globals.
pb::FuncCallDescriptor eval_in(std::uint64_t namespace_id, const std::string& expression) {
  // Only the globals field is set here, so the eval reads its names from the registered dictionary
  // while its locals stay whatever exec_request put there.
  auto r = exec_request(pb::FUNC_CALL_TYPE_EVAL, expression);
  *r.mutable_kwargs() = core_param(namespace_id);
  return call(r);
}

// The same registered dictionary is passed as both globals and locals, so assignments made by exec
// or eval-file land in it and a later eval_in on the same id can read them back.
pb::FuncCallDescriptor run_in(pb::AccessType type, const std::string& text,
                              std::uint64_t namespace_id) {
  auto r = exec_request(type, text);
  *r.mutable_kwargs() = core_param(namespace_id);
  *r.mutable_locals() = core_param(namespace_id);
  return call(r);
}

// A source file that exists for the life of one test.
class ScratchFile {
 public:
  // The path joins the test temp directory, the process id and the given name, so that test
  // processes running at the same time do not write the same file.
  ScratchFile(const std::string& name, const std::string& text)
      : path_(testing::TempDir() + "handler_test_" + std::to_string(getpid()) + "_" + name) {
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the constructor returns.
    std::ofstream(path_) << text;
  }
  // Any failure to remove the file is ignored, so a test never fails in teardown.
  ~ScratchFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The count also takes in the descriptor opendir holds and the directory's own entries, so it only
// means something when compared with another call; if /proc cannot be opened, both calls give 0
// and the comparison passes.
int open_descriptor_count() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dir != nullptr && readdir(dir) != nullptr) ++count;
  if (dir != nullptr) closedir(dir);
  return count;
}

// Two imports of one name must answer one id, and the fixture's run counter proves that the module
// body ran only once.
TEST(ImportRequest, SecondImportAnswersTheSameIdAndRunsTheModuleOnce) {
  const auto first = call(import_request("counted_import"));
  const auto second = call(import_request("counted_import"));
  ASSERT_TRUE(ok(first)) << describe(first);
  ASSERT_TRUE(ok(second)) << describe(second);

  EXPECT_EQ(first.attr_path().id(), second.attr_path().id());
  EXPECT_EQ(first.attr_path().path(), "counted_import");
  EXPECT_EQ(first.attr_path().type(), pb::MODULE);
  EXPECT_EQ(first.attr_name(), "counted_import");
  // Both answers, the first and the repeated one, carry the module itself in args, as an OBJ entry
  // at parameter index 0 with the same id as attr_path.
  for (const auto* response : {&first, &second}) {
    const pb::CoreObjectParam module = as_core(response->args());
    EXPECT_EQ(module.id(), first.attr_path().id());
    EXPECT_EQ(module.type(), pb::OBJ);
    EXPECT_EQ(module.path(), "module");
    EXPECT_EQ(response->args().param_idx(), 0u);
  }

  // After two imports the counter must still be 1; a second execution of the module would make it
  // 2.
  const auto runs = call(
      request(pb::FUNC_CALL_TYPE_REF, import_module("handler_fixtures"), "counted_import_runs"));
  ASSERT_TRUE(ok(runs)) << describe(runs);
  EXPECT_EQ(as_uint(runs.args()), 1u);
}

TEST(ImportRequest, DottedNameRegistersTheInnermostModuleUnderTheFullName) {
  // The requested name and the name the module reports can differ, as os.path does; the id is
  // still registered under the full requested name.
  const struct {
    std::string name;
    std::string module_name;
  } cases[] = {{"xml.dom", "xml.dom"}, {"os.path", "posixpath"}, {"xml", "xml"}};
  // Each import is compared only with the one just before it, so every consecutive pair of names
  // must answer different ids.
  std::uint64_t previous_id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t id = import_module(c.name);
    EXPECT_NE(id, previous_id);
    previous_id = id;
    const auto name = call(request(pb::FUNC_CALL_TYPE_REF, id, "__name__"));
    ASSERT_TRUE(ok(name)) << describe(name);
    EXPECT_EQ(as_str(name.args()), c.module_name);
  }
}

// The child names context 0 and is run on the imported module; add(2, 3) gives 5, and the child's
// answer replaces the import's, so no attr_path or attr_name is left.
TEST(ImportRequest, ChildRunsOnTheModuleAndItsAnswerReplacesTheImports) {
  auto r = import_request("handler_fixtures");
  *r.mutable_child() =
      with_args(request(pb::FUNC_CALL_TYPE_ATTR, 0, "add"), {int_param(2), int_param(3)});
  const auto response = call(r);
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(as_uint(response.args()), 5u);
  EXPECT_FALSE(response.has_attr_path());
  EXPECT_EQ(response.attr_name(), "");
}

// The child never runs because the import itself raises, and that Python exception is what comes
// back.
TEST(ImportRequest, MissingModuleIsAPythonException) {
  auto r = import_request("no_such_module_here");
  *r.mutable_child() = request(pb::FUNC_CALL_TYPE_LEN, 0);
  expect_exception(call(r), "ModuleNotFoundError");
}

TEST(ImportRequest, EmptyModuleNameIsRefused) {
  make_object("[]");  // the empty name is now registered for this unnamed result
  // This refusal is a handler error with its own text, not a Python exception from the import
  // machinery.
  expect_failure(call(import_request("")), pb::STATUS_CODE_ERROR,
                 "Import request names no module.");
}

// Deleting the entry must not leave the name mapped to the dropped id: the next import registers a
// new id, and any import after that answers this new one.
TEST(ImportRequest, ModuleWhoseEntryWasDeletedIsRegisteredAgain) {
  const std::uint64_t first = import_module("colorsys");
  ASSERT_TRUE(ok(call(request(pb::FUNC_CALL_TYPE_DEL, first))));

  const auto again = call(import_request("colorsys"));
  ASSERT_TRUE(ok(again)) << describe(again);
  EXPECT_NE(again.attr_path().id(), first);
  EXPECT_EQ(as_core(again.args()).id(), again.attr_path().id());
  EXPECT_EQ(import_module("colorsys"), again.attr_path().id());
}

// When no namespaces are given, the globals answered are __main__'s dictionary and the locals a
// new dictionary, and exec itself answers None.
TEST(ExecRequest, DefaultNamespacesAreMainAndAFreshLocalsDictionary) {
  const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EXEC, "exec_default_x = 1"));
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(response.args().parameter_type(), pb::PARAM_TYPE_NONE);
  EXPECT_EQ(as_core(response.kwargs()).type(), pb::DICT);
  EXPECT_EQ(as_core(response.locals()).type(), pb::DICT);

  // The assignment landed in the locals, not in __main__.
  EXPECT_EQ(repr_of(as_core(response.locals()).id()), "{'exec_default_x': 1}");
  // This eval runs with the default namespaces, so it looks in __main__'s globals, where the
  // exec's assignment must not appear.
  const auto in_main = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "'exec_default_x' in globals()"));
  ASSERT_TRUE(ok(in_main)) << describe(in_main);
  EXPECT_FALSE(tavrik_host::as_bool(in_main.args()));
  // ...while the globals answered are __main__'s own dictionary.
  const auto main_name = eval_in(as_core(response.kwargs()).id(), "__name__");
  ASSERT_TRUE(ok(main_name)) << describe(main_name);
  EXPECT_EQ(as_str(main_name.args()), "__main__");
}

// A name bound by exec in a registered dictionary is still there when a later request uses that
// dictionary.
TEST(ExecRequest, SharedNamespaceKeepsBindingsForLaterRequests) {
  const std::uint64_t ns = make_object("{}");
  ASSERT_TRUE(ok(run_in(pb::FUNC_CALL_TYPE_EXEC, "x = 1", ns)));
  const auto response = eval_in(ns, "x + 1");
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(as_uint(response.args()), 2u);
}

TEST(ExecRequest, EvalAnswersItsValueAndReferencesToBothNamespaces) {
  const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "1 + 1"));
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(as_uint(response.args()), 2u);
  // Eval answers references to both namespaces it used, not just its value.
  const pb::CoreObjectParam globals = as_core(response.kwargs());
  const pb::CoreObjectParam locals = as_core(response.locals());
  EXPECT_EQ(globals.type(), pb::DICT);
  EXPECT_EQ(locals.type(), pb::DICT);
  EXPECT_EQ(locals.id(), globals.id() + 1);  // registered in that order
}

// Exec answers None even though both statements compute values.
TEST(ExecRequest, ExecAnswersNoneWhateverTheStatementsCompute) {
  const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EXEC, "[1, 2]\n3 + 4"));
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(response.args().parameter_type(), pb::PARAM_TYPE_NONE);
}

// A dictionary given inline as the globals comes back as a registered dictionary that has gained a
// __builtins__ entry.
TEST(ExecRequest, InlineGlobalsReceiveTheBuiltinsModule) {
  auto r = exec_request(pb::FUNC_CALL_TYPE_EVAL, "1");
  *r.mutable_kwargs() = tavrik_host::dict_param({{str_param("a"), int_param(1)}});
  const auto response = call(r);
  ASSERT_TRUE(ok(response)) << describe(response);

  // The probe's own globals are a new inline dictionary that holds the first call's globals under
  // the name g.
  auto probe = exec_request(pb::FUNC_CALL_TYPE_EVAL, "type(g['__builtins__']).__name__");
  *probe.mutable_kwargs() =
      tavrik_host::dict_param({{str_param("g"), core_param(as_core(response.kwargs()).id())}});
  const auto kind = call(probe);
  ASSERT_TRUE(ok(kind)) << describe(kind);
  EXPECT_EQ(as_str(kind.args()), "module");
}

TEST(ExecRequest, FailuresBecomeErrorStatuses) {
  // The directory does not exist, so the open fails before any code can run.
  const std::string missing = "/nonexistent/handler_test/missing.py";
  auto int_globals = exec_request(pb::FUNC_CALL_TYPE_EVAL, "1");
  *int_globals.mutable_kwargs() = int_param(3);
  auto stale_locals = exec_request(pb::FUNC_CALL_TYPE_EXEC, "pass");
  *stale_locals.mutable_locals() = core_param(876543);
  const struct {
    const char* label;
    pb::FuncCallDescriptor request;
    pb::StatusCode code;
    std::string message;
  } cases[] = {
      {"eval of a statement", exec_request(pb::FUNC_CALL_TYPE_EVAL, "x = 1"),
       pb::STATUS_CODE_EXCEPTION, "SyntaxError: "},
      {"raising statement", exec_request(pb::FUNC_CALL_TYPE_EXEC, "1 / 0"),
       pb::STATUS_CODE_EXCEPTION, "ZeroDivisionError: "},
      {"unknown name", exec_request(pb::FUNC_CALL_TYPE_EVAL, "no_such_name_anywhere"),
       pb::STATUS_CODE_EXCEPTION, "NameError: "},
      {"file that cannot be opened", exec_request(pb::FUNC_CALL_TYPE_EVAL_FILE, missing),
       pb::STATUS_CODE_ERROR, "File \"" + missing + "\" could not be opened!"},
      {"globals that are no dictionary", int_globals, pb::STATUS_CODE_EXCEPTION, "TypeError: "},
      {"locals naming no registered object", stale_locals, pb::STATUS_CODE_ERROR,
       "Python Core object with id 876543 does not exist."},
  };
  // Python exceptions are given here only as their type with a colon and space, handler errors as
  // their full text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_failure(call(c.request), c.code, c.message);
  }
}

// Both files run in one namespace; __file__ is set by the first run and left alone by the second,
// while the second file still runs.
TEST(EvalFileRequest, RunsTheFileWithItsPathAsFileSetOnlyOnce) {
  const ScratchFile first_file("first.py", "seen = __file__\nruns = [1]\n");
  const ScratchFile second_file("second.py", "seen = __file__\nruns.append(2)\n");
  const std::string& first = first_file.path();
  const std::string& second = second_file.path();
  const std::uint64_t ns = make_object("{}");

  ASSERT_TRUE(ok(run_in(pb::FUNC_CALL_TYPE_EVAL_FILE, first, ns)));
  const auto response = run_in(pb::FUNC_CALL_TYPE_EVAL_FILE, second, ns);
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(response.args().parameter_type(), pb::PARAM_TYPE_NONE);

  const auto seen = eval_in(ns, "(seen, __file__, runs)");
  ASSERT_TRUE(ok(seen)) << describe(seen);
  // seen holds the first path in both runs, because the second file read the __file__ left by the
  // first; runs being [1, 2] shows that both files ran in order.
  EXPECT_EQ(repr_of(ref_id(seen)), "('" + first + "', '" + first + "', [1, 2])");
}

TEST(EvalFileRequest, DefaultGlobalsGetFileOnceAndAssignmentsLandInLocals) {
  const auto had_file = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "'__file__' in globals()"));
  ASSERT_TRUE(ok(had_file)) << describe(had_file);
  // The later check that __file__ names the first file needs __main__ to start without it; if an
  // earlier request had set it, that check would compare against the wrong path.
  ASSERT_FALSE(tavrik_host::as_bool(had_file.args())) << "__main__ must start without __file__";

  const ScratchFile first_file("main_first.py", "local_name = 1\n");
  const ScratchFile second_file("main_second.py", "local_name = 2\n");
  const std::string& first = first_file.path();
  const std::string& second = second_file.path();
  const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EVAL_FILE, first));
  ASSERT_TRUE(ok(response)) << describe(response);
  // Each default eval-file gets its own new locals, so only this run's assignment shows up.
  EXPECT_EQ(repr_of(as_core(response.locals()).id()), "{'local_name': 1}");
  ASSERT_TRUE(ok(call(exec_request(pb::FUNC_CALL_TYPE_EVAL_FILE, second))));

  // __main__ keeps the path of the first file run with default globals, even after the second file
  // ran.
  const auto file = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "__file__"));
  ASSERT_TRUE(ok(file)) << describe(file);
  EXPECT_EQ(as_str(file.args()), first);
}

TEST(EvalFileRequest, LeavesNoFileOpen) {
  const ScratchFile file("quiet.py", "pass\n");
  const std::string& path = file.path();
  const std::uint64_t ns = make_object("{}");
  // The first run comes before the count is taken, so descriptors opened once on first use are not
  // taken for a leak.
  ASSERT_TRUE(ok(run_in(pb::FUNC_CALL_TYPE_EVAL_FILE, path, ns)));  // first-use allocations
  const int before = open_descriptor_count();
  // Twenty more runs make even one leaked descriptor per run show up as a difference in the count.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(ok(run_in(pb::FUNC_CALL_TYPE_EVAL_FILE, path, ns)));
  EXPECT_EQ(open_descriptor_count(), before);
}

// Each GLOBALS request registers __main__'s dictionary under a new id, and that id refers to the
// live dictionary, not to a copy.
TEST(GlobalsRequest, AnswersMainNamespaceUnderANewIdEachTime) {
  const std::uint64_t first = ref_id(call(request(pb::FUNC_CALL_TYPE_GLOBALS)));
  const auto second = call(request(pb::FUNC_CALL_TYPE_GLOBALS));
  ASSERT_TRUE(ok(second)) << describe(second);
  EXPECT_EQ(as_core(second.args()).type(), pb::DICT);
  EXPECT_NE(as_core(second.args()).id(), first);

  // The binding made through the first id is then seen by a default eval, which runs in __main__,
  // so the id refers to __main__'s dictionary.
  ASSERT_TRUE(ok(run_in(pb::FUNC_CALL_TYPE_EXEC, "globals_probe = 7", first)));
  const auto probe = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "globals_probe"));
  ASSERT_TRUE(ok(probe)) << describe(probe);
  EXPECT_EQ(as_uint(probe.args()), 7u);
}

}  // namespace
}  // namespace handler_test
