#pragma once

// The desktop as the bird's tests look at it: pixels and pictures of a
// display, a window that catches the clicks passing through the bird, an X
// server whose clock runs fast (so that the user is away for ten minutes in
// ten seconds), and JSON lines from a helper program.

#include "os/child_process.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zelvo::test {

// The colour (0xRRGGBB) at a point of `display` as the compositor shows it.
std::optional<uint32_t> pixel_on(std::string const& display, int x, int y);

// A rectangle of `display` as a PNG file.
bool save_screen_png(
    std::string const& display, int x, int y, int width, int height, std::filesystem::path const& file);

// Where the tests keep their pictures: the build tree.
std::filesystem::path desktop_artefacts();

// A plain window at the bottom of the stack that records the clicks it gets.
class ClickCatcher {
public:
    ClickCatcher(std::string const& display, int x, int y, int width, int height);
    ~ClickCatcher();
    ClickCatcher(ClickCatcher const&) = delete;
    ClickCatcher& operator=(ClickCatcher const&) = delete;
    // Whether a button press arrived within `limit`.
    bool clicked(std::chrono::milliseconds limit);

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// The top-level window that takes the pointer's clicks where the pointer
// is, as the X server decides it (input shapes count); 0 for the root.
std::optional<unsigned long> window_under_pointer(std::string const& display);

// Xvfb whose clock runs `speed` times as fast (libfaketime), with xcompmgr.
struct FastXServer {
    Child server;
    Child compositor;
    std::string display;
};
[[nodiscard]] std::optional<FastXServer> start_fast_x_server(int speed, std::string& error);

// The JSON lines a helper writes on its standard output.
class JsonLines {
public:
    explicit JsonLines(UniqueFd output)
        : m_output(std::move(output))
    {
    }
    // The next line that matches, waiting at most `limit`.
    std::optional<nlohmann::json> next(std::function<bool(nlohmann::json const&)> const& match,
        std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    UniqueFd m_output;
    std::string m_buffer;
};

} // namespace zelvo::test
