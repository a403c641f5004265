# tavrik_check_python(<interpreter>): stops the configure, with the fix in the
# message, unless <interpreter> is a CPython 3.9 to 3.13 with a shared
# libpython and its headers; sets TAVRIK_PYTHON_VERSION (e.g. 3.12) in the
# caller. The library embeds that libpython and is loaded into a simulator
# with dlopen, so a static libpython cannot work, and FindPython's own failure
# would not say why.
set(TAVRIK_PYTHON_MIN 3.9)
set(TAVRIK_PYTHON_MAX 3.13)

# The interpreters of this machine that would do, for the message: Debian's,
# pyenv's and those on PATH.
function(_tavrik_usable_pythons out)
  set(found "")
  file(GLOB candidates /usr/bin/python3.[0-9]* /usr/local/bin/python3.[0-9]*)
  if(DEFINED ENV{PYENV_ROOT})
    file(GLOB pyenv_candidates "$ENV{PYENV_ROOT}/versions/*/bin/python3")
  else()
    file(GLOB pyenv_candidates "$ENV{HOME}/.pyenv/versions/*/bin/python3")
  endif()
  list(APPEND candidates ${pyenv_candidates})
  list(FILTER candidates EXCLUDE REGEX "-config$|m$")
  foreach(candidate ${candidates})
    execute_process(
      COMMAND "${candidate}" -c
        "import sys, sysconfig; v = sys.version_info[:2]; sys.exit(not ((3, 9) <= v <= (3, 13) and sysconfig.get_config_var('Py_ENABLE_SHARED')))"
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
      list(APPEND found "${candidate}")
    endif()
  endforeach()
  if(found)
    list(JOIN found ", " found)
    set(${out} " Usable here: ${found}." PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

function(tavrik_check_python interpreter)
  set(works "Tavrik embeds CPython ${TAVRIK_PYTHON_MIN} to ${TAVRIK_PYTHON_MAX} built with a shared libpython (Debian's /usr/bin/python3.11, pyenv builds with --enable-shared)")
  set(fix "Pass -DPython3_EXECUTABLE=<such an interpreter>, or create the virtualenv from one: <python> -m venv <dir>")
  if(NOT EXISTS "${interpreter}")
    _tavrik_usable_pythons(usable)
    message(FATAL_ERROR "Tavrik: Python interpreter '${interpreter}' does not exist. ${works}.${usable} ${fix}")
  endif()
  execute_process(
    COMMAND "${interpreter}" -c
      "import os, sys, sysconfig; print('%d.%d' % sys.version_info[:2]); print(sys.implementation.name); print(sysconfig.get_config_var('Py_ENABLE_SHARED') or 0); print(os.path.isfile(os.path.join(sysconfig.get_paths()['include'], 'Python.h')))"
    OUTPUT_VARIABLE facts OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    _tavrik_usable_pythons(usable)
    message(FATAL_ERROR "Tavrik: '${interpreter}' does not run as a Python 3. ${works}.${usable} ${fix}")
  endif()
  string(REPLACE "\n" ";" facts "${facts}")
  list(GET facts 0 version)
  list(GET facts 1 implementation)
  list(GET facts 2 shared)
  list(GET facts 3 headers)
  if(NOT implementation STREQUAL "cpython")
    _tavrik_usable_pythons(usable)
    message(FATAL_ERROR "${works}, but '${interpreter}' is ${implementation} ${version}.${usable} ${fix}")
  endif()
  if(version VERSION_LESS TAVRIK_PYTHON_MIN OR version VERSION_GREATER TAVRIK_PYTHON_MAX)
    _tavrik_usable_pythons(usable)
    message(FATAL_ERROR "${works}, but '${interpreter}' is Python ${version}.${usable} ${fix}")
  endif()
  if(NOT shared)
    _tavrik_usable_pythons(usable)
    message(FATAL_ERROR "${works}, but '${interpreter}' was built without a shared libpython (Py_ENABLE_SHARED is 0).${usable} ${fix}")
  endif()
  if(NOT headers STREQUAL "True")
    message(FATAL_ERROR "Tavrik: the headers of '${interpreter}' (Python.h) are missing. On Debian: apt-get install libpython${version}-dev")
  endif()
  set(TAVRIK_PYTHON_VERSION ${version} PARENT_SCOPE)
endfunction()

# tavrik_find_pybind11(): pybind11 new enough for TAVRIK_PYTHON_VERSION (a
# macro: what find_package sets must reach the caller).
# One installed for the interpreter itself comes first (pip install . puts
# PyPI's into the build environment), then the system's (Debian's 2.10,
# which predates Python 3.12).
macro(tavrik_find_pybind11)
  if(TAVRIK_PYTHON_VERSION VERSION_GREATER_EQUAL 3.13)
    set(_tavrik_pybind11_needed 2.13)
  elseif(TAVRIK_PYTHON_VERSION VERSION_GREATER_EQUAL 3.12)
    set(_tavrik_pybind11_needed 2.11)
  else()
    set(_tavrik_pybind11_needed 2.10)
  endif()
  if(NOT pybind11_DIR)
    execute_process(
      COMMAND "${Python3_EXECUTABLE}" -c "import pybind11; print(pybind11.get_cmake_dir())"
      OUTPUT_VARIABLE _tavrik_pybind11_dir OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE _tavrik_pybind11_status ERROR_QUIET)
    if(_tavrik_pybind11_status EQUAL 0 AND EXISTS "${_tavrik_pybind11_dir}/pybind11Config.cmake")
      set(pybind11_DIR "${_tavrik_pybind11_dir}" CACHE PATH "pybind11's CMake package" FORCE)
    endif()
  endif()
  find_package(pybind11 CONFIG REQUIRED)
  if(pybind11_VERSION VERSION_LESS _tavrik_pybind11_needed)
    message(FATAL_ERROR "Tavrik: Python ${TAVRIK_PYTHON_VERSION} needs pybind11 ${_tavrik_pybind11_needed} or later, but ${pybind11_DIR} is pybind11 ${pybind11_VERSION}. "
      "Install a newer one for that interpreter (<python> -m pip install pybind11==2.13.6 in a virtualenv) and pass -Dpybind11_DIR=$(<python> -m pybind11 --cmakedir); pip install . does this by itself.")
  endif()
endmacro()
