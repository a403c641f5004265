#include "buffer/owner_biased_lock.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long membarrier(int command) { return syscall(SYS_membarrier, command, 0, 0); }

// Registration is per process and idempotent; the expedited barrier is
// refused until it has happened.
bool register_expedited_membarrier() {
  const long supported = membarrier(MEMBARRIER_CMD_QUERY);
  return supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
         membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

}  // namespace

owner_biased_lock::owner_biased_lock() : fast_path(register_expedited_membarrier()) {}

bool owner_biased_lock::lock_unless_owner(ownership claim) {
  std::uintptr_t expected = no_owner;
  if (claim == claim_ownership && fast_path &&
      owner.compare_exchange_strong(expected, thread_identity(), std::memory_order_relaxed)) {
    lock_as_owner();
    return true;
  }
  lock_as_guest();
  return false;
}

// Steps aside while a guest is inside or about to enter, then retries.
void owner_biased_lock::wait_for_guests_as_owner() {
  do {
    owner_busy.store(false, std::memory_order_release);
    wait_while(guest_waiting);
    owner_busy.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } while (guest_waiting.load(std::memory_order_acquire));
}

void owner_biased_lock::lock_as_guest() {
  guest_lock.lock();
  // Without the fast path no thread can become owner: the spin lock suffices.
  if (!fast_path) return;
  guest_waiting.store(true, std::memory_order_relaxed);
  // After registration the expedited command cannot fail.
  membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
  wait_while(owner_busy);
}

void owner_biased_lock::unlock_as_guest() {
  guest_waiting.store(false, std::memory_order_release);
  guest_lock.unlock();
}

void owner_biased_lock::wait_while(const std::atomic<bool>& flag) {
  int spins = 0;
  while (flag.load(std::memory_order_acquire)) {
    if (++spins > 64) std::this_thread::yield();
  }
}
