// Log and trace lines of the handlers; this binary runs the engine with a
// verbosity above UVM_NONE, which turns every trace flag on.
#include <gtest/gtest.h>

#include <string>

#include "handler_session.h"

namespace handler_test {
namespace {

using tavrik_host::exec_request;
using tavrik_host::int_param;
using tavrik_host::request;

struct Output {
  std::string log;     // glog writes to standard error
  std::string python;  // the interpreter's print writes to standard output
};

Output output_of(const pb::FuncCallDescriptor& r) {
  // Both streams stay captured across the request and a follow-up flush of Python's sys.stdout,
  // because print output may sit in the interpreter's buffer until flushed; the flush request's
  // own log lines land in log too.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  call(r);
  call(exec_request(pb::FUNC_CALL_TYPE_EXEC, "import sys; sys.stdout.flush()"));
  Output out;
  out.log = testing::internal::GetCapturedStderr();
  out.python = testing::internal::GetCapturedStdout();
  return out;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(HandlerTrace, CodeRequestsLogWhatTheyRun) {
  // The id set here must appear in the import's log line.
  auto import = tavrik_host::import_request("colorsys");
  import.set_id(4242);
  // The third argument is a name that the GLOBALS log line echoes after its header.
  auto globals = request(pb::FUNC_CALL_TYPE_GLOBALS, 0, "whatever");
  const struct {
    pb::FuncCallDescriptor request;
    std::string line;
  } cases[] = {
      {import, "qv_load_py_module_req: 'colorsys', id: 4242"},
      {exec_request(pb::FUNC_CALL_TYPE_EXEC, "pass"), "processing 'exec' statement:\npass"},
      {exec_request(pb::FUNC_CALL_TYPE_EVAL, "1"), "processing 'eval' statement:\n1"},
      {exec_request(pb::FUNC_CALL_TYPE_EVAL_FILE, "/nonexistent.py"),
       "processing 'eval_file' statement:\n/nonexistent.py"},
      {globals, "processing get globals statement:\nwhatever"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Output out = output_of(c.request);
    EXPECT_TRUE(has(out.log, c.line)) << out.log;
  }
}

TEST(HandlerTrace, AttrStepsLogAndPrintEachStep) {
  const std::uint64_t point = make_object("handler_fixtures.Point(3, 4)");
  const std::string id = std::to_string(point);
  // REF reads y of Point(3, 4), then its child ATTR calls bit_length on that value; the child's
  // context id 0 shows in its log line.
  auto chain = request(pb::FUNC_CALL_TYPE_REF, point, "y");
  *chain.mutable_child() = with_args(request(pb::FUNC_CALL_TYPE_ATTR, 0, "bit_length"), {});

  // Both steps run inside one request, so one capture holds the lines of both.
  const Output out = output_of(chain);
  EXPECT_TRUE(has(out.log, "processing attr: 'y', path: '" + id + "'")) << out.log;
  EXPECT_TRUE(has(out.log, "processing attr: 'bit_length', path: '0'")) << out.log;
  // parent_attr is each step's result: y gives 4, and 4.bit_length() gives 3, which the second
  // step prints as its own.
  EXPECT_TRUE(has(out.python,
                  ">> attr call entry, method name: ' y ', ID: " + id + " , ctx:  Point(3, 4)\n"))
      << out.python;
  EXPECT_TRUE(has(out.python, ">> attr call, method name: ' y ', ID: " + id +
                                  " , ctx:  Point(3, 4) , args =  () , kwargs =  {} ,"
                                  " parent_attr =  4\n"))
      << out.python;
  EXPECT_TRUE(has(out.python,
                  ">> attr call, method name: ' bit_length ', ID: 0 , ctx:  4 ,"
                  " args =  () , kwargs =  {} , parent_attr =  3\n"))
      << out.python;
}

}  // namespace
}  // namespace handler_test
