#pragma once

#include "WindowFilter.h"
#include "X11Connection.h"
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace bk {

// What the X server says about one top-level window, before the tests that depend on the moment
// of a call: which desktop is current, and whether the window came from the root's children.
struct X11WindowFacts {
    bool viewable = false;
    bool overrideRedirect = false;
    bool stateReadable = true;
    bool hidden = false;
    bool desktopReadable = true;
    std::optional<std::uint32_t> desktop;
    WindowDescription description;
};

// The descriptions of the desktop's top-level windows, kept between calls and re-read only where
// the X server reported a change. It talks to the server over a connection of its own: event
// masks belong to a client, so selecting property and structure events on every listed window
// (and on each of its ancestors, so a frame moved by a window manager that sends no synthetic
// ConfigureNotify is noticed too) never disturbs the masks Qt keeps on the same windows. A call
// after any change reads the root's list in one round trip and applies every event that reached
// the connection before that reply, so an answer is exactly as fresh as one read window by
// window; only new windows and those that changed cost requests. A call after none (a quiet
// desktop, checked every half second) costs no request at all. Between calls a socket notifier drains
// the events on the UI thread. When no second connection to Qt's display can be had, the cache
// works on Qt's connection without events and reads every window at each call.
class X11WindowCache : public QObject {
public:
    // Tracks changes over `connection` when `tracking`, taking ownership of it; otherwise uses
    // it (Qt's) as it is, selects nothing and keeps nothing between calls.
    X11WindowCache(xcb_connection_t *connection, bool tracking, const x11::Atoms &atoms,
                   QObject *parent = nullptr);
    ~X11WindowCache() override;
    X11WindowCache(const X11WindowCache &) = delete;
    X11WindowCache &operator=(const X11WindowCache &) = delete;

    // The cache of the running application for Qt's connection `qt`: made on first use, owned by
    // the application. `own` (a window of ours, already created) is used to check that a second
    // connection reaches the same display as Qt's.
    static X11WindowCache &forApplication(xcb_connection_t *qt, xcb_window_t own);

    // The listed windows, front to back, with their descriptions; windows that are not on the
    // screen at all (unmapped, minimised, on another desktop, unreadable) are left out. `own` is
    // the overlay: without a stacking list its frame is reported under the overlay's number.
    std::vector<WindowDescription> descriptions(xcb_window_t own);

    bool tracking() const { return m_tracking; }

    // Calls `changed` once, queued on the UI thread, as soon as the next call of descriptions()
    // may answer differently from the last one: at the first event that could change it, or at
    // once when there has been one already, no call yet, or the cache cannot tell (no tracking,
    // no stacking list). A new request replaces the one pending.
    void notifyNextChange(std::function<void()> changed);
    void cancelChangeNotice() { m_changeNotice = nullptr; }

private:
    struct Entry {
        X11WindowFacts facts;
        // Parents up to, not including, the root: a move or unmap of any of them moves or hides
        // the window without an event on the window itself.
        std::vector<xcb_window_t> ancestors;
        bool fresh = false;
        bool ancestorsKnown = false;
        std::uint64_t seen = 0;
    };

    void drainSocket();
    void reportChange();
    void drainQueued();
    void apply(const xcb_generic_event_t &event);
    void invalidate(xcb_window_t window, bool ancestry);
    void select(xcb_window_t window, std::uint32_t mask);
    void update(const std::vector<xcb_window_t> &windows);
    void findAncestors(const std::vector<xcb_window_t> &windows);
    void readFacts(const std::vector<xcb_window_t> &windows);
    void forgetUnseen();
    xcb_window_t topLevelAncestor(xcb_window_t window);

    xcb_connection_t *m_connection;
    bool m_tracking;
    x11::Atoms m_atoms;
    xcb_window_t m_root;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unordered_map<xcb_window_t, Entry> m_entries;
    std::uint64_t m_call = 0;
    // Tracking only: the last answer, and whether any event that would change it came since.
    std::vector<WindowDescription> m_answer;
    xcb_window_t m_answeredFor = XCB_WINDOW_NONE;
    bool m_unchanged = false;
    std::function<void()> m_changeNotice;
    bool m_reportQueued = false;
};

} // namespace bk
