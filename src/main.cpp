/*
 * Passes the command line to the application library, whose result becomes the exit status.
 */
#include "AppRun.h"

int main(int argc, char **argv)
{
    return app_lib::run(argc, argv);
}
