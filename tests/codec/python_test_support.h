// Small helpers for tests that run Python code against the codec.
#pragma once

#include <gtest/gtest.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <functional>
#include <string>

// A namespace of its own for each test, so definitions never leak between
// tests.
inline pybind11::dict fresh_namespace() {
  pybind11::dict scope;
  scope["__builtins__"] = pybind11::module_::import("builtins");
  return scope;
}

// Fails the test unless `action` raises the Python exception `type`.
inline void expect_python_error(const std::function<void()>& action, PyObject* type,
                                const std::string& type_name) {
  try {
    action();
    ADD_FAILURE() << "expected Python " << type_name << ", nothing was raised";
  } catch (const pybind11::error_already_set& error) {
    EXPECT_TRUE(error.matches(type)) << "expected " << type_name << ", got " << error.what();
  }
}

#define EXPECT_PYTHON_ERROR(statement, exception) \
  expect_python_error([&] { statement; }, PyExc_##exception, #exception)
