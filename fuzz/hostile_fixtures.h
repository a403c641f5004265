// Fixtures whose conversions fight back, so that fuzzing reaches the paths
// where the codec and the handlers run Python code (__index__, __float__,
// __int__, __len__, __iter__, __hash__, __eq__, __bool__, __str__, tolist())
// while they walk a container: objects whose conversions empty or grow their
// own list, raise, answer the wrong type, recurse or take a while. Each one
// ends at once or after a bounded amount of work, whatever a request does to
// it, and a mutated container is made anew when the fixtures are renewed.
//
// Some of them persist between calls: one list and one dict of __main__,
// which keepers hand out as their own (tolist() answers that very list, not
// a copy), refilled in place each time with elements that clear or grow
// them. A loop that walks what it was handed in place, rather than a
// snapshot of its own, then meets a container that changes under it.
#pragma once

namespace fuzz_hostile {

// Python source run once in __main__ when the engine starts; it defines the
// classes, under names no allow-listed code uses.
extern const char* const kDefinitions;

// Expressions (evaluated in __main__ after kDefinitions) of the fixtures.
extern const char* const kFixtures[];
extern const int kFixtureCount;

// The index of the first of them among all fixtures: they follow the
// ordinary ones, whose indices the seeds name.
inline constexpr int kFirstFixture = 9;

// A function of kDefinitions answering a hostile object chosen by its
// argument (modulo kTypedResultCount, which the harness checks against
// the definitions), and the kinds of the typed call shapes set up on it:
// after the hostile fixtures come the function, then one shape per kind,
// so that typed calls convert hostile results to every kind.
extern const char* const kTypedResultFunction;
extern const char* const kTypedResultCountCode;
inline constexpr int kTypedResultCount = 25;
extern const char* const kTypedResultKinds[];
extern const int kTypedResultKindCount;
inline int first_typed_shape() { return kFirstFixture + kFixtureCount + 1; }

// A function answering its argument (the shared list, refilled, when it
// is that list or None), and shapes of it taking one obj argument: a typed
// call hands a fixture over as an argument and gets it back as a result of
// each of these kinds. They follow the result shapes, after the function.
extern const char* const kTypedEchoFunction;
extern const char* const kTypedEchoKinds[];
extern const int kTypedEchoKindCount;
inline int first_echo_shape() { return first_typed_shape() + kTypedResultKindCount + 1; }

}  // namespace fuzz_hostile
