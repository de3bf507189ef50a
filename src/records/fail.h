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

// Ends the run: the message goes to the console's error stream, the
// status becomes the exit status.
class RunError : public std::runtime_error {
 public:
  RunError(const std::string& message, int status)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A stop of the run through the stop statement: with a message it writes
// CR LF "Execution terminated : " message CR LF on the error stream.
class RunStop {
 public:
  RunStop(std::string message, bool hasMessage, int status)
      : message_(std::move(message)), hasMessage_(hasMessage), status_(status) {}
  const std::string& message() const { return message_; }
  bool hasMessage() const { return hasMessage_; }
  int status() const { return status_; }

 private:
  std::string message_;
  bool hasMessage_;
  int status_;
};

[[noreturn]] inline void fail(const std::string& message, int status = kExitIo) {
  throw RunError(message, status);
}

}  // namespace draveko
