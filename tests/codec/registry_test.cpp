/*
 * Checks qv_common_elements as a registry that hands out ids from a counter, keeps a strong
 * reference to each registered Python object under its id, and maps names to the id of their
 * latest registration. Each test gets a new registry from the fixture, so ids start at zero. Probe
 * objects watched through weak references show when the registry lets go of its reference: under
 * CPython reference counting, the probe is freed as soon as the last strong reference goes.
 */
#include <gtest/gtest.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <stdexcept>

#include "python_test_support.h"
#include "registry/qv_common_elements.h"

namespace py = pybind11;

namespace {

class RegistryTest : public testing::Test {
 protected:
  // A weak reference tells whether anything still holds the object.
  py::object weakly_referenced_probe(py::object& weak_ref) {
    // The namespace dict also holds `probe` but is dropped when this method returns. From then on
    // the returned object is the only strong reference, so a later weak-reference check reflects
    // only what the caller and the registry hold.
    py::dict scope = fresh_namespace();
    py::exec("import weakref\nclass Probe: pass\nprobe = Probe()\nref = weakref.ref(probe)\n",
             scope);
    weak_ref = scope["ref"];
    return scope["probe"];
  }

  // Calling a weakref returns its referent, or None once the object has been freed.
  static bool is_alive(const py::object& weak_ref) { return !weak_ref().is_none(); }

  qv_common_elements registry;
};

// Trace: a and b get 0 and 1, and removing 0 does not bring it back, so c gets 2. get_unique_id
// hands out 3 itself, so d gets 4.
TEST_F(RegistryTest, IdsCountUpFromZeroAndAreNeverReused) {
  EXPECT_EQ(registry.add_py_object(py::list(), "a"), 0u);
  EXPECT_EQ(registry.add_py_object(py::list(), "b"), 1u);
  registry.remove_py_object(0);
  EXPECT_EQ(registry.add_py_object(py::list(), "c"), 2u);
  EXPECT_EQ(registry.get_unique_id(), 3u);
  EXPECT_EQ(registry.add_py_object(py::list(), "d"), 4u);
}

TEST_F(RegistryTest, HoldsItsOwnReferenceUntilTheEntryIsRemoved) {
  py::object weak_ref;
  unsigned long id = 0;
  {
    py::object probe = weakly_referenced_probe(weak_ref);
    id = registry.add_py_object(probe, "");
  }
  // The local `probe` went out of scope with the block, so the object now lives only through the
  // registry's reference.
  ASSERT_TRUE(is_alive(weak_ref));
  EXPECT_TRUE(registry.get_py_object(id).is(weak_ref()));

  registry.remove_py_object(id);
  EXPECT_FALSE(registry.is_py_object_exist(id));
  EXPECT_FALSE(is_alive(weak_ref));
}

TEST_F(RegistryTest, DestroyingTheRegistryReleasesEveryObject) {
  py::object weak_ref;
  {
    auto doomed = std::make_unique<qv_common_elements>();
    doomed->add_py_object(weakly_referenced_probe(weak_ref), "probe");
    // A second entry holds the same object under the empty name. clear() keeps both, and only the
    // registry's destruction at the end of the block drops the last references.
    doomed->add_py_object(weak_ref(), "");
    doomed->clear();
    ASSERT_TRUE(is_alive(weak_ref)) << "clear() must not release objects";
  }
  EXPECT_FALSE(is_alive(weak_ref));
}

TEST_F(RegistryTest, SameObjectUnderTwoIdsSurvivesRemovalOfOne) {
  py::list shared;
  const unsigned long first = registry.add_py_object(shared, "");
  const unsigned long second = registry.add_py_object(shared, "");
  ASSERT_NE(first, second);

  registry.remove_py_object(first);
  ASSERT_TRUE(registry.is_py_object_exist(second));
  EXPECT_TRUE(registry.get_py_object(second).is(shared));
}

TEST_F(RegistryTest, AddingUnderAnExistingIdReplacesTheObject) {
  // The id comes from get_unique_id and is passed to the two-argument overload. Registering under
  // it again replaces the object in place instead of adding a second entry.
  const unsigned long id = registry.get_unique_id();
  py::list first;
  py::dict second;
  registry.add_py_object(id, first);
  registry.add_py_object(id, second);
  EXPECT_TRUE(registry.get_py_object(id).is(second));
  EXPECT_EQ(registry.object_count(), 1u);
}

TEST_F(RegistryTest, NameFollowsTheLatestRegistrationAndOutlivesItsObject) {
  py::list first;
  py::list second;
  const unsigned long first_id = registry.add_py_object(first, "json");
  const unsigned long second_id = registry.add_py_object(second, "json");

  EXPECT_EQ(registry.get_object_id_by_name("json"), second_id);
  EXPECT_TRUE(registry.get_py_object(first_id).is(first));

  // Removing the entry leaves the name behind, still mapped to the now-missing id.
  registry.remove_py_object(second_id);
  EXPECT_TRUE(registry.is_name_registered("json"));
  EXPECT_EQ(registry.get_object_id_by_name("json"), second_id);
}

TEST_F(RegistryTest, EmptyNameIsAnOrdinaryNamePointingAtTheLatestUnnamedObject) {
  EXPECT_FALSE(registry.is_name_registered(""));
  registry.add_py_object(py::list(), "");
  const unsigned long latest = registry.add_py_object(py::list(), "");
  registry.add_py_object(py::list(), "named");

  EXPECT_TRUE(registry.is_name_registered(""));
  EXPECT_EQ(registry.get_object_id_by_name(""), latest);
}

TEST_F(RegistryTest, NamesAreExactByteStrings) {
  registry.add_py_object(py::list(), "Json");
  EXPECT_FALSE(registry.is_name_registered("json"));
  EXPECT_FALSE(registry.is_name_registered("Json "));
}

TEST_F(RegistryTest, UnknownIdOrNameThrowsWithoutAddingAnEntry) {
  registry.add_py_object(py::list(), "known");
  // Both lookups throw with messages naming the id or the name. The checks afterwards show that
  // the failed lookups left no empty entry behind.
  try {
    registry.get_py_object(7);
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Python Core object with id 7 does not exist.");
  }
  try {
    registry.get_object_id_by_name("missing");
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "No object is registered under the name 'missing'.");
  }
  EXPECT_FALSE(registry.is_py_object_exist(7));
  EXPECT_FALSE(registry.is_name_registered("missing"));
  EXPECT_EQ(registry.object_count(), 1u);
}

TEST_F(RegistryTest, RemovingAnUnknownIdChangesNothing) {
  const unsigned long id = registry.add_py_object(py::list(), "");
  // id + 1 was never issued, so this removal is a no-op.
  registry.remove_py_object(id + 1);
  EXPECT_TRUE(registry.is_py_object_exist(id));
  EXPECT_EQ(registry.object_count(), 1u);
}

TEST_F(RegistryTest, ClearKeepsObjectsAndNames) {
  const unsigned long id = registry.add_py_object(py::list(), "kept");
  registry.clear();
  EXPECT_TRUE(registry.is_py_object_exist(id));
  EXPECT_EQ(registry.get_object_id_by_name("kept"), id);
}

}  // namespace
