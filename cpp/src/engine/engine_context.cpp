/*
 * Carries out the engine context's lookups of registered Python objects and hands out response
 * buffer ids. Every context operation dereferences common_elements_p, so a registry must be
 * attached before any of them is called. existing_context is the single lookup that the two
 * existing_context_id overloads build on.
 */
#include "engine/engine_context.h"

#include <stdexcept>
#include <string>
#include <utility>

void engine_context::attach_registry(qv_common_elements* registry) {
  common_elements_p = registry;
  // The encoder and decoder keep their own registry pointers. Setting all three here keeps them in
  // step, and passing null detaches them together.
  encoder.set_common_elements(registry);
  decoder.set_common_elements(registry);
}

pybind11::object engine_context::get_context(unsigned long id) const {
  return common_elements_p->get_py_object(id);
}

bool engine_context::is_context_exist(unsigned long id) const {
  return common_elements_p->is_py_object_exist(id);
}

void engine_context::delete_context(unsigned long id) const { common_elements_p->remove_py_object(id); }

unsigned long engine_context::existing_context_id(const FuncCallDescriptor& request) const {
  return existing_context_id(request.attr_path().id());
}

unsigned long engine_context::existing_context_id(unsigned long id) const {
  // This is called only for its check: it throws for an unknown id, and the pointer it returns is
  // not needed.
  static_cast<void>(existing_context(id));
  return id;
}

const pybind11::object& engine_context::existing_context(unsigned long id) const {
  const pybind11::object* object = common_elements_p->find_py_object(id);
  if (object == nullptr) {
    throw std::invalid_argument("Context with id " + std::to_string(id) + " does not exist.");
  }
  return *object;
}

std::uint32_t engine_context::store_in_new_buffer(std::vector<unsigned char>&& bytes) {
  constexpr int kCallBuffer = 0;  // the only buffer type the engine reads and writes
  std::uint32_t id = uniq_number.get_id();
  while (!buf_manager.add_payload_if_absent(kCallBuffer, id, std::move(bytes))) id = uniq_number.get_id();
  return id;
}
