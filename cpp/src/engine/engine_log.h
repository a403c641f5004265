// The engine's log lines. The start and the stop of the interpreter are
// announced at every verbosity (TAVRIK_LOG_LIFECYCLE), unless TAVRIK_QUIET=1
// asks for silence; every other info line is a trace line, written only while
// the verbosity of the running configuration is above UVM_NONE; warnings and
// errors, which report something the testbench must hear about, are written
// always.
//
// The library never initialises glog: it may share glog with the host, whose
// settings are not ours to change. When the host has initialised glog the
// lines go through it (its files, sinks and flags apply); otherwise they are
// written to standard error in glog's own layout. Calling glog uninitialised
// would first print "WARNING: Logging before InitGoogleLogging() ..." into the
// simulator's transcript.
#pragma once

#include <glog/logging.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>

namespace tavrik_log {

enum severity { INFO = 0, WARNING = 1, ERROR = 2 };

// Set by the start from the configuration's verbosity.
inline std::atomic<bool>& info_enabled() {
  static std::atomic<bool> enabled{false};
  return enabled;
}

inline bool enabled(severity level) { return level != INFO || info_enabled().load(); }

// TAVRIK_QUIET=1 silences the start and stop announcements; read at each
// line, so that a host may set it between runs.
inline bool lifecycle_enabled() {
  const char* quiet = std::getenv("TAVRIK_QUIET");
  return quiet == nullptr || std::strcmp(quiet, "1") != 0;
}

class line {
 public:
  line(severity level, const char* file, int number)
      : level_(level), file_(file), number_(number) {}
  line(const line&) = delete;
  line& operator=(const line&) = delete;

  ~line() {
    const std::string text = stream_.str();
    if (google::IsGoogleLoggingInitialized()) {
      google::LogMessage(file_, number_, static_cast<google::LogSeverity>(level_)).stream() << text;
      return;
    }
    write_like_glog(text);
  }

  std::ostream& stream() { return stream_; }

 private:
  void write_like_glog(const std::string& text) const {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    const char* base = std::strrchr(file_, '/');
    base = base ? base + 1 : file_;
    char prefix[160];
    std::snprintf(prefix, sizeof prefix, "%c%02d%02d %02d:%02d:%02d.%06ld %5ld %s:%d] ",
                  "IWE"[level_], local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<long>(now.tv_usec),
                  static_cast<long>(syscall(SYS_gettid)), base, number_);
    // One write per line, so that lines of different threads do not mix.
    const std::string whole = prefix + text + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
  }

  severity level_;
  const char* file_;
  int number_;
  std::ostringstream stream_;
};

// Lets the conditional below have the type void on both branches.
struct voidify {
  void operator&(std::ostream&) {}
};

}  // namespace tavrik_log

// TAVRIK_LOG(INFO) << ...; also WARNING and ERROR. The stream operands are
// not evaluated while the line is disabled.
#define TAVRIK_LOG(level)                     \
  !::tavrik_log::enabled(::tavrik_log::level) \
      ? (void)0                               \
      : ::tavrik_log::voidify() &             \
            ::tavrik_log::line(::tavrik_log::level, __FILE__, __LINE__).stream()

// TAVRIK_LOG_LIFECYCLE() << ...; an info line that announces the start or the
// stop of the interpreter, written whatever the verbosity.
#define TAVRIK_LOG_LIFECYCLE()                  \
  !::tavrik_log::lifecycle_enabled()            \
      ? (void)0                                 \
      : ::tavrik_log::voidify() &               \
            ::tavrik_log::line(::tavrik_log::INFO, __FILE__, __LINE__).stream()
