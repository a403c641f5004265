# tavrik_check_python(<interpreter>): stops the configure, with the fix in the
# message, unless <interpreter> is a CPython 3.11 with a shared libpython and
# its headers. The library embeds that libpython and is loaded into a
# simulator with dlopen, so a static libpython (or another minor version)
# cannot work, and FindPython's own failure would not say why.
function(tavrik_check_python interpreter)
  set(fix "Create the virtualenv from a CPython 3.11 built with a shared libpython, e.g. Debian's: /usr/bin/python3.11 -m venv <dir> (apt-get install python3.11-venv libpython3.11-dev)")
  if(NOT EXISTS "${interpreter}")
    message(FATAL_ERROR "Tavrik: Python interpreter '${interpreter}' does not exist. ${fix}")
  endif()
  execute_process(
    COMMAND "${interpreter}" -c
      "import os, sys, sysconfig; print('%d.%d' % sys.version_info[:2]); print(sysconfig.get_config_var('Py_ENABLE_SHARED') or 0); print(os.path.isfile(os.path.join(sysconfig.get_paths()['include'], 'Python.h')))"
    OUTPUT_VARIABLE facts OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Tavrik: cannot run the Python interpreter '${interpreter}'. ${fix}")
  endif()
  string(REPLACE "\n" ";" facts "${facts}")
  list(GET facts 0 version)
  list(GET facts 1 shared)
  list(GET facts 2 headers)
  if(NOT version STREQUAL "3.11")
    message(FATAL_ERROR "Tavrik embeds Python 3.11, but '${interpreter}' is Python ${version}. ${fix}")
  endif()
  if(NOT shared)
    message(FATAL_ERROR "Tavrik embeds a shared libpython, but '${interpreter}' was built without one (Py_ENABLE_SHARED is 0). ${fix}")
  endif()
  if(NOT headers STREQUAL "True")
    message(FATAL_ERROR "Tavrik: the headers of '${interpreter}' (Python.h) are missing. On Debian: apt-get install libpython3.11-dev")
  endif()
endfunction()
