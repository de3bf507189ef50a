#include "driver/stages.h"

#include <csignal>
#include <string>

#include "records/fail.h"

namespace draveko {

namespace {

// The one piece of process-wide state: a signal handler can reach nothing
// else. Written by the handler only, read at the stage boundaries.
volatile std::sig_atomic_t notedSignal = 0;

extern "C" void noteStopSignal(int signal) { notedSignal = signal; }

}  // namespace

void installStopSignals() {
  struct sigaction action {};
  action.sa_handler = noteStopSignal;
  sigemptyset(&action.sa_mask);
  // The first signal is noted; a second one finds the default action again
  // and ends the process at once.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

int pendingStopSignal() { return notedSignal; }

void forgetStopSignal() { notedSignal = 0; }

void markStage(StageTimer* timer, const char* stage) {
  if (const int signal = pendingStopSignal()) {
    const bool interrupt = signal == SIGINT;
    fail(std::string("stopped by ") + (interrupt ? "SIGINT" : "SIGTERM") + " before the stage \"" +
             stage + "\"",
         interrupt ? kExitInterrupted : kExitTerminated);
  }
  if (timer) timer->mark(stage);
}

}  // namespace draveko
