// tavrik_types.svh: the schema enums (status codes, core object types,
// parameter and access types), their names as the engine writes them, and
// the protocol-buffer wire types.
`ifndef TAVRIK_TYPES_SVH
`define TAVRIK_TYPES_SVH

typedef enum int {
  STATUS_CODE_SUCCESS   = 0,
  STATUS_CODE_ERROR     = 1,
  STATUS_CODE_EXCEPTION = 2
} status_code_e;

typedef enum int {
  MODULE     = 0,
  FUNC       = 1,
  OBJ        = 2,
  LIST       = 3,
  DICT       = 4,
  TUPLE      = 5,
  BASIC_TYPE = 6
} core_object_type_e;

typedef enum int {
  PARAM_TYPE_INT         = 0,
  PARAM_TYPE_UINT        = 5,
  PARAM_TYPE_OBJECT      = 1,
  PARAM_TYPE_STRING      = 2,
  PARAM_TYPE_REAL        = 3,
  PARAM_TYPE_ENUM        = 4,
  PARAM_TYPE_TUPLE       = 6,
  PARAM_TYPE_LIST        = 10,
  PARAM_TYPE_DICT        = 7,
  PARAM_TYPE_BOOL        = 8,
  PARAM_TYPE_NONE        = 9,
  PARAM_TYPE_PAIR        = 11,
  PARAM_TYPE_CORE_OBJECT = 12,
  PARAM_TYPE_ERROR       = 13,
  PARAM_TYPE_TUPLE_AUX   = 14
} param_type_e;

typedef enum int {
  FUNC_CALL_TYPE_FUNC      = 0,
  FUNC_CALL_TYPE_ATTR      = 1,
  FUNC_CALL_TYPE_PRINT     = 2,
  FUNC_CALL_TYPE_IMPORT    = 3,
  FUNC_CALL_TYPE_SHUTDOWN  = 4,
  FUNC_CALL_TYPE_EXEC      = 5,
  FUNC_CALL_TYPE_EVAL      = 6,
  FUNC_CALL_TYPE_EVAL_FILE = 7,
  FUNC_CALL_TYPE_REF       = 8,
  FUNC_CALL_TYPE_DEL       = 9,
  FUNC_CALL_TYPE_SET       = 10,
  FUNC_CALL_TYPE_GET       = 11,
  FUNC_CALL_TYPE_LEN       = 12,
  FUNC_CALL_TYPE_CLEAR     = 13,
  FUNC_CALL_TYPE_INSERT    = 14,
  FUNC_CALL_TYPE_APPEND    = 15,
  FUNC_CALL_TYPE_CONTAINS  = 16,
  FUNC_CALL_TYPE_CREATE    = 17,
  FUNC_CALL_TYPE_GLOBALS   = 18,
  FUNC_CALL_TYPE_IS        = 19,
  FUNC_CALL_TYPE_IS_NONE   = 20,
  FUNC_CALL_TYPE_EQUAL     = 21,
  FUNC_CALL_TYPE_DOC       = 22,
  FUNC_CALL_TYPE_REF_COUNT = 23,
  FUNC_CALL_TYPE_VALUE     = 24,
  FUNC_CALL_TYPE_SV_CALL     = 25,
  FUNC_CALL_TYPE_SV_RETURN   = 26,
  FUNC_CALL_TYPE_RUN_TASK    = 27,
  FUNC_CALL_TYPE_SV_TASK     = 28,
  FUNC_CALL_TYPE_TASK_RESUME = 29,
  FUNC_CALL_TYPE_VALUE_INT64S = 30,
  FUNC_CALL_TYPE_TYPED       = 31
} access_type_e;

// Enumerator name of an access type as the engine writes it; numbers outside
// the enum read "UNKNOWN".
function automatic string access_type_name(int value);
  access_type_e e = access_type_e'(value);
  string name = e.name();
  if (name.len() == 0) return "UNKNOWN";
  return name;
endfunction

function automatic string status_code_name(int value);
  status_code_e e = status_code_e'(value);
  string name = e.name();
  if (value == TAVRIK_NO_ANSWER) return "NO_ANSWER";
  if (name.len() == 0) return $sformatf("STATUS_CODE_%0d", value);
  return name;
endfunction

// The widest integer py_wide() takes and py_value::as_wide() answers, and
// the queues that travel as one Python list (tavrik_values.svh).
localparam int PY_MAX_INT_BITS = 4096;
// The type_name of a block of 64-bit integers (py_list_of_ints, call_ints).
localparam bit [79:0] PY_INT64_LIST = "int64_list";
typedef logic [PY_MAX_INT_BITS-1:0] py_wide_t;
typedef byte unsigned py_bytes_t[$];
typedef longint py_ints_t[$];
typedef real py_reals_t[$];
typedef string py_strings_t[$];
typedef py_bytes_t py_bytes_list_t[$];

// Protocol-buffer wire types.
localparam int WIRE_VARINT  = 0;
localparam int WIRE_FIXED64 = 1;
localparam int WIRE_LEN     = 2;
localparam int WIRE_FIXED32 = 5;

`endif  // TAVRIK_TYPES_SVH
