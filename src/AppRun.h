#pragma once

namespace app_lib {

// What a test build of the program may change; the shipped program runs with the defaults and
// takes nothing from its environment, and from its command line only --quit.
struct RunOptions {
    int pomodoroWorkSeconds = 1500;
    int pomodoroBreakSeconds = 300;
};

// Runs the whole application: builds the application context, creates the overlay window with
// the UI layer and the host commands, and runs the event loop until the user quits, the window
// closes, SIGINT/SIGTERM arrives or a later start asks it to quit. A start while the program runs
// already in the session brings that one forward and ends with 0 before making a window; with
// --quit it asks the running one to quit and ends with 0. Returns the process exit status: 0 after
// a normal end, 101 after a fatal start-up or event-loop failure (with a message on standard error).
int run(int argc, char **argv, const RunOptions &options = {});

} // namespace app_lib
