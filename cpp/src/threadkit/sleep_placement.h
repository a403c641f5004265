// Where a serving thread sleeps: on the CPU of the thread that will wake it.
//
// Why: on the VMs this library runs on, waking a thread that sleeps on an
// idle CPU takes tens of microseconds (the idle virtual CPU must be woken
// first), while waking one whose CPU is the waker's own costs a few: the
// woken thread runs as soon as the waker yields. A thread that is about to
// sleep for an unknown time therefore restricts itself to the CPU its waker
// last ran on, and lifts the restriction as soon as it wakes, so that the
// work it then does, and every thread that work creates (threads inherit
// their creator's CPU mask), may use any CPU it could use before.
//
// Thread safety: one instance per thread, used by that thread only.
#pragma once

#include <pthread.h>
#include <sched.h>

class sleep_placement {
 public:
  // Restricts the calling thread to `cpu` when that is a CPU it may use;
  // answers whether it now sleeps there. The CPUs it may use are read afresh
  // whenever it is not restricted, so that a mask set on the thread from
  // outside since the last sleep (taskset, a benchmark pinning it) is the
  // one release() gives back.
  bool move_near(int cpu) {
    if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
    if (pinned < 0 && pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0) return false;
    if (!CPU_ISSET(cpu, &allowed)) return false;
    if (cpu == pinned) return true;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0) return false;
    pinned = cpu;
    return true;
  }

  // Gives the calling thread back every CPU it could use before.
  void release() {
    if (pinned < 0) return;
    pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
    pinned = -1;
  }

 private:
  // The CPUs the thread could use when it was last restricted.
  cpu_set_t allowed;
  int pinned = -1;
};
