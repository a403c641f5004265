// The two tables behind the object registry: id -> live Python object, and
// name -> id. Each object entry owns one strong Python reference, so every
// operation here must run with the interpreter lock held.
#pragma once

#include <pybind11/pytypes.h>

#include <boost/functional/hash.hpp>
#include <boost/unordered_map.hpp>
#include <cstddef>
#include <string>

// Hidden like pybind11's own namespace: a class that holds pybind11 objects
// cannot be more visible than they are (GCC warns in every includer that is
// built with default visibility).
class __attribute__((visibility("hidden"))) py_objects_manager {
 public:
  py_objects_manager() = default;
  py_objects_manager(const py_objects_manager&) = delete;
  py_objects_manager& operator=(const py_objects_manager&) = delete;

  // Replaces (and releases) whatever was held under the id before.
  void add_py_object(unsigned long id, const pybind11::object& object);
  bool is_py_object_exist(unsigned long id) const;
  // Throws std::invalid_argument for an id that holds no object.
  pybind11::object get_py_object(unsigned long id) const;
  // The object under `id` where it is held, or null: one look-up and no
  // reference taken, for a caller that holds the interpreter lock.
  const pybind11::object* find_py_object(unsigned long id) const;
  // An absent id is ignored; names pointing at the id are kept.
  void remove_py_object(unsigned long id);

  void register_name(const std::string& name, unsigned long id);
  // Throws std::invalid_argument for a name that was never registered.
  unsigned long get_id_from_name(const std::string& name) const;
  bool is_name_registered(const std::string& name) const;

  std::size_t object_count() const { return objects.size(); }

 private:
  boost::unordered_map<unsigned long, pybind11::object> objects;
  boost::unordered_map<std::string, unsigned long, boost::hash<std::string>> names;
};
