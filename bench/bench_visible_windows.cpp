// get_visible_windows on a busy desktop: 200 real application windows, managed by the session's
// window manager. Prints the time of the first (cold) call, which reads every window, then of 200
// calls on a quiet desktop (the descriptions kept from earlier calls), then of 200 calls with one
// window's property changed before each. Run on an X display with an EWMH window manager (for
// example inside scripts/test-session.sh); an argument sets another number of windows.
#include "geometry/x11/X11VisibleWindows.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRasterWindow>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace {

constexpr int DefaultWindowCount = 200;
constexpr int Calls = 200;
constexpr int WarmUp = 10;

xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    auto *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::vector<std::uint32_t> managed(xcb_connection_t *c, xcb_window_t root, xcb_atom_t list)
{
    auto *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr);
    std::vector<std::uint32_t> windows;
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        windows.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return windows;
}

bool allManaged(const std::vector<std::uint32_t> &list, const std::vector<xcb_window_t> &ours)
{
    return std::all_of(ours.begin(), ours.end(),
                       [&](xcb_window_t w) { return std::find(list.begin(), list.end(), w) != list.end(); });
}

double percentile(const std::vector<double> &sorted, double p)
{
    const auto index = std::size_t(p * double(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_visible_windows: needs an X display\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const int windowCount = argc > 1 ? std::max(0, std::atoi(argv[1])) : DefaultWindowCount;

    QRasterWindow overlay;
    overlay.setTitle("bench-visible-windows");
    overlay.resize(400, 300);
    overlay.show();

    // The other applications, on a connection of their own.
    xcb_connection_t *others = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(others)) {
        std::fprintf(stderr, "bench_visible_windows: cannot connect to the display\n");
        return 2;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(others)).data;
    const xcb_atom_t stacking = intern(others, "_NET_CLIENT_LIST_STACKING");
    std::vector<xcb_window_t> ours;
    for (int i = 0; i < windowCount; ++i) {
        const xcb_window_t window = xcb_generate_id(others);
        const std::int16_t x = std::int16_t((i * 37) % 1500), y = std::int16_t((i * 53) % 800);
        xcb_create_window(others, XCB_COPY_FROM_PARENT, window, screen->root, x, y, 320, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(others, window);
        ours.push_back(window);
    }
    xcb_flush(others);

    QElapsedTimer waited;
    waited.start();
    while (!allManaged(managed(others, screen->root, stacking), ours)) {
        if (waited.elapsed() > 60000) {
            std::fprintf(stderr, "bench_visible_windows: the window manager did not manage the windows\n");
            return 1;
        }
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    while (!overlay.isExposed() && waited.elapsed() < 60000) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    // The window manager goes on decorating the new windows for a while after listing them; the
    // first call should find a desktop at rest, as the application's first call does.
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 1000) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }

    std::size_t listed = 0;
    auto timedCall = [&]() -> std::optional<double> {
        const auto begin = std::chrono::steady_clock::now();
        const bk::HostResult result = bk::x11VisibleWindows(overlay);
        const auto end = std::chrono::steady_clock::now();
        if (!result.ok) {
            std::fprintf(stderr, "bench_visible_windows: %s\n", qPrintable(result.error));
            return std::nullopt;
        }
        listed = result.value.size();
        return std::chrono::duration<double, std::micro>(end - begin).count();
    };
    auto series = [&](const char *label, const std::function<void(int)> &beforeCall) {
        std::vector<double> micros;
        micros.reserve(Calls);
        for (int i = 0; i < WarmUp + Calls; ++i) {
            beforeCall(i);
            const auto time = timedCall();
            if (!time)
                return false;
            if (i >= WarmUp)
                micros.push_back(*time);
        }
        std::sort(micros.begin(), micros.end());
        const double mean = std::accumulate(micros.begin(), micros.end(), 0.0) / double(micros.size());
        std::printf(
            "  %-28s mean %5.0f us  p50 %5.0f us  p90 %5.0f us  p99 %5.0f us  max %5.0f us  (%zu listed)\n",
            label, mean, percentile(micros, 0.5), percentile(micros, 0.9), percentile(micros, 0.99),
            micros.back(), listed);
        return true;
    };

    const auto cold = timedCall();
    if (!cold)
        return 1;
    std::printf("get_visible_windows: %zu managed windows, %d calls per series\n",
                managed(others, screen->root, stacking).size(), Calls);
    std::printf("  %-28s %5.0f us  (%zu listed)\n", "first call (cold)", *cold, listed);
    if (!series("quiet desktop", [](int) {}))
        return 1;
    // The change is made and seen by the server before the call, so each call has one window to
    // read again: the cost of a desktop where one window is being moved or retitled.
    const xcb_atom_t opacity = intern(others, "_NET_WM_WINDOW_OPACITY");
    const bool changed = series("one window changed per call", [&](int i) {
        const std::uint32_t value = i % 2 ? 0xFFFFFFFFu : 0xFFFFFFFEu;
        xcb_change_property(others, XCB_PROP_MODE_REPLACE, ours[std::size_t(i) % ours.size()], opacity,
                            XCB_ATOM_CARDINAL, 32, 1, &value);
        std::free(xcb_get_input_focus_reply(others, xcb_get_input_focus(others), nullptr));
    });
    if (!changed)
        return 1;
    xcb_disconnect(others);
    return 0;
}
