// fullscreen-watch <process id> <check interval ms>: prints a line whenever
// the full-screen state of the X display changes, until that process ends.
// Zelvo starts it from its resource folder and reads the lines.

#include "system/x11/fullscreen_scan.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>

namespace {

template<typename T> bool read_number(std::string_view text, T& value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc {} && end == text.data() + text.size();
}

} // namespace

int main(int argc, char** argv)
{
    pid_t watched = 0;
    long interval = 0;
    if (argc != 3 || !read_number(argv[1], watched) || watched <= 0 || !read_number(argv[2], interval)
        || interval <= 0) {
        std::fputs("usage: fullscreen-watch <process id> <check interval ms>\n", stderr);
        return 2;
    }
    return zelvo::x11::watch_fullscreen(watched, std::chrono::milliseconds(interval), stdout);
}
