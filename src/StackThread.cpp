/*
 * Runs a callable on a joined pthread with a given stack size, and carries the result back in a
 * Job that the caller and the thread share.
 */
#include "StackThread.h"

#include <exception>
#include <pthread.h>

namespace app_lib {

namespace {

struct Job {
    const std::function<void()> *work;
    StackThreadOutcome outcome;
};

// An exception must not leave a thread's start function, as that would end the process, so each is
// turned into an outcome here.
void *runJob(void *arg)
{
    auto *job = static_cast<Job *>(arg);
    try {
        (*job->work)();
    } catch (const std::exception &e) {
        job->outcome = {StackThreadOutcome::Status::WorkFailed, e.what()};
    } catch (...) {
        job->outcome = {StackThreadOutcome::Status::WorkFailed, "unknown error"};
    }
    return nullptr;
}

} // namespace

StackThreadOutcome runOnThreadWithStack(std::size_t stackBytes, const std::function<void()> &work)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return {StackThreadOutcome::Status::ThreadUnavailable, {}};
    // The thread borrows this local and the caller's callable; both outlive it because the join
    // below comes before the return.
    Job job{&work, {}};
    pthread_t thread;
    // A size the system refuses, such as one under its minimum, is reported as ThreadUnavailable
    // and the work is not run.
    const bool started = pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
                         pthread_create(&thread, &attr, &runJob, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started)
        return {StackThreadOutcome::Status::ThreadUnavailable, {}};
    if (pthread_join(thread, nullptr) != 0)
        return {StackThreadOutcome::Status::WorkFailed, "the context thread could not be joined"};
    return job.outcome;
}

} // namespace app_lib
