#include "AppRun.h"

// The program as shipped, except that a pomodoro phase lasts seconds instead of minutes, so a
// desktop test sees a phase end and its notification.
int main(int argc, char **argv)
{
    app_lib::RunOptions options;
    options.pomodoroWorkSeconds = 4;
    options.pomodoroBreakSeconds = 3;
    return app_lib::run(argc, argv, options);
}
