// Hands out registry object ids: 0, 1, 2, ... and never the same one twice.
#pragma once

#include <boost/thread/mutex.hpp>

class unique_id_generator {
 public:
  unique_id_generator() = default;
  unique_id_generator(const unique_id_generator&) = delete;
  unique_id_generator& operator=(const unique_id_generator&) = delete;

  unsigned long get_unique_id();

 private:
  unsigned long next_id = 0;
  // The registry is used under the interpreter lock only, but ids must stay
  // unique even if a caller ever takes one without it.
  boost::mutex id_mutex;
};
