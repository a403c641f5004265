// tavrik_dpi.svh: the DPI-C imports of libtavrik.so and the constants of that
// boundary (the buffer type the library reads and writes, the status of a
// request that got no answer).
`ifndef TAVRIK_DPI_SVH
`define TAVRIK_DPI_SVH

// The size of the arrays the block calls take (TAVRIK_BLOCK_BYTES of tavrik.h).
localparam int unsigned TAVRIK_BLOCK_BYTES = 4096;

import "DPI-C" function int unsigned allocate_buffer_dpic(input int buf_type, input int unsigned hint);
import "DPI-C" function int push_buffer_data_dpic(input int buf_type, input int unsigned id,
                                                  input byte unsigned data);
import "DPI-C" function int unsigned get_buffer_size_dpic(input int buf_type, input int unsigned id);
import "DPI-C" function byte unsigned get_buffer_data_dpic(input int buf_type, input int unsigned id,
                                                           input int unsigned index);
import "DPI-C" function void release_buffer_dpic(input int buf_type, input int unsigned id);
import "DPI-C" function int is_buffer_exist_dpic(input int buf_type, input int unsigned id);

// The same buffers, a block per call.
import "DPI-C" function int push_buffer_block_dpic(input int buf_type, input int unsigned id,
                                                   input byte unsigned data[TAVRIK_BLOCK_BYTES],
                                                   input int unsigned count);
import "DPI-C" function int unsigned get_buffer_block_dpic(input int buf_type,
                                                           input int unsigned id,
                                                           input int unsigned index,
                                                           output byte unsigned data[TAVRIK_BLOCK_BYTES]);

// The same buffers, bytes packed eight to a 64-bit word, the first byte
// least significant (TAVRIK_PACKED_WORDS of tavrik.h). The package moves
// every message this way: the simulator copies a fixed-size array element
// by element at each call, and this array has 64 elements, not 4096.
localparam int unsigned TAVRIK_PACKED_WORDS = 64;
localparam int unsigned TAVRIK_PACKED_BYTES = 8 * TAVRIK_PACKED_WORDS;
import "DPI-C" function int push_buffer_packed_dpic(input int buf_type, input int unsigned id,
                                                    input longint unsigned data[TAVRIK_PACKED_WORDS],
                                                    input int unsigned count);
import "DPI-C" function int unsigned get_buffer_packed_dpic(input int buf_type,
                                                            input int unsigned id,
                                                            input int unsigned index,
                                                            output longint unsigned data[TAVRIK_PACKED_WORDS]);

import "DPI-C" function longint unsigned get_hash_dpic(input longint unsigned value);
import "DPI-C" function longint get_nanoseconds();
// The coding helpers of the library. The package's own writer and reader do
// the same arithmetic in SystemVerilog: a DPI call per byte or tag costs
// more than the arithmetic itself.
// Varint decoding step: acc | ((value & ~0x80) << (7 * group % 64)).
import "DPI-C" function longint unsigned ysATEbXuFf8XxS9jY6ydkbppjywU46WZ(
    input longint unsigned value, input byte unsigned group, input longint unsigned acc,
    input longint unsigned unused);
// Varint decoding continues: bit 7 of byte set, count < limit, flag != 0.
import "DPI-C" function int bpSFjAD7A0oa568HJBVxWHW2oW8j3Aoa(
    input byte unsigned data, input byte unsigned count, input byte unsigned limit,
    input byte unsigned flag);
// Varint encoding continues: value > 127 and flag != 0.
import "DPI-C" function int rk8mXMB6huoYEs7SpsHq2P09NcDwIIm89(
    input longint unsigned value, input byte unsigned flag, input longint unsigned unused);
// Protocol-buffer tag: (field << 3) | wire_type.
import "DPI-C" function int q4k9cdbvBlnB0(input int field, input int wire_type, input int unused);

import "DPI-C" function int initialize_python_env_dpic(input int unsigned id, input int unused);
import "DPI-C" function int start_python_simulation_dpic();
// A context import: in caller serving mode the request runs inside this
// call, and Python's calls into SystemVerilog come back through the
// package's exported tavrik_answer_sv_call.
import "DPI-C" context function int py_request_dpic(input int unsigned request_id,
                                                    output int unsigned response_id);
import "DPI-C" function int is_python_interpreter_running_dpic();
import "DPI-C" function int is_python_simulation_completed_dpic();
import "DPI-C" function int wait_for_python_simulation_termination_dpic();
import "DPI-C" function void stop_python_simulation_dpic();
// Serving modes: "thread" (the default) or "caller" (tavrik::set_serve_mode).
import "DPI-C" function void set_serve_mode_dpic(input string mode);
import "DPI-C" function string get_serve_mode_dpic();
import "DPI-C" function string get_start_error_dpic();
import "DPI-C" context function void bind_sv_scope_dpic();

// Records this package's scope in the library, which makes Python's calls
// into SystemVerilog in it. A package function, not a class method: the
// scope of a context import is that of its caller, and a class's scope does
// not hold the package's exported function.
function automatic void tavrik_bind_sv_scope();
  bind_sv_scope_dpic();
endfunction

// Typed calls (tavrik_typed.svh): a shape set up once, then one word per
// argument and one for the result (TAVRIK_TYPED_WORDS of tavrik.h).
localparam int unsigned TAVRIK_TYPED_WORDS = 16;
import "DPI-C" function int tavrik_typed_shape_dpic(input longint unsigned target, input string attr,
                                                    input string kinds, output longint unsigned shape);
import "DPI-C" function int tavrik_typed_call_dpic(input longint unsigned request_id,
                                                   input longint unsigned shape,
                                                   input longint unsigned args[TAVRIK_TYPED_WORDS],
                                                   input int unsigned count,
                                                   output longint unsigned result);
import "DPI-C" function string tavrik_typed_error_dpic();

// The field road (tavrik_road.svh; TAVRIK_FIELD_* of tavrik.h): a request
// handed over field by field, its answer read back the same way.
localparam int TAVRIK_FIELD_ARGS = 0;
localparam int TAVRIK_FIELD_KWARGS = 1;
localparam int TAVRIK_FIELD_LOCALS = 2;
localparam int TAVRIK_FIELD_ELEMENT = 3;
// tavrik_field_answer_value_dpic: a value to read as bytes, or none.
localparam int TAVRIK_FIELD_AS_BYTES = -1;
localparam int TAVRIK_FIELD_ABSENT = -2;
import "DPI-C" function int tavrik_field_begin_dpic(input longint unsigned request_id,
                                                    input int access_type, input string attr_name);
import "DPI-C" function int tavrik_field_path_dpic(input longint unsigned id, input int path_type,
                                                   input string path);
import "DPI-C" function int tavrik_field_status_dpic(input int code, input string message);
import "DPI-C" function int tavrik_field_child_dpic(input int access_type, input string attr_name);
import "DPI-C" function int tavrik_field_scalar_dpic(input int at, input int kind,
                                                     input longint unsigned bits);
import "DPI-C" function int tavrik_field_string_dpic(input int at, input string text);
import "DPI-C" function int tavrik_field_ref_dpic(input int at, input longint unsigned id,
                                                  input int core_type, input string type_name);
import "DPI-C" function int tavrik_field_raw_dpic(input int at, input int kind,
                                                  input int unsigned buffer);
import "DPI-C" function int tavrik_field_int64s_dpic(input int at, input int kind,
                                                     input int unsigned buffer);
import "DPI-C" function int tavrik_field_open_dpic(input int at, input int kind);
import "DPI-C" function int tavrik_field_close_dpic();
// A context import, as py_request_dpic is.
import "DPI-C" context function int tavrik_field_call_dpic();
// The common call whose arguments are all scalars, in one import.
localparam int unsigned TAVRIK_FIELD_SCALARS = 16;
import "DPI-C" context function int tavrik_field_call_scalars_dpic(
    input longint unsigned request_id, input int access_type, input string attr_name,
    input longint unsigned target, input int unsigned count, input int kinds[TAVRIK_FIELD_SCALARS],
    input longint unsigned bits[TAVRIK_FIELD_SCALARS]);
import "DPI-C" function int tavrik_field_answer_dpic(output longint unsigned id,
                                                     output int access_type, output int status_code,
                                                     output longint unsigned path_id,
                                                     output int path_type);
import "DPI-C" function int tavrik_field_answer_args_dpic(output longint unsigned id,
                                                          output int access_type, output int status_code,
                                                          output int kind, output longint unsigned bits,
                                                          output longint unsigned ref_id,
                                                          output int core_type);
import "DPI-C" function string tavrik_field_answer_text_dpic(input int which);
import "DPI-C" function int tavrik_field_answer_value_dpic(input int slot, output longint unsigned bits,
                                                           output longint unsigned id,
                                                           output int core_type);
import "DPI-C" function int tavrik_field_answer_bytes_dpic(input int slot, output int unsigned buffer);
import "DPI-C" function string tavrik_field_error_dpic();

// The library reads and writes buffers of this type only.
localparam int BUFFER_TYPE_CALL = 0;

// Status of a request that got no answer from the engine (the request buffer
// was refused, the response did not parse, the engine is not running). The
// engine's own codes are the StatusCode values 0, 1 and 2.
localparam int TAVRIK_NO_ANSWER = -1;

`endif  // TAVRIK_DPI_SVH
