// The thread-safe containers of the channel: the request queue and the map of
// finished responses.
#pragma once

#include "threadkit/qv_ts_map.h"
#include "threadkit/qv_ts_queue.h"
