#include "driver/stages.h"

#include <atomic>
#include <csignal>
#include <string>

#include "records/fail.h"

namespace draveko {

namespace {

// The one piece of process-wide state: a signal handler can reach nothing
// else, and a signal is sent to the process, not to one of its runs.
// Written by the handler only, read at the stage boundaries of every run
// (of any thread): an atomic that needs no lock is safe for both.
std::atomic<int> notedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteStopSignal(int signal) { notedSignal.store(signal); }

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

int pendingStopSignal() { return notedSignal.load(); }

void forgetStopSignal() { notedSignal.store(0); }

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
