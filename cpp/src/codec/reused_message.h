// A payload message that the decoder parses into, taken from and given back
// to a small per-thread stock of messages that earlier payloads were parsed
// into.
//
// Why: a fresh TupleParam allocates its repeated field, every element and
// every element's payload string, and frees them all again: a handful of
// malloc/free pairs for a call with one argument, on every request. A parse
// into a message that held a payload before reuses those allocations: a
// repeated field keeps its cleared elements and a string its capacity.
//
// A message parsed from more than kKeptPayloadBytes is not kept, so a single
// large request does not hold on to its memory for the rest of the run.
//
// Thread safety: the stock is thread_local and a reused_message is owned by
// one scope, so decoding that re-enters itself on the same thread (Python
// code run while a dictionary is filled may serve a nested request) takes a
// message of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

template <class Message>
class reused_message {
 public:
  static constexpr std::size_t kKeptPayloadBytes = 4096;
  static constexpr std::size_t kKeptMessages = 8;

  // `payload_bytes`: the size of what the message will be parsed from.
  explicit reused_message(std::size_t payload_bytes) : keep_(payload_bytes <= kKeptPayloadBytes) {
    std::vector<std::unique_ptr<Message>>& kept = stock();
    if (kept.empty()) {
      message_ = std::make_unique<Message>();
    } else {
      message_ = std::move(kept.back());
      kept.pop_back();
    }
  }

  ~reused_message() {
    std::vector<std::unique_ptr<Message>>& kept = stock();
    if (keep_ && kept.size() < kKeptMessages) kept.push_back(std::move(message_));
  }

  reused_message(const reused_message&) = delete;
  reused_message& operator=(const reused_message&) = delete;

  // Holds whatever it was last parsed from until it is parsed into again.
  Message& operator*() const { return *message_; }
  Message* operator->() const { return message_.get(); }

 private:
  static std::vector<std::unique_ptr<Message>>& stock() {
    thread_local std::vector<std::unique_ptr<Message>> kept;
    return kept;
  }

  std::unique_ptr<Message> message_;
  bool keep_;
};
