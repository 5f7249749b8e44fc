// Start-up to the first picture: how long a desktop program takes from exec until something it
// draws first shows on the screen. Runs on the display in $DISPLAY (an Xvfb with a window manager;
// no compositor needed) and works for any program that draws on the screen, in a window of its own
// or on the root window.
//
//   bench_first_picture [-n runs] [-b x,y,w,h] [-p first.ppm] -- command [args...]
//
// -p keeps the first run's first picture (the box as read when it first differed) as a PPM file, to
// see that what was counted is what the program is meant to show first.
//
// Each run: the root window is given a solid background, the screen (or the box given) is read as
// the reference, the command is started, and the screen is read again and again until one pixel
// differs from the reference: the time from exec to that read is the run's start-up. The program
// is then ended (SIGTERM) and the screen must be back to the reference before the next run.
//
// The program runs as a user whose first run is done: XDG_DATA_HOME points at a private folder whose
// settings say the welcome wizard was completed, so the pet is alone on the screen.
//
// The screen is read only when the X server reports a change on it (the DAMAGE extension on the
// root window, which takes in what any window draws), so the watching costs the server almost
// nothing while the program starts: a whole 1920x1080 read costs it a few milliseconds, and reading
// in a loop would slow the very start-up it measures. Reads go through shared memory (MIT-SHM).
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A solid colour no program under test is likely to draw edge to edge; only its exactness matters.
constexpr std::uint32_t BackgroundPixel = 0x2b4f6e;
// Without DAMAGE the screen is read in a loop with this pause between reads.
constexpr auto PollPause = std::chrono::milliseconds(4);
constexpr auto StartTimeout = std::chrono::seconds(20);
constexpr auto ClearTimeout = std::chrono::seconds(10);

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// Reads one box of the root window, through a shared memory segment when the server has MIT-SHM.
class ScreenReader {
public:
    ScreenReader(xcb_connection_t *connection, xcb_window_t root, Box box)
        : m_connection(connection), m_root(root), m_box(box)
    {
        const std::size_t bytes = std::size_t(box.width) * box.height * 4;
        const xcb_query_extension_reply_t *shm = xcb_get_extension_data(connection, &xcb_shm_id);
        if (shm && shm->present) {
            m_shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (m_shmId >= 0) {
                m_shmData = static_cast<std::uint8_t *>(shmat(m_shmId, nullptr, 0));
                m_segment = xcb_generate_id(connection);
                xcb_generic_error_t *error = xcb_request_check(
                    connection, xcb_shm_attach_checked(connection, m_segment, std::uint32_t(m_shmId), 0));
                // Marked for removal now: it goes when both sides have let go, even if this is killed.
                shmctl(m_shmId, IPC_RMID, nullptr);
                if (error) {
                    std::free(error);
                    shmdt(m_shmData);
                    m_shmData = nullptr;
                }
            }
        }
        m_bytes = bytes;
    }

    ~ScreenReader()
    {
        if (m_shmData) {
            xcb_shm_detach(m_connection, m_segment);
            xcb_flush(m_connection);
            shmdt(m_shmData);
        }
    }

    bool sharedMemory() const { return m_shmData != nullptr; }

    // The box's pixels now, 4 bytes each; empty when the server refused.
    bool read(std::vector<std::uint8_t> &out)
    {
        out.resize(m_bytes);
        if (m_shmData) {
            auto cookie =
                xcb_shm_get_image(m_connection, m_root, std::int16_t(m_box.x), std::int16_t(m_box.y),
                                  std::uint16_t(m_box.width), std::uint16_t(m_box.height), ~0u,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0);
            xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(m_connection, cookie, nullptr);
            if (!reply)
                return false;
            std::free(reply);
            std::memcpy(out.data(), m_shmData, m_bytes);
            return true;
        }
        auto cookie = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(m_box.x),
                                    std::int16_t(m_box.y), std::uint16_t(m_box.width),
                                    std::uint16_t(m_box.height), ~0u);
        xcb_get_image_reply_t *reply = xcb_get_image_reply(m_connection, cookie, nullptr);
        if (!reply)
            return false;
        const int length = xcb_get_image_data_length(reply);
        std::memcpy(out.data(), xcb_get_image_data(reply),
                    std::min<std::size_t>(std::size_t(length), m_bytes));
        std::free(reply);
        return true;
    }

    // Whether the box now differs from `reference`, compared in place (no copy out of the segment).
    bool differsFrom(const std::vector<std::uint8_t> &reference, std::vector<std::uint8_t> &scratch)
    {
        if (m_shmData) {
            auto cookie =
                xcb_shm_get_image(m_connection, m_root, std::int16_t(m_box.x), std::int16_t(m_box.y),
                                  std::uint16_t(m_box.width), std::uint16_t(m_box.height), ~0u,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0);
            xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(m_connection, cookie, nullptr);
            if (!reply)
                return false;
            std::free(reply);
            return differs(m_shmData, reference.data());
        }
        return read(scratch) && differs(scratch.data(), reference.data());
    }

private:
    // Only the 24 colour bits count: the padding byte of a 32-bit pixel is left undefined.
    bool differs(const std::uint8_t *now, const std::uint8_t *reference) const
    {
        if (std::memcmp(now, reference, m_bytes) == 0)
            return false;
        const auto *a = reinterpret_cast<const std::uint32_t *>(now);
        const auto *b = reinterpret_cast<const std::uint32_t *>(reference);
        for (std::size_t i = 0; i < m_bytes / 4; ++i)
            if ((a[i] ^ b[i]) & 0xffffffu)
                return true;
        return false;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    Box m_box;
    std::size_t m_bytes = 0;
    int m_shmId = -1;
    std::uint8_t *m_shmData = nullptr;
    xcb_shm_seg_t m_segment = 0;
};

// The DAMAGE extension through libxcb's raw request interface (its client library is not
// packaged with headers here). One damage object on the root window reports, once, that something
// on the screen was drawn; subtracting it arms it for the next report.
class DamageWatch {
public:
    explicit DamageWatch(xcb_connection_t *connection, xcb_window_t root) : m_connection(connection)
    {
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &s_extension);
        if (!extension || !extension->present)
            return;
        m_eventBase = extension->first_event;
        struct {
            std::uint8_t major, minor;
            std::uint16_t length;
            std::uint32_t clientMajor, clientMinor;
        } version{0, 0, 0, 1, 1};
        const unsigned sequence = send(QueryVersion, &version, sizeof version, false);
        xcb_generic_error_t *error = nullptr;
        void *reply = xcb_wait_for_reply(connection, sequence, &error);
        std::free(reply);
        if (error) {
            std::free(error);
            return;
        }
        m_damage = xcb_generate_id(connection);
        struct {
            std::uint8_t major, minor;
            std::uint16_t length;
            std::uint32_t damage, drawable;
            std::uint8_t level, pad[3];
        } create{0, 0, 0, m_damage, root, ReportNonEmpty, {}};
        send(Create, &create, sizeof create, true);
        xcb_flush(connection);
    }

    bool available() const { return m_damage != 0; }

    // Empties the damage; the next drawing anywhere on the screen is reported again.
    void rearm()
    {
        struct {
            std::uint8_t major, minor;
            std::uint16_t length;
            std::uint32_t damage, repair, parts;
        } subtract{0, 0, 0, m_damage, 0, 0};
        send(Subtract, &subtract, sizeof subtract, true);
        xcb_flush(m_connection);
    }

    // Waits up to `timeout` for a report; true when something was drawn.
    bool wait(std::chrono::milliseconds timeout)
    {
        if (takeReport())
            return true;
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        if (::poll(&fd, 1, int(timeout.count())) <= 0)
            return false;
        return takeReport();
    }

private:
    enum : std::uint8_t { QueryVersion = 0, Create = 1, Subtract = 3 };
    static constexpr std::uint8_t ReportNonEmpty = 3;

    unsigned send(std::uint8_t opcode, void *request, std::size_t size, bool isVoid)
    {
        xcb_protocol_request_t info{2, &s_extension, opcode, std::uint8_t(isVoid ? 1 : 0)};
        iovec parts[4] = {};
        parts[2].iov_base = request;
        parts[2].iov_len = size;
        parts[3].iov_base = nullptr;
        parts[3].iov_len = (-size) & 3;
        return xcb_send_request(m_connection, isVoid ? 0 : XCB_REQUEST_CHECKED, parts + 2, &info);
    }

    bool takeReport()
    {
        bool reported = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == m_eventBase)
                reported = true;
            std::free(event);
        }
        return reported;
    }

    static inline xcb_extension_t s_extension{"DAMAGE", 0};
    xcb_connection_t *m_connection;
    std::uint32_t m_damage = 0;
    std::uint8_t m_eventBase = 0;
};

void savePicture(const char *path, const std::vector<std::uint8_t> &pixels, const Box &box)
{
    std::FILE *file = std::fopen(path, "wb");
    if (!file)
        return;
    std::fprintf(file, "P6\n%d %d\n255\n", box.width, box.height);
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned char rgb[3] = {pixels[i + 2], pixels[i + 1], pixels[i]};
        std::fwrite(rgb, 1, 3, file);
    }
    std::fclose(file);
}

bool parseBox(const char *text, Box &box)
{
    return std::sscanf(text, "%d,%d,%d,%d", &box.x, &box.y, &box.width, &box.height) == 4 && box.width > 0 &&
           box.height > 0;
}

// A settings file saying the first run is done, in a private data folder for the runs.
std::string onboardedDataHome()
{
    char pattern[] = "/tmp/bench-first-picture-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir)
        return {};
    const std::filesystem::path app = std::filesystem::path(dir) / "io.burrowkin.companion";
    std::filesystem::create_directories(app);
    std::ofstream(app / "settings.json") << R"({"settings": {"onboardingComplete": true}})" << '\n';
    return dir;
}

pid_t start(char **command, const std::string &dataHome)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(command[0], command);
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool exitedEarly(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    Box box;
    bool boxGiven = false;
    const char *picturePath = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "-n" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (arg == "-p" && i + 1 < argc) {
            picturePath = argv[++i];
        } else if (arg == "-b" && i + 1 < argc) {
            boxGiven = parseBox(argv[++i], box);
            if (!boxGiven) {
                std::fprintf(stderr, "-b wants x,y,w,h\n");
                return 2;
            }
        } else {
            break;
        }
    }
    if (i >= argc || runs < 1) {
        std::fprintf(stderr, "usage: %s [-n runs] [-b x,y,w,h] [-p first.ppm] -- command [args...]\n",
                     argv[0]);
        return 2;
    }
    char **command = argv + i;

    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the display in $DISPLAY\n");
        return 2;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!boxGiven)
        box = {0, 0, screen->width_in_pixels, screen->height_in_pixels};

    // A solid background, so that the screen between runs is exactly one known picture.
    const std::uint32_t background = BackgroundPixel;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXEL, &background);
    xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
    xcb_flush(connection);

    ScreenReader reader(connection, screen->root, box);
    std::vector<std::uint8_t> reference;
    std::vector<std::uint8_t> scratch;
    if (!reader.read(reference)) {
        std::fprintf(stderr, "cannot read the screen\n");
        return 2;
    }
    const std::string dataHome = onboardedDataHome();
    if (dataHome.empty()) {
        std::fprintf(stderr, "cannot make a data folder\n");
        return 2;
    }
    DamageWatch damage(connection, screen->root);
    std::printf("reading %dx%d at %d,%d%s, %s\n", box.width, box.height, box.x, box.y,
                reader.sharedMemory() ? " through shared memory" : "",
                damage.available() ? "when the server reports drawing" : "in a loop");

    int failures = 0;
    std::vector<long> times;
    for (int run = 1; run <= runs; ++run) {
        if (damage.available())
            damage.rearm();
        const auto begin = Clock::now();
        const pid_t pid = start(command, dataHome);
        bool shown = false;
        bool died = false;
        Clock::time_point seen;
        while (Clock::now() - begin < StartTimeout) {
            if (damage.available()) {
                // The moment of the report is when the pixels were there; the read only confirms
                // that they differ (a window may draw exactly what was under it).
                if (damage.wait(std::chrono::milliseconds(20))) {
                    const auto reported = Clock::now();
                    damage.rearm();
                    if (reader.differsFrom(reference, scratch)) {
                        seen = reported;
                        shown = true;
                        break;
                    }
                }
            } else if (reader.differsFrom(reference, scratch)) {
                seen = Clock::now();
                shown = true;
                break;
            } else {
                std::this_thread::sleep_for(PollPause);
            }
            if (exitedEarly(pid)) {
                died = true;
                break;
            }
        }
        if (shown && run == 1 && picturePath) {
            std::vector<std::uint8_t> picture;
            if (reader.read(picture))
                savePicture(picturePath, picture, box);
        }
        if (!died)
            stop(pid);
        if (!shown) {
            std::printf("run %d: %s\n", run, died ? "the program ended without drawing" : "nothing shown");
            ++failures;
            continue;
        }
        const long ms =
            long(std::chrono::duration_cast<std::chrono::microseconds>(seen - begin).count() + 500) / 1000;
        times.push_back(ms);
        std::printf("run %d: %ld ms\n", run, ms);
        std::fflush(stdout);
        // The next run starts from the same empty screen.
        const auto clearing = Clock::now();
        while (reader.differsFrom(reference, scratch)) {
            if (Clock::now() - clearing > ClearTimeout) {
                std::fprintf(stderr, "the screen did not return to its background after run %d\n", run);
                std::filesystem::remove_all(dataHome);
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Let the window manager forget the window before the next start.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::filesystem::remove_all(dataHome);
    xcb_disconnect(connection);
    if (times.empty()) {
        std::printf("first picture: no run showed anything\n");
        return 1;
    }
    std::vector<long> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("first picture: median %ld ms (runs:", sorted[sorted.size() / 2]);
    for (long t : times)
        std::printf(" %ld", t);
    std::printf(")\n");
    return failures ? 1 : 0;
}
