#pragma once

// Plain geometry of the desktop as the shell reports it. Positions and sizes
// are physical pixels unless a name says logical.

#include <cstdint>
#include <string>

namespace zelvo::shell {

struct PhysicalPosition {
    int32_t x { 0 };
    int32_t y { 0 };
    bool operator==(PhysicalPosition const&) const = default;
};

struct PhysicalSize {
    uint32_t width { 0 };
    uint32_t height { 0 };
    bool operator==(PhysicalSize const&) const = default;
};

struct LogicalSize {
    double width { 0 };
    double height { 0 };
    bool operator==(LogicalSize const&) const = default;
};

struct PhysicalRect {
    int32_t x { 0 };
    int32_t y { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
    bool operator==(PhysicalRect const&) const = default;
};

// The global cursor, physical screen pixels with fractions.
struct CursorPosition {
    double x { 0 };
    double y { 0 };
    bool operator==(CursorPosition const&) const = default;
};

struct Rgba {
    uint8_t red { 0 };
    uint8_t green { 0 };
    uint8_t blue { 0 };
    uint8_t alpha { 255 };
    bool operator==(Rgba const&) const = default;
};

enum class Theme { light, dark };

// One display: its whole area, its work area (without panels and docks) and
// its scale factor (1.0 at 96 DPI).
struct Monitor {
    std::string name;
    PhysicalRect bounds;
    PhysicalRect work_area;
    double scale { 1.0 };
    bool operator==(Monitor const&) const = default;
};

} // namespace zelvo::shell
