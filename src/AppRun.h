#pragma once

namespace app_lib {

// What a test build of the program may change; the shipped program runs with the defaults and
// takes nothing from its command line or environment.
struct RunOptions {
    int pomodoroWorkSeconds = 1500;
    int pomodoroBreakSeconds = 300;
};

// Runs the whole application: builds the application context, creates the overlay window with
// the UI layer and the host commands, and runs the event loop until the user quits, the window
// closes or SIGINT/SIGTERM arrives. Returns the process exit status: 0 after a normal end, 101
// after a fatal start-up or event-loop failure (with a message on standard error).
int run(int argc, char **argv, const RunOptions &options = {});

} // namespace app_lib
