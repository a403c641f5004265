/*
 * Hands out Python strings for attribute names, interning those of at most kLongestKeptName
 * characters and keeping up to 16 of them in a ring whose oldest entry is overwritten first; clear
 * drops every kept reference.
 */
#include "codec/attr_names.h"

#include <pybind11/pybind11.h>

pybind11::str attr_names::get(const std::string& name) {
  for (const entry& kept : entries) {
    if (kept.text && kept.name == name) return pybind11::reinterpret_borrow<pybind11::str>(kept.text);
  }
  pybind11::str text(name);
  if (name.size() > kLongestKeptName) return text;
  // PyUnicode_InternInPlace may swap the pointer for an equal string already interned, so the
  // reference is released to a raw pointer and stolen back afterwards.
  PyObject* interned = text.release().ptr();
  PyUnicode_InternInPlace(&interned);
  text = pybind11::reinterpret_steal<pybind11::str>(interned);
  entry& replaced = entries[next_replaced];
  next_replaced = (next_replaced + 1) % entries.size();
  replaced.name = name;
  replaced.text = text;
  return text;
}

void attr_names::clear() {
  for (entry& kept : entries) {
    kept.text = pybind11::object();
    kept.name.clear();
  }
}
