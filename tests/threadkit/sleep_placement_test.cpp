// sleep_placement gives back the CPUs a thread could use when it went to
// sleep, including a mask set on the thread after an earlier sleep.
#include "threadkit/sleep_placement.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "thread_cpus.h"

TEST(SleepPlacement, ReleaseRestoresTheMaskOfEachSleep) {
  const std::vector<int> all = cpus_of_this_thread();
  if (all.size() < 2) GTEST_SKIP() << "needs two CPUs";
  // On a thread of its own, so the test runner's mask is never touched.
  std::thread([&] {
    sleep_placement placement;
    ASSERT_TRUE(placement.move_near(all[0]));
    EXPECT_EQ(cpus_of_this_thread(), std::vector<int>{all[0]});
    placement.release();
    EXPECT_EQ(cpus_of_this_thread(), all);

    // Restricted from outside between two sleeps: that is what comes back.
    ASSERT_TRUE(restrict_this_thread({all[1]}));
    ASSERT_TRUE(placement.move_near(all[1]));
    placement.release();
    EXPECT_EQ(cpus_of_this_thread(), std::vector<int>{all[1]});

    // A CPU the thread may not use is refused and changes nothing.
    EXPECT_FALSE(placement.move_near(all[0]));
    EXPECT_FALSE(placement.move_near(-1));
    EXPECT_EQ(cpus_of_this_thread(), std::vector<int>{all[1]});
  }).join();
}
