/*
 * Keeps two independent boost hash tables, id to object and name to id. A name stores only an id,
 * so removing an object leaves its names pointing at an absent id, and get_id_from_name still
 * answers it.
 */
#include "registry/py_objects_manager.h"

#include <stdexcept>

void py_objects_manager::add_py_object(unsigned long id, const pybind11::object& object) {
  // operator[] inserts an empty object for a new id, then the assignment releases any earlier
  // object's reference.
  objects[id] = object;
}

bool py_objects_manager::is_py_object_exist(unsigned long id) const {
  return objects.find(id) != objects.end();
}

// Returns a pybind11::object copy, which holds its own reference beyond the table's.
pybind11::object py_objects_manager::get_py_object(unsigned long id) const {
  const auto entry = objects.find(id);
  if (entry == objects.end()) {
    throw std::invalid_argument("Python Core object with id " + std::to_string(id) +
                                " does not exist.");
  }
  return entry->second;
}

const pybind11::object* py_objects_manager::find_py_object(unsigned long id) const {
  const auto entry = objects.find(id);
  // Points into the table, so an erase or an insert that rehashes can leave it dangling.
  return entry == objects.end() ? nullptr : &entry->second;
}

void py_objects_manager::remove_py_object(unsigned long id) { objects.erase(id); }

void py_objects_manager::register_name(const std::string& name, unsigned long id) {
  // Overwrites silently; the name's earlier id is forgotten.
  names[name] = id;
}

unsigned long py_objects_manager::get_id_from_name(const std::string& name) const {
  const auto entry = names.find(name);
  if (entry == names.end()) {
    throw std::invalid_argument("No object is registered under the name '" + name + "'.");
  }
  return entry->second;
}

bool py_objects_manager::is_name_registered(const std::string& name) const {
  return names.find(name) != names.end();
}
