// Where the field fuzzer's fixtures stand among them (field_session.h makes
// them), for the seeds to name: the ordinary ones first, as many as the
// request fuzzer's, then the hostile ones of hostile_fixtures.h.
#pragma once

#include <cstring>

#include "hostile_fixtures.h"

namespace field_fixtures {

inline constexpr int kList = 0;  // [1, 2, 3]
inline constexpr int kDict = 1;  // {'a': 1, 'b': [2]}
inline constexpr int kMathModule = 7;
inline constexpr int kOrdinaryCount = fuzz_hostile::kFirstFixture;

// The hostile function answering its argument.
inline int echo_function() {
  for (int i = 0; i < fuzz_hostile::kFixtureCount; ++i) {
    if (std::strcmp(fuzz_hostile::kFixtures[i], fuzz_hostile::kTypedEchoFunction) == 0) {
      return fuzz_hostile::kFirstFixture + i;
    }
  }
  return kList;
}

}  // namespace field_fixtures
