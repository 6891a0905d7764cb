#pragma once

// Windows with a web view: how one is built, the commands and questions it
// takes, and the events it reports.
//
// Threading: every window lives on the UI thread. A command is queued there
// and the caller does not wait; it fails at once only when the window is gone
// or the UI has stopped, and a failure on the UI thread itself is dropped. A
// question waits for the UI thread's answer, and runs inline when the caller
// is the UI thread, so code that holds an application lock may ask (the UI
// thread never waits for such a lock).

#include "shell/geometry.hpp"
#include "shell/menu.hpp"

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zelvo::shell {

class AppCore;

// Events, delivered on the UI thread to the window's listener.
struct Moved {
    PhysicalPosition position; // outer position
};
struct Resized {
    PhysicalSize size; // inner size
};
// Cancellable: a listener that calls prevent() keeps the window open.
struct CloseRequested {
    bool prevented { false };
    void prevent() { prevented = true; }
};
struct Destroyed { };
struct FocusChanged {
    bool focused { false };
};
struct ScaleChanged {
    double scale { 1.0 };
    PhysicalSize size; // inner size at the new scale
};
struct ThemeChanged {
    Theme theme { Theme::light };
};

using WindowEvent
    = std::variant<Moved, Resized, CloseRequested, Destroyed, FocusChanged, ScaleChanged, ThemeChanged>;

// Runs on the UI thread. It must not wait for application locks: it decides
// from the event alone, cancels a close, or queues a job.
using WindowListener = std::function<void(WindowEvent& event)>;

// Answers whether the web view may go to a URL; every navigation, the first
// page load excepted, passes through it. Absent: only the application's origin.
using NavigationFilter = std::function<bool(std::string_view url)>;

// Answers whether a download may start. Absent: every download is refused.
using DownloadFilter = std::function<bool(std::string_view url)>;

struct WindowOptions {
    std::string label;
    std::string
        page; // path of the embedded page, with query and fragment: "mascot-demo.html?colour=blue#play"
    std::string title;
    LogicalSize inner_size { 800, 600 };
    std::optional<LogicalSize> min_inner_size;
    bool resizable { true };
    bool minimizable { true };
    bool maximizable { true };
    bool closable { true };
    bool visible { true };
    bool transparent { false }; // the window and its web view
    bool decorations { true };
    bool always_on_top { false };
    bool always_on_bottom { false };
    bool focused { true }; // take the focus when created
    bool focusable { true };
    bool skip_taskbar { false };
    bool shadow { true };
    bool content_protected { false };
    std::optional<Rgba> background_colour; // the window and its web view
    std::optional<Theme> theme; // absent: follow the system
    std::string init_script; // runs at document start, main frame only
    NavigationFilter navigation;
    DownloadFilter download;
    WindowListener on_event;
};

// Commands. Each is carried out on the UI thread without the caller waiting.
namespace cmd {
struct Show { };
struct Hide { };
struct Focus { };
struct Unminimize { };
struct Close { }; // as if the user closed it: the listener may cancel
struct Destroy { }; // closes without asking the listener
struct SetPosition {
    PhysicalPosition position; // outer position
};
struct SetSize {
    PhysicalSize size; // inner size
};
struct SetMinSize {
    std::optional<PhysicalSize> size; // inner size; absent removes the limit
};
struct SetAlwaysOnTop {
    bool on { false };
};
struct SetSkipTaskbar {
    bool skip { false };
};
struct SetResizable {
    bool on { false };
};
struct SetIgnoreCursorEvents {
    bool ignore { false }; // true: clicks pass through to the windows below
};
struct SetContentProtected {
    bool on { false };
};
struct SetTheme {
    std::optional<Theme> theme; // absent: follow the system
};
struct SetBackgroundColour {
    std::optional<Rgba> colour;
};
struct SetWebviewBackgroundColour {
    std::optional<Rgba> colour;
};
struct EvalScript {
    std::string script;
};
// An event with a JSON payload for this window's page only.
struct Emit {
    std::string event;
    nlohmann::json payload;
};
// Pops the menu up at the cursor over this window.
struct PopupMenu {
    Menu menu;
};
} // namespace cmd

using WindowCommand = std::variant<cmd::Show, cmd::Hide, cmd::Focus, cmd::Unminimize, cmd::Close,
    cmd::Destroy, cmd::SetPosition, cmd::SetSize, cmd::SetMinSize, cmd::SetAlwaysOnTop, cmd::SetSkipTaskbar,
    cmd::SetResizable, cmd::SetIgnoreCursorEvents, cmd::SetContentProtected, cmd::SetTheme,
    cmd::SetBackgroundColour, cmd::SetWebviewBackgroundColour, cmd::EvalScript, cmd::Emit, cmd::PopupMenu>;

// Questions, and the type each answer has.
enum class WindowQuestion {
    is_visible, // bool
    is_focused, // bool
    is_minimized, // bool
    outer_position, // PhysicalPosition
    inner_position, // PhysicalPosition: the client area's top-left on the screen
    outer_size, // PhysicalSize
    inner_size, // PhysicalSize
    scale_factor, // double
    url, // std::string: the page the web view shows now
    theme, // Theme: the theme the window has now
};

using WindowAnswer = std::variant<bool, PhysicalPosition, PhysicalSize, double, std::string, Theme>;

// "is-visible", "outer-position", ...; the names the headless protocol uses.
std::string_view question_name(WindowQuestion question);
std::optional<WindowQuestion> question_from_name(std::string_view name);

// A handle to one window by its label; cheap to copy. It stays valid while the
// application lives; once the window is gone its calls fail.
class Window {
public:
    Window(AppCore* core, std::string label);

    std::string const& label() const { return m_label; }

    [[nodiscard]] std::expected<void, std::string> command(WindowCommand command) const;
    [[nodiscard]] std::expected<void, std::string> show() const { return command(cmd::Show {}); }
    [[nodiscard]] std::expected<void, std::string> hide() const { return command(cmd::Hide {}); }
    [[nodiscard]] std::expected<void, std::string> set_focus() const { return command(cmd::Focus {}); }
    [[nodiscard]] std::expected<void, std::string> unminimize() const { return command(cmd::Unminimize {}); }
    [[nodiscard]] std::expected<void, std::string> close() const { return command(cmd::Close {}); }
    [[nodiscard]] std::expected<void, std::string> destroy() const { return command(cmd::Destroy {}); }
    [[nodiscard]] std::expected<void, std::string> set_position(PhysicalPosition p) const
    {
        return command(cmd::SetPosition { p });
    }
    [[nodiscard]] std::expected<void, std::string> set_size(PhysicalSize s) const
    {
        return command(cmd::SetSize { s });
    }
    [[nodiscard]] std::expected<void, std::string> set_min_size(std::optional<PhysicalSize> s) const
    {
        return command(cmd::SetMinSize { s });
    }
    [[nodiscard]] std::expected<void, std::string> set_always_on_top(bool on) const
    {
        return command(cmd::SetAlwaysOnTop { on });
    }
    [[nodiscard]] std::expected<void, std::string> set_skip_taskbar(bool skip) const
    {
        return command(cmd::SetSkipTaskbar { skip });
    }
    [[nodiscard]] std::expected<void, std::string> set_resizable(bool on) const
    {
        return command(cmd::SetResizable { on });
    }
    [[nodiscard]] std::expected<void, std::string> set_ignore_cursor_events(bool ignore) const
    {
        return command(cmd::SetIgnoreCursorEvents { ignore });
    }
    [[nodiscard]] std::expected<void, std::string> set_content_protected(bool on) const
    {
        return command(cmd::SetContentProtected { on });
    }
    [[nodiscard]] std::expected<void, std::string> set_theme(std::optional<Theme> theme) const
    {
        return command(cmd::SetTheme { theme });
    }
    [[nodiscard]] std::expected<void, std::string> set_background_colour(std::optional<Rgba> c) const
    {
        return command(cmd::SetBackgroundColour { c });
    }
    [[nodiscard]] std::expected<void, std::string> set_webview_background_colour(std::optional<Rgba> c) const
    {
        return command(cmd::SetWebviewBackgroundColour { c });
    }
    [[nodiscard]] std::expected<void, std::string> eval(std::string script) const
    {
        return command(cmd::EvalScript { std::move(script) });
    }
    [[nodiscard]] std::expected<void, std::string> emit(std::string event, nlohmann::json payload) const
    {
        return command(cmd::Emit { std::move(event), std::move(payload) });
    }
    [[nodiscard]] std::expected<void, std::string> popup_menu(Menu menu) const
    {
        return command(cmd::PopupMenu { std::move(menu) });
    }

    [[nodiscard]] std::expected<WindowAnswer, std::string> ask(WindowQuestion question) const;
    [[nodiscard]] std::expected<bool, std::string> is_visible() const;
    [[nodiscard]] std::expected<bool, std::string> is_focused() const;
    [[nodiscard]] std::expected<bool, std::string> is_minimized() const;
    [[nodiscard]] std::expected<PhysicalPosition, std::string> outer_position() const;
    [[nodiscard]] std::expected<PhysicalPosition, std::string> inner_position() const;
    [[nodiscard]] std::expected<PhysicalSize, std::string> outer_size() const;
    [[nodiscard]] std::expected<PhysicalSize, std::string> inner_size() const;
    [[nodiscard]] std::expected<double, std::string> scale_factor() const;
    [[nodiscard]] std::expected<std::string, std::string> url() const;
    [[nodiscard]] std::expected<Theme, std::string> theme() const;

    // Replaces the window's event listener.
    void on_event(WindowListener listener) const;

private:
    AppCore* m_core;
    std::string m_label;
};

} // namespace zelvo::shell
