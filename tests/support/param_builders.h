// Builders of ParamWrapper messages as a testbench would send them. Compiled
// into each program that uses them, against the message classes it links.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tavrik_python_func_param.pb.h"

namespace param_builders {

using tavrik_python_func_param_pkg::ParamType;
using tavrik_python_func_param_pkg::ParamWrapper;

ParamWrapper wrap(ParamType type, const std::string& payload);
ParamWrapper int_param(std::int64_t value);
ParamWrapper uint_param(std::uint64_t value);
ParamWrapper string_param(const std::string& value);
ParamWrapper real_param(double value);
ParamWrapper bool_param(bool value);
ParamWrapper none_param();
// A TupleParam payload: `type` is PARAM_TYPE_TUPLE, _LIST or _TUPLE_AUX.
ParamWrapper sequence_param(ParamType type, const std::vector<ParamWrapper>& elements);
ParamWrapper tuple_param(const std::vector<ParamWrapper>& elements);
ParamWrapper dict_param(const std::vector<std::pair<ParamWrapper, ParamWrapper>>& pairs);
ParamWrapper core_object_param(unsigned long id);
// A PARAM_TYPE_OBJECT parameter: ObjectParam with `type_name` ("int",
// "bytes") and the raw `bytes`.
ParamWrapper object_param(const std::string& type_name, const std::string& bytes);

}  // namespace param_builders
