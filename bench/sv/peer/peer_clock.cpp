// Clocks, busy work and resident memory for the peer benchmark, imported by
// peer_bench.sv.
//
// The spacing between calls is real work on the simulator's thread (a spin),
// not a sleep: a testbench between two Python calls keeps its core busy, and
// whatever the library's threads burn meanwhile must show up as extra CPU.
#include <time.h>

#include <cstdio>
#include <cstring>

namespace {

long long read_ns(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace

extern "C" {

long long peer_wall_ns() { return read_ns(CLOCK_MONOTONIC); }

// CPU of every thread of the process: the simulator's and the library's.
long long peer_cpu_ns() { return read_ns(CLOCK_PROCESS_CPUTIME_ID); }

// CPU of the calling thread alone: the simulator's.
long long peer_thread_cpu_ns() { return read_ns(CLOCK_THREAD_CPUTIME_ID); }

// Spins for `wall_ns` of wall time. Reports the wall time spun and the CPU
// the spinning thread itself used, so the caller can take exactly the spin's
// CPU out of the process's even when the host preempts it.
//
// A thread's CPU clock is a system call, not a vDSO read: half a microsecond
// on some VMs. Of the two reads around the spin, the part of the last one
// after its sample and the part of the first one before its sample would
// count as CPU of the call that follows; the spin's CPU is therefore counted
// from a read made just before the first, whose whole cost stands in for
// those two halves.
void peer_spin(long long wall_ns, long long* spun_wall_ns, long long* spun_cpu_ns) {
  const long long cpu0 = read_ns(CLOCK_THREAD_CPUTIME_ID);
  read_ns(CLOCK_THREAD_CPUTIME_ID);
  const long long t0 = read_ns(CLOCK_MONOTONIC);
  long long t = t0;
  while (t - t0 < wall_ns) t = read_ns(CLOCK_MONOTONIC);
  *spun_wall_ns = t - t0;
  *spun_cpu_ns = read_ns(CLOCK_THREAD_CPUTIME_ID) - cpu0;
}

// Resident memory of the process, KiB (VmRSS), or -1.
long long peer_rss_kib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) {
      std::sscanf(line + 6, "%lld", &kib);
      break;
    }
  }
  std::fclose(status);
  return kib;
}

}  // extern "C"
