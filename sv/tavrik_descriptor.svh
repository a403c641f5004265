// tavrik_descriptor.svh: the messages the package exchanges with the engine:
// func_call_descriptor (one request or one response) and env_configuration.
`ifndef TAVRIK_DESCRIPTOR_SVH
`define TAVRIK_DESCRIPTOR_SVH

// FuncCallDescriptor: one request or one response.
class func_call_descriptor;
  longint unsigned id;
  bit valid;
  string attr_name = "";
  // AttrPath (field 201), sent when has_attr_path is set.
  bit has_attr_path;
  longint unsigned path_id;
  core_object_type_e path_type;
  string path = "";
  // ParamWrappers; null means the field is absent.
  py_value args;
  py_value kwargs;
  py_value locals;
  // ResponseStatus (field 3).
  bit has_status;
  int status_code;
  string error_message = "";
  // An int rather than access_type_e: numbers the enum lacks pass unchanged.
  int access_type;
  func_call_descriptor child;
  // Set by the package on a request it must not send (tavrik::send answers
  // it with TAVRIK_NO_ANSWER and this text); never on the wire.
  string refusal = "";

  function new(int access = FUNC_CALL_TYPE_FUNC);
    access_type = access;
  endfunction

  // Names the registered object the request acts on.
  function void set_context(longint unsigned object_id);
    has_attr_path = 1;
    path_id = object_id;
  endfunction

  function void set_attr_path(longint unsigned object_id, core_object_type_e object_type,
                              string module_path);
    has_attr_path = 1;
    path_id = object_id;
    path_type = object_type;
    path = module_path;
  endfunction

  function void set_status(int code, string message);
    has_status = 1;
    status_code = code;
    error_message = message;
  endfunction

  function bit succeeded();
    return has_status && status_code == STATUS_CODE_SUCCESS;
  endfunction
endclass

// python_env_configuration, handed to the engine before it starts.
class env_configuration;
  string test_module_name = "";
  string main_function_name = "";
  int verbosity;
  longint unsigned seed;
  int unsigned init_cycle_num;
endclass

`endif  // TAVRIK_DESCRIPTOR_SVH
