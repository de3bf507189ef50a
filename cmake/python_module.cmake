# Whether the Python module draveko can be built: pybind11 (Debian package
# pybind11-dev) and the headers of a Python that has numpy (python3-dev,
# python3-numpy). Debian's /usr/bin/python3 is preferred where it exists
# (a Python of pyenv or a venv earlier on PATH often lacks numpy);
# -DPython3_EXECUTABLE=... names another. Sets DRAVEKO_PYTHON_MODULE to ON
# when everything is there, else says what is missing and sets it OFF.
#
# The module links the program's and dravtool's static libraries into one
# shared object, so they are built as position-independent code when it is
# built (the program's outputs do not change; its instructions grow by
# about 0.3 %).
option(DRAVEKO_PYTHON "Build the Python module draveko (needs pybind11, Python headers, numpy)" ON)
set(DRAVEKO_PYTHON_MODULE OFF)
if(DRAVEKO_FUZZ)
  message(STATUS "Python module draveko not built: the fuzzing build builds the fuzz target only")
elseif(DRAVEKO_PYTHON)
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH
        "The Python the module draveko is built for (it must have numpy)")
  endif()
  find_package(Python3 QUIET COMPONENTS Interpreter Development.Module OPTIONAL_COMPONENTS NumPy)
  if(Python3_Interpreter_FOUND AND Python3_Development.Module_FOUND)
    find_package(pybind11 2.6 CONFIG QUIET)
  endif()
  if(NOT Python3_Interpreter_FOUND OR NOT Python3_Development.Module_FOUND)
    set(missing_python "no Python 3 with its headers (Debian packages python3 python3-dev)")
  elseif(NOT Python3_NumPy_FOUND)
    set(missing_python "numpy not found for ${Python3_EXECUTABLE} (Debian package python3-numpy)")
  elseif(NOT pybind11_FOUND)
    set(missing_python "pybind11 not found (Debian package pybind11-dev)")
  endif()
  if(missing_python)
    message(STATUS "Python module draveko not built: ${missing_python}")
  else()
    set(DRAVEKO_PYTHON_MODULE ON)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()
else()
  message(STATUS "Python module draveko not built: DRAVEKO_PYTHON is OFF")
endif()
