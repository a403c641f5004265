// The object registry that the engine, the encoder and the decoder share:
// every Python object that a response names by id lives here until it is
// deleted by request or the registry is destroyed.
//
// Used only with the interpreter lock held; destroying the registry releases
// every object it holds, so that too must happen before the interpreter is
// finalised.
#pragma once

#include <pybind11/pytypes.h>

#include <cstddef>
#include <string>

#include "registry/py_objects_manager.h"
#include "registry/unique_id_generator.h"

// Hidden for the same reason as py_objects_manager, whose table it holds.
class __attribute__((visibility("hidden"))) qv_common_elements {
 public:
  qv_common_elements() = default;
  qv_common_elements(const qv_common_elements&) = delete;
  qv_common_elements& operator=(const qv_common_elements&) = delete;

  unsigned long get_unique_id();

  void add_py_object(unsigned long id, const pybind11::object& object);
  // Stores the object under a fresh id and points the name (the empty name
  // too) at that id; returns the id.
  unsigned long add_py_object(const pybind11::object& object, const std::string& name);
  bool is_py_object_exist(unsigned long id);
  // Throws std::invalid_argument for an id that holds no object.
  pybind11::object get_py_object(unsigned long id);
  // The object under `id`, or null; valid until the registry changes.
  const pybind11::object* find_py_object(unsigned long id) const;
  void remove_py_object(unsigned long id);

  // Throws std::invalid_argument for a name that was never registered.
  unsigned long get_object_id_by_name(const std::string& name);
  bool is_name_registered(const std::string& name);

  // Keeps every object and name; see the definition for why.
  void clear();

  std::size_t object_count() const;

 private:
  py_objects_manager objects_manager;
  unique_id_generator id_generator;
};
