// The floor under a walking pet: a 64 by 64 window of its own that the X server paints from its
// background, moved with one request on every frame (60 a second unless an interval in ms is
// given; the speed stays 120 px/s) and given a new background every 150 ms, as a sprite frame
// would. It wakes, moves and flushes exactly as the pet's body window does, on the same event
// loop, and does nothing else. Measured with bench/process-cost.sh beside bench_pet_states walk,
// it tells how much of a walking pet's cost is the frame rate itself.
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    auto *x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c) {
        std::fprintf(stderr, "needs an X11 display\n");
        return 1;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel, 1}; // background, override-redirect
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 100, screen->height_in_pixels - 80, 64, 64, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    xcb_flush(c);

    const int interval = argc > 1 ? std::max(1, std::atoi(argv[1])) : 16;
    const int right = screen->width_in_pixels - 164;
    int x = 100;
    int step = std::max(1, interval * 120 / 1000);
    QTimer move;
    move.setTimerType(Qt::PreciseTimer);
    QObject::connect(&move, &QTimer::timeout, [&] {
        x += step;
        if (x < 100 || x > right)
            step = -step;
        const std::uint32_t at[] = {std::uint32_t(x)};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X, at);
        xcb_flush(c);
    });
    move.start(interval);
    std::uint32_t shade = 0;
    QTimer change;
    QObject::connect(&change, &QTimer::timeout, [&] {
        shade = (shade + 0x202020) & 0xffffff;
        xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXEL, &shade);
        xcb_clear_area(c, 0, window, 0, 0, 0, 0);
        xcb_flush(c);
    });
    change.start(150);
    return QGuiApplication::exec();
}
