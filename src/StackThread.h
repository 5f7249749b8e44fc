#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace app_lib {

// Runs one piece of work on a fresh thread with a stack of a chosen size and waits for it. The
// start-up builds its application context this way so that the work never depends on how large
// the main thread's stack happens to be. An exception leaving the work counts as a failure of the
// work, not of the thread.
struct StackThreadOutcome {
    enum class Status { Finished, ThreadUnavailable, WorkFailed };
    Status status = Status::Finished;
    std::string error; // set for WorkFailed
};

StackThreadOutcome runOnThreadWithStack(std::size_t stackBytes, const std::function<void()> &work);

} // namespace app_lib
