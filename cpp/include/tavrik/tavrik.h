/*
 * Tavrik: the functions a SystemVerilog testbench imports through DPI-C.
 *
 * All functions run on the simulator's thread. Buffer types are plain ints;
 * the library itself reads and writes type 0 (BUFFER_TYPE_CALL) only.
 * No function throws or aborts: an error inside a request comes back in the
 * status of the response message. (Python code can still end the process on
 * its own: os._exit(), or a crash in a C extension, ends the simulator at
 * once, as it would end any program that embeds Python.)
 *
 * Log lines go to standard error, or through glog when the host has
 * initialised it; the library never initialises glog itself. The start and
 * the stop are announced at info severity at every verbosity (unless
 * TAVRIK_QUIET=1); the other info lines are written only when the
 * configuration's verbosity is above UVM_NONE; warnings and errors always.
 */
#ifndef TAVRIK_TAVRIK_H
#define TAVRIK_TAVRIK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAVRIK_EXPORT __attribute__((visibility("default")))

/* ---- byte buffers ---------------------------------------------------- */

/* Creates an empty buffer of `type` and returns its id (0, 1, 2, ... per
 * type; ids still holding a buffer are skipped). `hint` is not used. */
TAVRIK_EXPORT unsigned int allocate_buffer_dpic(int type, unsigned int hint);

/* Appends one byte; a missing buffer is created first. Returns 0. */
TAVRIK_EXPORT int push_buffer_data_dpic(int type, unsigned int id, unsigned char byte);

/* Number of bytes in the buffer; a missing buffer is created empty (0). */
TAVRIK_EXPORT unsigned int get_buffer_size_dpic(int type, unsigned int id);

/* The byte at `index`; 0 for an index at or past the end (nothing read). */
TAVRIK_EXPORT unsigned char get_buffer_data_dpic(int type, unsigned int id, unsigned int index);

/* Removes the buffer; a missing buffer is no error. */
TAVRIK_EXPORT void release_buffer_dpic(int type, unsigned int id);

/* 1 when a buffer is stored under (type, id), else 0; never creates one. */
TAVRIK_EXPORT int is_buffer_exist_dpic(int type, unsigned int id);

/* ---- block transfer ----------------------------------------------------
 * The same buffers, a block of bytes per call, so that a message crosses in
 * a few calls instead of one per byte. `data` is a fixed-size unpacked array
 * of TAVRIK_BLOCK_BYTES bytes on the SystemVerilog side
 * (byte unsigned data[TAVRIK_BLOCK_BYTES]), which DPI-C passes as a pointer
 * to its first element. */
#define TAVRIK_BLOCK_BYTES 4096

/* Appends the first `count` bytes of `data`; a missing buffer is created
 * first. Returns 0, or 1 with nothing appended when `count` is above
 * TAVRIK_BLOCK_BYTES or `data` is NULL. */
TAVRIK_EXPORT int push_buffer_block_dpic(int type, unsigned int id, const unsigned char *data,
                                         unsigned int count);

/* Copies the bytes from `index` on, at most TAVRIK_BLOCK_BYTES of them, into
 * `data` and returns how many it copied: 0 at or past the end, for a missing
 * buffer (which is not created) and for a NULL `data`. */
TAVRIK_EXPORT unsigned int get_buffer_block_dpic(int type, unsigned int id, unsigned int index,
                                                 unsigned char *data);

/* The same buffers again, bytes packed eight to a 64-bit word: the first
 * byte in the least significant eight bits of data[0], whatever the host's
 * byte order. `data` is longint unsigned data[TAVRIK_PACKED_WORDS] on the
 * SystemVerilog side. A simulator copies a fixed-size array element by
 * element at every call, so these calls move a short message, or a block
 * of 64-bit integers, for a fraction of what a TAVRIK_BLOCK_BYTES array
 * costs. */
#define TAVRIK_PACKED_WORDS 64
#define TAVRIK_PACKED_BYTES (8 * TAVRIK_PACKED_WORDS)

/* Appends the first `count` bytes packed in `data`; a missing buffer is
 * created first. Returns 0, or 1 with nothing appended when `count` is above
 * TAVRIK_PACKED_BYTES or `data` is NULL. */
TAVRIK_EXPORT int push_buffer_packed_dpic(int type, unsigned int id, const uint64_t *data,
                                          unsigned int count);

/* Packs the bytes from `index` on, at most TAVRIK_PACKED_BYTES of them, into
 * `data` and returns how many it packed: 0 at or past the end, for a missing
 * buffer (which is not created) and for a NULL `data`. The rest of the last
 * word written is zero; the words after it are left as they were. */
TAVRIK_EXPORT unsigned int get_buffer_packed_dpic(int type, unsigned int id, unsigned int index,
                                                  uint64_t *data);

/* ---- pure helpers ---------------------------------------------------- */

/* Returns `value` unchanged (std::hash of a 64-bit integer). */
TAVRIK_EXPORT uint64_t get_hash_dpic(uint64_t value);

/* Wall clock, nanoseconds since the Unix epoch. */
TAVRIK_EXPORT int64_t get_nanoseconds(void);

/* Varint decoding step: acc | ((value & ~0x80) << (7 * group % 64)). */
TAVRIK_EXPORT uint64_t ysATEbXuFf8XxS9jY6ydkbppjywU46WZ(uint64_t value, unsigned char group,
                                                        uint64_t acc, uint64_t unused);

/* Varint decoding continues: byte has bit 7 set, count < limit, flag != 0. */
TAVRIK_EXPORT int bpSFjAD7A0oa568HJBVxWHW2oW8j3Aoa(unsigned char byte, unsigned char count,
                                                   unsigned char limit, unsigned char flag);

/* Varint encoding continues: value > 127 and flag != 0. */
TAVRIK_EXPORT int rk8mXMB6huoYEs7SpsHq2P09NcDwIIm89(uint64_t value, unsigned char flag,
                                                    uint64_t unused);

/* Protocol-buffer tag: (field << 3) | wire_type, in 32 bits. */
TAVRIK_EXPORT int q4k9cdbvBlnB0(int field, int wire_type, int unused);

/* ---- engine ---------------------------------------------------------- */

/* Stores the python_env_configuration held in type-0 buffer `id` and removes
 * the buffer. Clears buffer type 2 first. Returns 0, or 1 when the buffer is
 * missing or does not parse (the buffer is then kept). */
TAVRIK_EXPORT int initialize_python_env_dpic(unsigned int id, int unused);

/* Starts the interpreter and its request thread; returns 0 once they run,
 * or 1 when the start was refused (get_start_error_dpic says why) and
 * nothing was started. */
TAVRIK_EXPORT int start_python_simulation_dpic(void);

/* ---- serving modes ----------------------------------------------------
 * Where the requests of a run are served: "thread" (the default), on the
 * engine's request thread while the submitter waits, or "caller", on the
 * thread that calls py_request_dpic, under the interpreter lock. Each start
 * chooses: the mode given here if any, else the environment variable
 * TAVRIK_SERVE, else "thread". */

/* Asks the next starts for serving mode `mode`; NULL or "" withdraws the
 * request, so that TAVRIK_SERVE decides again. An unknown name is refused
 * by the start (it returns 1). */
TAVRIK_EXPORT void set_serve_mode_dpic(const char *mode);

/* The serving mode of the current or last run: "thread" or "caller";
 * "thread" before any start. */
TAVRIK_EXPORT const char *get_serve_mode_dpic(void);

/* Why the last start was refused, naming the accepted values; "" when it
 * was not. Valid until the next start. */
TAVRIK_EXPORT const char *get_start_error_dpic(void);

/* Called through a `context` import from the SystemVerilog package's own
 * scope: records that scope, the one in which Python's calls into
 * SystemVerilog are made in caller mode (through the package's exported
 * function tavrik_answer_sv_call, found when the simulator links it). */
TAVRIK_EXPORT void bind_sv_scope_dpic(void);

/* Executes the FuncCallDescriptor held in type-0 buffer `request_id` (the
 * buffer is consumed) and stores the serialised response in a new type-0
 * buffer whose id is written to `*response_id`. Returns 0 when a response
 * is waiting, 1 when the request buffer is missing or does not parse
 * (then `*response_id` is left untouched). A NULL `response_id` returns 1
 * before anything runs; the request buffer is then kept.
 * Every response carries a status. Before the first start, after a
 * FUNC_CALL_TYPE_SHUTDOWN request and after a stop, the request is not run
 * and the answer is STATUS_CODE_ERROR "The Python engine is not running.".
 * In caller mode the request runs inside this call, on the calling thread;
 * import it as `context` so that Python may call SystemVerilog functions. */
TAVRIK_EXPORT int py_request_dpic(unsigned int request_id, unsigned int *response_id);

/* 1 while the engine accepts requests (from load until a stop). */
TAVRIK_EXPORT int is_python_interpreter_running_dpic(void);

/* 1 once a run has completed or been cancelled. */
TAVRIK_EXPORT int is_python_simulation_completed_dpic(void);

/* Blocks until a started run's interpreter thread has ended. Returns 0. */
TAVRIK_EXPORT int wait_for_python_simulation_termination_dpic(void);

/* Ends a running engine (shutdown request, flush, join). It releases every
 * buffer of types 0, 1 and 3, whoever allocated it: read what a response
 * holds before stopping. Python threads that user code left running are
 * waited for at most TAVRIK_THREAD_JOIN_TIMEOUT seconds (environment, default
 * 3), then named in a warning and no longer waited for; the same bound holds
 * when the process exits without a stop. */
TAVRIK_EXPORT void stop_python_simulation_dpic(void);

/* ---- typed calls (docs/typed-api.md) -----------------------------------
 * A call whose shape (object, attribute, argument and result kinds) is set
 * up once, each call then passing one 64-bit word per argument and getting
 * one back, without protocol-buffer coding. Both are requests
 * (FUNC_CALL_TYPE_TYPED) served like any other, in every serving mode; both
 * answer the StatusCode (0 success, 1 error, 2 Python exception), and after
 * every failure, the exports' own refusals included, tavrik_typed_error_dpic()
 * has its text. `args` is longint unsigned args[TAVRIK_TYPED_WORDS] on the
 * SystemVerilog side. Python code run by a typed call cannot call
 * SystemVerilog (the import is not `context`): tavrik.sv.call raises SvError
 * there, in every serving mode. */
#define TAVRIK_TYPED_WORDS 16

/* Sets up calls of attribute `attr` (the object itself when "") of
 * registered object `target`, with `kinds` "K,K,...->R" (the kinds are
 * listed in proto/tavrik_python_func_param.proto); writes the id of the
 * shape, a registered object released like any other, to `*shape`.
 * A NULL `attr`, `kinds` or `shape`, and kinds that do not parse ("" among
 * them), answer 1 before anything is sent ("tavrik_typed_shape_dpic: attr is
 * NULL.", "Typed call kinds '': no '->' before the result's kind."). */
TAVRIK_EXPORT int tavrik_typed_shape_dpic(uint64_t target, const char *attr, const char *kinds,
                                          uint64_t *shape);

/* Calls shape `shape` with the first `count` words of `args` under request
 * id `request_id`; writes the result's word to `*result` (left untouched
 * on a failure). The buffers that the words name, as the shape's kinds say,
 * are consumed by the call, whether it succeeds or fails (a wrong `count`
 * included). A NULL `args` or `result`, or a `count` above
 * TAVRIK_TYPED_WORDS, answers 1 before anything is sent or consumed
 * ("tavrik_typed_call_dpic: args is NULL.", "tavrik_typed_call_dpic: 17
 * argument words, more than the 16 a typed call takes."). */
TAVRIK_EXPORT int tavrik_typed_call_dpic(uint64_t request_id, uint64_t shape, const uint64_t *args,
                                         unsigned int count, uint64_t *result);

/* The text of the calling thread's last failed typed set-up or call, ""
 * after a success; valid until its next typed call. */
TAVRIK_EXPORT const char *tavrik_typed_error_dpic(void);

/* ---- field calls (docs/wire-format.md, "The field road") ---------------
 * The package's road for its generic requests: a FuncCallDescriptor handed
 * over field by field, built by the library and served exactly as the
 * same message sent through py_request_dpic, but never serialised (served
 * on the calling thread in caller mode, moved through the channel in
 * thread mode). The answer is read back the same way.
 *
 * A request: tavrik_field_begin_dpic, then its descriptor's fields and
 * values in any order, then tavrik_field_call_dpic. Each value goes `at` a
 * field of the descriptor being built (TAVRIK_FIELD_ARGS, _KWARGS,
 * _LOCALS) or, as TAVRIK_FIELD_ELEMENT, into the innermost container
 * opened by tavrik_field_open_dpic: a tuple's or list's next element, a
 * dict's keys and values in turn. `kind` is a ParamType number.
 * tavrik_field_child_dpic starts the descriptor's child, which takes the
 * fields after it.
 *
 * Each thread builds one request at a time per level: a request served by
 * tavrik_field_call_dpic may call SystemVerilog (tavrik.sv.call in caller
 * mode), whose requests are built, served and read on the next level.
 *
 * Every function but the readers answers 0, or 1 after a misuse (a value
 * with nowhere to go, a close with nothing open, a call with no begin, an
 * unknown buffer), whose text tavrik_field_error_dpic() then gives
 * ("tavrik_field_close_dpic: a close with no container open."); a misuse
 * drops the request being built, so its call is refused too. A request
 * the engine cannot serve (not running, unknown ids) is answered, as on
 * the byte road, with a status. */
#define TAVRIK_FIELD_ARGS 0
#define TAVRIK_FIELD_KWARGS 1
#define TAVRIK_FIELD_LOCALS 2
#define TAVRIK_FIELD_ELEMENT 3

TAVRIK_EXPORT int tavrik_field_begin_dpic(uint64_t request_id, int access_type, const char *attr_name);
TAVRIK_EXPORT int tavrik_field_path_dpic(uint64_t id, int type, const char *path);
TAVRIK_EXPORT int tavrik_field_status_dpic(int code, const char *message);
TAVRIK_EXPORT int tavrik_field_child_dpic(int access_type, const char *attr_name);
/* INT, UINT (the 64 bits), REAL (a double's bits), BOOL (bit 0), NONE and
 * the kinds with no payload of their own (bits ignored). */
TAVRIK_EXPORT int tavrik_field_scalar_dpic(int at, int kind, uint64_t bits);
TAVRIK_EXPORT int tavrik_field_string_dpic(int at, const char *text);
TAVRIK_EXPORT int tavrik_field_ref_dpic(int at, uint64_t id, int core_type, const char *type_name);
/* A value of `kind` whose payload is the bytes of type-0 buffer `buffer`,
 * as they are (an "int" or "bytes" ObjectParam, kinds the package keeps as
 * bytes). The buffer is consumed. */
TAVRIK_EXPORT int tavrik_field_raw_dpic(int at, int kind, unsigned int buffer);
/* An "int64_list" ObjectParam of `kind` whose integers are the 8-byte words
 * (least significant byte first) of type-0 buffer `buffer`, consumed. */
TAVRIK_EXPORT int tavrik_field_int64s_dpic(int at, int kind, unsigned int buffer);
/* A TUPLE, LIST, TUPLE_AUX or DICT, whose elements follow until
 * tavrik_field_close_dpic. */
TAVRIK_EXPORT int tavrik_field_open_dpic(int at, int kind);
TAVRIK_EXPORT int tavrik_field_close_dpic(void);
/* Serves the request and keeps its answer for the readers below. */
TAVRIK_EXPORT int tavrik_field_call_dpic(void);
/* The commonest request in one import: begin (`request_id`, `access_type`,
 * `attr_name`), attr_path {id `target`, MODULE, ""}, args a tuple of the
 * first `count` scalars of `kinds` and `bits` (as tavrik_field_scalar_dpic
 * takes them), then the call. `kinds` and `bits` are int [TAVRIK_FIELD_SCALARS]
 * and longint unsigned [TAVRIK_FIELD_SCALARS] on the SystemVerilog side; a
 * `count` above TAVRIK_FIELD_SCALARS or a kind that is no scalar is a misuse. */
#define TAVRIK_FIELD_SCALARS 16
TAVRIK_EXPORT int tavrik_field_call_scalars_dpic(uint64_t request_id, int access_type, const char *attr_name,
                                                 uint64_t target, unsigned int count, const int *kinds,
                                                 const uint64_t *bits);

/* The answer's scalar fields; answers a mask of what it has (-1, with the
 * error text set, when this level has no answer): bit 0 status, 1 valid,
 * 2 attr_path, 3 args, 4 kwargs, 5 locals, 6 child, 7 a non-empty
 * error_message, 8 a non-empty attr_name, 9 a non-empty attr_path.path,
 * 10 typed_kinds or typed_words (fields the readers do not give: read the
 * answer whole). typed_kinds and typed_words have no field export either:
 * typed calls have exports of their own (tavrik_typed_*_dpic). */
TAVRIK_EXPORT int tavrik_field_answer_dpic(uint64_t *id, int *access_type, int *status_code,
                                           uint64_t *path_id, int *path_type);
/* tavrik_field_answer_dpic and tavrik_field_answer_value_dpic of args in
 * one import: the mask, the head's id, access type and status, and args'
 * kind (-1 read it as bytes, -2 none), bits, id and core type. */
TAVRIK_EXPORT int tavrik_field_answer_args_dpic(uint64_t *id, int *access_type, int *status_code, int *kind,
                                                uint64_t *bits, uint64_t *ref_id, int *core_type);
/* 0 error_message, 1 attr_name, 2 attr_path.path, 3 + slot (0 args,
 * 1 kwargs, 2 locals) the text of a string value or the type name of a
 * reference; NUL bytes dropped. Valid until the next field call. */
TAVRIK_EXPORT const char *tavrik_field_answer_text_dpic(int which);
/* The value in `slot`: the kind of a scalar (its bits), a string or a
 * reference (its id and core type), -1 for any other value (read it with
 * tavrik_field_answer_bytes_dpic), -2 when there is none. */
TAVRIK_EXPORT int tavrik_field_answer_value_dpic(int slot, uint64_t *bits, uint64_t *id, int *core_type);
/* The serialised ParamWrapper of `slot`, or with slot 3 the whole answer,
 * in a new type-0 buffer that the caller releases. */
TAVRIK_EXPORT int tavrik_field_answer_bytes_dpic(int slot, unsigned int *buffer);
/* The text of the calling thread's last refused field call; "" after a
 * success. */
TAVRIK_EXPORT const char *tavrik_field_error_dpic(void);

#ifdef __cplusplus
}
#endif

#endif /* TAVRIK_TAVRIK_H */
