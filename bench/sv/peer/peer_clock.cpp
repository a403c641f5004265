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
void peer_spin(long long wall_ns, long long* spun_wall_ns, long long* spun_cpu_ns) {
  const long long cpu0 = read_ns(CLOCK_THREAD_CPUTIME_ID);
  const long long t0 = read_ns(CLOCK_MONOTONIC);
  long long t = t0;
  while (t - t0 < wall_ns) t = read_ns(CLOCK_MONOTONIC);
  *spun_wall_ns = t - t0;
  *spun_cpu_ns = read_ns(CLOCK_THREAD_CPUTIME_ID) - cpu0;
}

// The CPU per iteration that a spaced loop leaves unaccounted when it calls
// nothing: the process's CPU over `iterations` spins of `wall_ns`, less what
// each spin reports as its own. The CPU clocks leave a fixed share of every
// spin out of its own reading (0.6-0.9 us per 1 ms spin on a VM measured
// here, whatever the order of the reads), which would otherwise count as
// CPU of the call after it.
long long peer_spin_unaccounted_cpu_ns(long long wall_ns, long long iterations) {
  if (iterations <= 0) return 0;
  const long long cpu0 = read_ns(CLOCK_PROCESS_CPUTIME_ID);
  long long spun_cpu = 0;
  for (long long i = 0; i < iterations; ++i) {
    long long spun_wall = 0;
    long long spun = 0;
    peer_spin(wall_ns, &spun_wall, &spun);
    spun_cpu += spun;
  }
  return (read_ns(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - spun_cpu) / iterations;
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
