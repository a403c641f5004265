// The engine's side of the configuration and request exports: whole buffers
// in, whole response buffers out.
#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_log.h"
#include "engine/py_entry.h"

namespace {
constexpr int kCallBuffer = 0;  // the only buffer type the engine reads and writes

// The response's bytes go into the request's storage when they fit and it is
// not much larger: one allocation less per request, and no large request's
// storage left behind in a small response that the testbench keeps.
constexpr std::size_t kSpareCapacityReused = 4096;

std::vector<unsigned char> storage_for(std::vector<unsigned char>&& request_bytes, std::size_t size) {
  if (request_bytes.capacity() < size || request_bytes.capacity() - size > kSpareCapacityReused) {
    return std::vector<unsigned char>(size);
  }
  request_bytes.resize(size);
  return std::move(request_bytes);
}
}  // namespace

int py_entry::store_configuration(unsigned int buffer_id) {
  clear_output_buffers();
  if (!buf_manager.has_payload_item(kCallBuffer, buffer_id)) return 1;
  const std::vector<unsigned char> bytes = buf_manager.get_payload(kCallBuffer, buffer_id);
  if (!env_config.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return 1;
  buf_manager.remove_payload(kCallBuffer, buffer_id);
  return 0;
}

int py_entry::execute_request_buffer(unsigned int request_id, unsigned int* response_id) {
  // Nowhere to put the answer: refused before the request runs, and its
  // buffer is kept, as for any call that changes nothing.
  if (response_id == nullptr) return 1;
  try {
    auto bytes = buf_manager.take_payload(kCallBuffer, request_id);
    if (!bytes) return 1;

    FuncCallDescriptor request;
    if (!request.ParseFromArray(bytes->data(), static_cast<int>(bytes->size()))) return 1;
    const FuncCallDescriptor response = submit_py_request(std::move(request));

    std::vector<unsigned char> serialized = storage_for(std::move(*bytes), response.ByteSizeLong());
    if (!serialized.empty() &&
        !response.SerializeToArray(serialized.data(), static_cast<int>(serialized.size()))) {
      return 1;
    }
    const std::size_t size = serialized.size();
    const std::uint32_t output_id = context_.store_in_new_buffer(std::move(serialized));
    if (context_.trace.request_debug_mode) {
      TAVRIK_LOG(INFO) << "py_request_dpic: buffer id " << output_id << " payload size " << size;
    }
    *response_id = output_id;
    return 0;
  } catch (const std::exception& e) {
    TAVRIK_LOG(ERROR) << "py_request_dpic failed: " << e.what();
    return 1;
  }
}
