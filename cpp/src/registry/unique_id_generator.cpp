/*
 * Counts ids up from zero, taking the mutex around each post-increment.
 */
#include "registry/unique_id_generator.h"

#include <boost/thread/locks.hpp>

unsigned long unique_id_generator::get_unique_id() {
  boost::unique_lock<boost::mutex> lock(id_mutex);
  return next_id++;
}
