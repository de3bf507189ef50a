// Failure handling of a run: one exception type, caught in main.
#pragma once
#include <stdexcept>
#include <string>

namespace draveko {

// Exit statuses of the program (also listed in the README).
inline constexpr int kExitOk = 0;        // reached "END OF PEAK FINDING ROUTINE"
inline constexpr int kExitStop = 1;      // error stop: memory, parameter or pattern file missing
inline constexpr int kExitIo = 2;        // a read or write failed, or a file's content is unreadable
inline constexpr int kExitParameter = 3; // the parameter file asks for something the run cannot do
inline constexpr int kExitInternal = 4;  // a table index out of range (a fault of the program)
inline constexpr int kExitDropped = 5;   // the run ended, but a full table dropped data
inline constexpr int kExitInterrupted = 130;  // stopped by SIGINT (128 + its number)
inline constexpr int kExitTerminated = 143;   // stopped by SIGTERM (128 + its number)

// The one exception of a run, caught where the run is driven. A failure
// (a read or write that failed, content that cannot be used, an internal
// fault) ends the run with its message on the error stream and a note at
// the end of the listing. A stop (an error stop of the run driver) ends it
// the way a stop statement does: the message, when there is one, follows
// "Execution terminated : " on the error stream.
class RunError : public std::runtime_error {
 public:
  enum class Kind { Failure, Stop };
  RunError(const std::string& message, int status, Kind kind)
      : std::runtime_error(message), status_(status), kind_(kind) {}
  int status() const { return status_; }
  bool isStop() const { return kind_ == Kind::Stop; }

 private:
  int status_;
  Kind kind_;
};

// Ends the run as a failure with the given exit status.
[[noreturn]] inline void fail(const std::string& message, int status) {
  throw RunError(message, status, RunError::Kind::Failure);
}

// Ends the run as a stop with the given exit status; an empty message
// writes nothing on the error stream.
[[noreturn]] inline void stopRun(const std::string& message, int status) {
  throw RunError(message, status, RunError::Kind::Stop);
}

}  // namespace draveko
