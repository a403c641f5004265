// sleep_placement gives back the CPUs a thread could use when it went to
// sleep, including a mask set on the thread after an earlier sleep.
#include "threadkit/sleep_placement.h"

#include <pthread.h>
#include <sched.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

cpu_set_t mask_of_this_thread() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  pthread_getaffinity_np(pthread_self(), sizeof mask, &mask);
  return mask;
}

std::vector<int> cpus_in(const cpu_set_t& mask) {
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
  }
  return cpus;
}

void set_mask(const std::vector<int>& cpus) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  for (int cpu : cpus) CPU_SET(cpu, &mask);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof mask, &mask), 0);
}

}  // namespace

TEST(SleepPlacement, ReleaseRestoresTheMaskOfEachSleep) {
  const std::vector<int> all = cpus_in(mask_of_this_thread());
  if (all.size() < 2) GTEST_SKIP() << "needs two CPUs";
  // On a thread of its own, so the test runner's mask is never touched.
  std::thread([&] {
    sleep_placement placement;
    ASSERT_TRUE(placement.move_near(all[0]));
    EXPECT_EQ(cpus_in(mask_of_this_thread()), std::vector<int>{all[0]});
    placement.release();
    EXPECT_EQ(cpus_in(mask_of_this_thread()), all);

    // Restricted from outside between two sleeps: that is what comes back.
    set_mask({all[1]});
    ASSERT_TRUE(placement.move_near(all[1]));
    placement.release();
    EXPECT_EQ(cpus_in(mask_of_this_thread()), std::vector<int>{all[1]});

    // A CPU the thread may not use is refused and changes nothing.
    EXPECT_FALSE(placement.move_near(all[0]));
    EXPECT_FALSE(placement.move_near(-1));
    EXPECT_EQ(cpus_in(mask_of_this_thread()), std::vector<int>{all[1]});
  }).join();
}
