/*
 * Translates between the shell's types and JSON, in both directions. The writers turn menus,
 * window options, window states, monitors and commands into JSON values, with small helpers giving
 * colours, themes, sizes and rectangles a common form. The readers build monitors, window events
 * and tray events from JSON and answer either the value or a text that says what is wrong with the
 * input. They first make sure the input is an object, then check its fields and stop at the first
 * mistake. No state is kept between calls, so their order does not matter.
 */
#include "shell/headless/protocol.hpp"

#include <fmt/core.h>
#include <limits>

namespace zelvo::shell {

namespace {

using nlohmann::json;

// No theme becomes JSON null rather than a missing key, so a reader of the log can tell "none set"
// from "light".
json theme_json(std::optional<Theme> theme)
{
    if (!theme)
        return nullptr;
    return *theme == Theme::dark ? "dark" : "light";
}

// Two upper-case hex digits for each channel, with alpha last: red 255, green 128, blue 0 and
// alpha 255 give "#FF8000FF". The zero padding keeps the channels at fixed places. No colour gives
// null.
json colour_json(std::optional<Rgba> colour)
{
    if (!colour)
        return nullptr;
    return fmt::format("#{:02X}{:02X}{:02X}{:02X}", colour->red, colour->green, colour->blue, colour->alpha);
}

json size_json(PhysicalSize size)
{
    return { { "width", size.width }, { "height", size.height } };
}
json position_json(PhysicalPosition position)
{
    return { { "x", position.x }, { "y", position.y } };
}
json rect_json(PhysicalRect rect)
{
    return { { "x", rect.x }, { "y", rect.y }, { "width", rect.width }, { "height", rect.height } };
}

std::string_view kind_name(MenuEntry::Kind kind)
{
    switch (kind) {
    case MenuEntry::Kind::item:
        return "item";
    case MenuEntry::Kind::check:
        return "check";
    case MenuEntry::Kind::separator:
        return "separator";
    case MenuEntry::Kind::submenu:
        return "submenu";
    }
    // Reached only by a value outside the enumeration; it keeps the function from ending without a
    // result.
    return "item";
}

// All four fields are required. They are checked in the order x, y, width, height, so when several
// are wrong the error names the first of these. Position is signed, because a display may lie left
// of or above the origin, while width and height are unsigned.
std::expected<PhysicalRect, std::string> rect_from_json(json const& value)
{
    if (!value.is_object())
        return std::unexpected(std::string("a rectangle must be an object"));
    auto x = integer<int32_t>(value, "x");
    auto y = integer<int32_t>(value, "y");
    auto width = integer<uint32_t>(value, "width");
    auto height = integer<uint32_t>(value, "height");
    if (!x)
        return std::unexpected(x.error());
    if (!y)
        return std::unexpected(y.error());
    if (!width)
        return std::unexpected(width.error());
    if (!height)
        return std::unexpected(height.error());
    return PhysicalRect { *x, *y, *width, *height };
}

// The lenient reader: a value of another type counts as missing and yields the fallback, so
// {"button": 2} reads like no button at all. Use text() where a wrong type has to be reported.
std::string text_or(json const& value, char const* key, std::string fallback)
{
    auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : fallback;
}

} // namespace

json menu_json(Menu const& menu)
{
    // Starts as an explicit array, so that an empty menu is written as [] and not as null.
    json entries = json::array();
    for (auto const& entry : menu) {
        json item { { "kind", kind_name(entry.kind) } };
        // Each kind carries only the fields that mean something for it. A separator is just
        // {"kind": "separator"}, a check entry has label, enabled, id and checked, and a submenu
        // has label, enabled and children but no id.
        if (entry.kind != MenuEntry::Kind::separator) {
            item["label"] = entry.label;
            item["enabled"] = entry.enabled;
        }
        if (entry.kind == MenuEntry::Kind::item || entry.kind == MenuEntry::Kind::check)
            item["id"] = entry.id;
        if (entry.kind == MenuEntry::Kind::check)
            item["checked"] = entry.checked;
        // Submenus are written by the same function, so nesting goes as deep as the menu does.
        if (entry.kind == MenuEntry::Kind::submenu)
            item["children"] = menu_json(entry.children);
        entries.push_back(std::move(item));
    }
    return entries;
}

json options_json(WindowOptions const& options)
{
    json value {
        { "label", options.label },
        { "page", options.page },
        { "title", options.title },
        { "innerSize", { { "width", options.inner_size.width }, { "height", options.inner_size.height } } },
        { "resizable", options.resizable },
        { "minimizable", options.minimizable },
        { "maximizable", options.maximizable },
        { "closable", options.closable },
        { "visible", options.visible },
        { "transparent", options.transparent },
        { "decorations", options.decorations },
        { "alwaysOnTop", options.always_on_top },
        { "alwaysOnBottom", options.always_on_bottom },
        { "focused", options.focused },
        { "focusable", options.focusable },
        { "skipTaskbar", options.skip_taskbar },
        { "shadow", options.shadow },
        { "contentProtected", options.content_protected },
        { "backgroundColour", colour_json(options.background_colour) },
        { "theme", theme_json(options.theme) },
        { "initScript", options.init_script },
    };
    // Added apart from the list above because it may be absent. Both branches must be of type json
    // for the conditional to compile, hence json(nullptr).
    value["minInnerSize"] = options.min_inner_size
        ? json { { "width", options.min_inner_size->width }, { "height", options.min_inner_size->height } }
        : json(nullptr);
    return value;
}

// The title comes from the stored options, while flags such as visible, resizable and alwaysOnTop
// come from the window's own fields, which can differ from the options it was created with.
// "theme" is the theme in effect; "themeSetting" is the window's own choice and null if it has
// none.
json window_state_json(HeadlessWindow const& window)
{
    return {
        { "url", window.url },
        { "title", window.options.title },
        { "visible", window.visible },
        { "focused", window.focused },
        { "minimized", window.minimized },
        { "position", position_json(window.position) },
        { "size", size_json(window.size) },
        { "minSize", window.min_size ? size_json(*window.min_size) : json(nullptr) },
        { "scale", window.scale },
        { "theme", theme_json(window.theme) },
        { "themeSetting", theme_json(window.theme_setting) },
        { "alwaysOnTop", window.always_on_top },
        { "skipTaskbar", window.skip_taskbar },
        { "resizable", window.resizable },
        { "ignoreCursorEvents", window.ignore_cursor_events },
        { "contentProtected", window.content_protected },
        { "backgroundColour", colour_json(window.background_colour) },
        { "webviewBackgroundColour", colour_json(window.webview_background_colour) },
    };
}

json monitor_json(Monitor const& monitor)
{
    return { { "name", monitor.name }, { "bounds", rect_json(monitor.bounds) },
        { "workArea", rect_json(monitor.work_area) }, { "scale", monitor.scale } };
}

// Most commands share one shape: SetPosition to (10, 20) for "main" gives type "window", window
// "main", op "set-position", x 10 and y 20. EvalScript, Emit and PopupMenu replace the whole entry
// with one that has its own type and no op.
json command_json(std::string const& label, WindowCommand const& command)
{
    json entry { { "type", "window" }, { "window", label } };
    // Returns the entry by reference, so that a branch can add its fields to the same object in
    // one expression.
    auto op = [&](char const* name) -> json& {
        entry["op"] = name;
        return entry;
    };
    // The chain has no final else: a command type without a branch here would still compile, but
    // its entry would hold only type and window. Add a branch along with each new command.
    std::visit(
        [&](auto const& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, cmd::Show>)
                op("show");
            else if constexpr (std::is_same_v<C, cmd::Hide>)
                op("hide");
            else if constexpr (std::is_same_v<C, cmd::Focus>)
                op("focus");
            else if constexpr (std::is_same_v<C, cmd::Unminimize>)
                op("unminimize");
            else if constexpr (std::is_same_v<C, cmd::Close>)
                op("close");
            else if constexpr (std::is_same_v<C, cmd::Destroy>)
                op("destroy");
            else if constexpr (std::is_same_v<C, cmd::SetPosition>)
                op("set-position").update(position_json(c.position));
            else if constexpr (std::is_same_v<C, cmd::SetSize>)
                op("set-size").update(size_json(c.size));
            else if constexpr (std::is_same_v<C, cmd::SetMinSize>)
                op("set-min-size")["size"] = c.size ? size_json(*c.size) : json(nullptr);
            else if constexpr (std::is_same_v<C, cmd::SetAlwaysOnTop>)
                op("set-always-on-top")["on"] = c.on;
            else if constexpr (std::is_same_v<C, cmd::SetSkipTaskbar>)
                op("set-skip-taskbar")["skip"] = c.skip;
            else if constexpr (std::is_same_v<C, cmd::SetResizable>)
                op("set-resizable")["on"] = c.on;
            else if constexpr (std::is_same_v<C, cmd::SetIgnoreCursorEvents>)
                op("set-ignore-cursor-events")["ignore"] = c.ignore;
            else if constexpr (std::is_same_v<C, cmd::SetContentProtected>)
                op("set-content-protected")["on"] = c.on;
            else if constexpr (std::is_same_v<C, cmd::SetTheme>)
                op("set-theme")["theme"] = theme_json(c.theme);
            else if constexpr (std::is_same_v<C, cmd::SetBackgroundColour>)
                op("set-background-colour")["colour"] = colour_json(c.colour);
            else if constexpr (std::is_same_v<C, cmd::SetWebviewBackgroundColour>)
                op("set-webview-background-colour")["colour"] = colour_json(c.colour);
            else if constexpr (std::is_same_v<C, cmd::EvalScript>)
                entry = { { "type", "eval" }, { "window", label }, { "script", c.script } };
            else if constexpr (std::is_same_v<C, cmd::Emit>)
                entry = { { "type", "emit" }, { "window", label }, { "event", c.event },
                    { "payload", c.payload } };
            else if constexpr (std::is_same_v<C, cmd::PopupMenu>)
                entry = { { "type", "popup-menu" }, { "window", label }, { "menu", menu_json(c.menu) } };
        },
        command);
    return entry;
}

json tray_command_json(std::string const& id, TrayCommand const& command)
{
    json entry { { "type", "tray" }, { "id", id } };
    std::visit(
        [&](auto const& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, cmd::SetTrayMenu>) {
                entry["op"] = "set-menu";
                entry["menu"] = menu_json(c.menu);
            } else if constexpr (std::is_same_v<C, cmd::SetTrayIcon>) {
                entry["op"] = "set-icon";
                // Only the icon's dimensions are written, not its pixels, which keeps the entry
                // short.
                entry["icon"] = { { "width", c.icon.width }, { "height", c.icon.height } };
            } else {
                // The last branch takes whatever is not a menu or an icon and reads its tooltip,
                // so a new tray command without that field fails to compile until it gets a branch
                // of its own.
                entry["op"] = "set-tooltip";
                entry["tooltip"] = c.tooltip;
            }
        },
        command);
    return entry;
}

// There is no fallback: a missing key and a value of another type give the same error. Whole
// numbers are accepted, so 2 is read as 2.0.
std::expected<double, std::string> number(json const& value, char const* key)
{
    auto found = value.find(key);
    if (found == value.end() || !found->is_number())
        return std::unexpected(fmt::format("\"{}\" must be a number", key));
    return found->get<double>();
}

// The fallback stands in only for a missing key. A key that is present with another type, null
// included, is an error.
std::expected<std::string, std::string> text(json const& value, char const* key, std::string fallback)
{
    auto found = value.find(key);
    if (found == value.end())
        return fallback;
    if (!found->is_string())
        return std::unexpected(fmt::format("\"{}\" must be a text", key));
    return found->get<std::string>();
}

// Strict about the type, as text() is: 0, 1 and "true" are refused, and only a missing key gives
// the fallback.
std::expected<bool, std::string> boolean(json const& value, char const* key, bool fallback)
{
    auto found = value.find(key);
    if (found == value.end())
        return fallback;
    if (!found->is_boolean())
        return std::unexpected(fmt::format("\"{}\" must be true or false", key));
    return found->get<bool>();
}

std::expected<Monitor, std::string> monitor_from_json(json const& value)
{
    if (!value.is_object())
        return std::unexpected(std::string("a monitor must be an object"));
    Monitor monitor;
    monitor.name = text_or(value, "name", "");
    // A missing "bounds" is passed on as null, which rect_from_json refuses as not being an
    // object, so bounds are required without a check of their own.
    auto bounds = rect_from_json(value.value("bounds", json()));
    if (!bounds)
        return std::unexpected("bounds: " + bounds.error());
    monitor.bounds = *bounds;
    // Without a "workArea" the whole display counts as usable. A work area that is given replaces
    // this one entirely; it is not checked against the bounds.
    monitor.work_area = monitor.bounds;
    // The key has to be known to exist first, because operator[] on a const json object must not
    // be used with a missing key.
    if (value.contains("workArea")) {
        auto work = rect_from_json(value["workArea"]);
        if (!work)
            return std::unexpected("workArea: " + work.error());
        monitor.work_area = *work;
    }
    if (value.contains("scale")) {
        auto scale = number(value, "scale");
        // Written as a negated comparison so that NaN is refused along with 0 and negative
        // numbers. Without a "scale" key the monitor keeps its default.
        if (!scale || !(*scale > 0))
            return std::unexpected(std::string("\"scale\" must be a number above 0"));
        monitor.scale = *scale;
    }
    return monitor;
}

std::expected<WindowEvent, std::string> window_event_from_json(json const& value)
{
    if (!value.is_object())
        return std::unexpected(std::string("an event must be an object"));
    std::string type = text_or(value, "type", "");
    if (type == "moved") {
        auto x = integer<int32_t>(value, "x");
        auto y = integer<int32_t>(value, "y");
        // Both fields have been read by now; if both are wrong, the error for x is the one
        // reported.
        if (!x || !y)
            return std::unexpected(!x ? x.error() : y.error());
        return Moved { { *x, *y } };
    }
    // A change of scale also brings a new size, so both events need width and height. For example,
    // type "scale" with scale 1.5, width 1200 and height 900 becomes a ScaleChanged, whereas
    // "resized" returns before the scale is looked at.
    if (type == "resized" || type == "scale") {
        auto width = integer<uint32_t>(value, "width");
        auto height = integer<uint32_t>(value, "height");
        if (!width || !height)
            return std::unexpected(!width ? width.error() : height.error());
        if (type == "resized")
            return Resized { { *width, *height } };
        auto scale = number(value, "scale");
        if (!scale || !(*scale > 0))
            return std::unexpected(std::string("\"scale\" must be a number above 0"));
        return ScaleChanged { *scale, { *width, *height } };
    }
    if (type == "close-requested")
        return CloseRequested {};
    if (type == "destroyed")
        return Destroyed {};
    if (type == "focus") {
        // Looked up by hand rather than with boolean(), because a missing "focused" has to be an
        // error and not a default.
        auto focused = value.find("focused");
        if (focused == value.end() || !focused->is_boolean())
            return std::unexpected(std::string("\"focused\" must be true or false"));
        return FocusChanged { focused->get<bool>() };
    }
    if (type == "theme") {
        std::string theme = text_or(value, "theme", "");
        if (theme != "light" && theme != "dark")
            return std::unexpected(std::string("\"theme\" must be \"light\" or \"dark\""));
        return ThemeChanged { theme == "dark" ? Theme::dark : Theme::light };
    }
    return std::unexpected(fmt::format("Unknown window event \"{}\"", type));
}

// Missing fields describe the commonest event: an empty object is read as the left button being
// released in a click, since type, button and state default to "click", "left" and "up".
std::expected<TrayEvent, std::string> tray_event_from_json(json const& value)
{
    if (!value.is_object())
        return std::unexpected(std::string("an event must be an object"));
    std::string type = text_or(value, "type", "click");
    std::string button_name = text_or(value, "button", "left");
    // An unknown name maps to left here for the moment; the check that follows refuses it before
    // the button is used. That check applies to all event types, so an "enter" with an unknown
    // button name fails too.
    MouseButton button = button_name == "right" ? MouseButton::right
        : button_name == "middle"               ? MouseButton::middle
                                                : MouseButton::left;
    if (button_name != "left" && button_name != "right" && button_name != "middle")
        return std::unexpected(fmt::format("Unknown mouse button \"{}\"", button_name));
    if (type == "click") {
        std::string state = text_or(value, "state", "up");
        if (state != "up" && state != "down")
            return std::unexpected(std::string("\"state\" must be \"up\" or \"down\""));
        TrayClick click { button, state == "up" ? ButtonState::up : ButtonState::down, {} };
        // The position is optional as a whole but not by halves: with x alone, the missing y is an
        // error. With neither, the click keeps its default position.
        if (value.contains("x") || value.contains("y")) {
            auto x = number(value, "x");
            auto y = number(value, "y");
            if (!x || !y)
                return std::unexpected(!x ? x.error() : y.error());
            click.position = { *x, *y };
        }
        return click;
    }
    if (type == "double-click")
        return TrayDoubleClick { button };
    if (type == "enter")
        return TrayEnter {};
    if (type == "move")
        return TrayMove {};
    if (type == "leave")
        return TrayLeave {};
    return std::unexpected(fmt::format("Unknown tray event \"{}\"", type));
}

} // namespace zelvo::shell
