// Writes the application icons from the sheep's sprite into the folder given as the one argument:
// bk_make_icons <icons folder>. The build's bk_icons_regenerate target runs it on this folder.
#include "AppIcon.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <icons folder>\n", argv[0]);
        return 2;
    }
    const QString error = bk::writeAppIcons(QString::fromLocal8Bit(argv[1]));
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
