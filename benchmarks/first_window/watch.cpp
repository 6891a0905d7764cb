// Starts a program and prints the milliseconds from its start to the moment the
// X server maps its first top-level window of a given size; then ends it.
//   first_window_watch <width> <height> <program> [arguments...]
// The answer is one line "mapped-ms <n>"; exit status 1 when the program ended,
// or 30 seconds passed, before such a window appeared.

#include <X11/Xlib.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto give_up_after = std::chrono::seconds(30);

// A window may be gone by the time its size is asked for.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

bool has_size(Display* display, Window window, unsigned width, unsigned height)
{
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned w = 0;
    unsigned h = 0;
    unsigned border = 0;
    unsigned depth = 0;
    return XGetGeometry(display, window, &root, &x, &y, &w, &h, &border, &depth) && w == width && h == height;
}

bool ended(pid_t child)
{
    int status = 0;
    return waitpid(child, &status, WNOHANG) == child;
}

// The program's whole process group, with the helper processes it started.
void end_program(pid_t child)
{
    kill(-child, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            kill(-child, SIGKILL);
            return;
        }
        usleep(10'000);
    }
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: first_window_watch <width> <height> <program> [arguments...]\n", stderr);
        return 2;
    }
    unsigned const width = static_cast<unsigned>(std::atoi(argv[1]));
    unsigned const height = static_cast<unsigned>(std::atoi(argv[2]));
    // The server resets when its last client leaves, as after the run before,
    // and refuses connections for that moment.
    Display* display = XOpenDisplay(nullptr);
    for (int i = 0; !display && i < 100; ++i) {
        usleep(20'000);
        display = XOpenDisplay(nullptr);
    }
    if (!display) {
        std::fputs("first_window_watch: no X display\n", stderr);
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
    int const x_fd = ConnectionNumber(display);
    fcntl(x_fd, F_SETFD, FD_CLOEXEC);
    Window const root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    auto const started = Clock::now();
    pid_t const child = fork();
    if (child < 0) {
        std::perror("first_window_watch: fork");
        return 2;
    }
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[3], argv + 3);
        std::perror("first_window_watch: exec");
        _exit(127);
    }
    setpgid(child, child);

    while (Clock::now() - started < give_up_after) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.event != root)
                continue;
            auto const mapped = Clock::now();
            if (!has_size(display, event.xmap.window, width, height))
                continue;
            auto ms = std::chrono::duration<double, std::milli>(mapped - started).count();
            std::printf("mapped-ms %.1f\n", ms);
            std::fflush(stdout);
            end_program(child);
            return 0;
        }
        if (ended(child)) {
            kill(-child, SIGKILL);
            std::fputs("first_window_watch: the program ended before its window was mapped\n", stderr);
            return 1;
        }
        pollfd wait_for { x_fd, POLLIN, 0 };
        if (poll(&wait_for, 1, 50) < 0 && errno != EINTR)
            break;
    }
    std::fputs("first_window_watch: no window of that size was mapped in time\n", stderr);
    end_program(child);
    return 1;
}
