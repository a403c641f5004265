#include "registry/qv_common_elements.h"

unsigned long qv_common_elements::get_unique_id() { return id_generator.get_unique_id(); }

void qv_common_elements::add_py_object(unsigned long id, const pybind11::object& object) {
  objects_manager.add_py_object(id, object);
}

unsigned long qv_common_elements::add_py_object(const pybind11::object& object,
                                                const std::string& name) {
  const unsigned long id = get_unique_id();
  objects_manager.add_py_object(id, object);
  objects_manager.register_name(name, id);
  return id;
}

bool qv_common_elements::is_py_object_exist(unsigned long id) {
  return objects_manager.is_py_object_exist(id);
}

pybind11::object qv_common_elements::get_py_object(unsigned long id) {
  return objects_manager.get_py_object(id);
}

const pybind11::object* qv_common_elements::find_py_object(unsigned long id) const {
  return objects_manager.find_py_object(id);
}

void qv_common_elements::remove_py_object(unsigned long id) {
  objects_manager.remove_py_object(id);
}

unsigned long qv_common_elements::get_object_id_by_name(const std::string& name) {
  return objects_manager.get_id_from_name(name);
}

bool qv_common_elements::is_name_registered(const std::string& name) {
  return objects_manager.is_name_registered(name);
}

// A shutdown request calls this, but a shutdown that arrives as the child of
// an import does not end the request loop, and the testbench may still use
// the ids it holds. Objects are therefore released only when the registry
// itself is destroyed, after the loop has ended.
void qv_common_elements::clear() {}

std::size_t qv_common_elements::object_count() const { return objects_manager.object_count(); }
