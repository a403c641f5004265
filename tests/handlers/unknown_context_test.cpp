// Every request that acts on a registered context refuses an id that names
// nothing, before it looks at its arguments.
#include <gtest/gtest.h>

#include "handler_session.h"

namespace handler_test {
namespace {

TEST(UnknownContext, IsRefusedBeforeArgumentsAreRead) {
  const pb::AccessType types[] = {
      pb::FUNC_CALL_TYPE_SET,      pb::FUNC_CALL_TYPE_GET,      pb::FUNC_CALL_TYPE_DEL,
      pb::FUNC_CALL_TYPE_LEN,      pb::FUNC_CALL_TYPE_CLEAR,    pb::FUNC_CALL_TYPE_INSERT,
      pb::FUNC_CALL_TYPE_APPEND,   pb::FUNC_CALL_TYPE_CONTAINS, pb::FUNC_CALL_TYPE_IS,
      pb::FUNC_CALL_TYPE_IS_NONE,  pb::FUNC_CALL_TYPE_EQUAL,    pb::FUNC_CALL_TYPE_DOC,
      pb::FUNC_CALL_TYPE_REF_COUNT};
  for (const pb::AccessType type : types) {
    SCOPED_TRACE(pb::AccessType_Name(type));
    // No args: a handler that decoded first would answer a TypeError. The
    // largest id shows that it is written as an unsigned number.
    expect_failure(call(tavrik_host::request(type, 18446744073709551615ull)), pb::STATUS_CODE_ERROR,
                   "Context with id 18446744073709551615 does not exist.");
  }
}

}  // namespace
}  // namespace handler_test
