/*
 * Turns calls on a window handle into work for the UI thread. A command is checked and then queued
 * through the core; a question goes through the UI queue, and the typed getters unwrap its answer
 * to their own type. The handle holds only the core pointer and a label, so the window is looked
 * up anew by each call.
 */
#include "shell/window.hpp"

#include "shell/app_core.hpp"

#include <array>
#include <fmt/core.h>

namespace zelvo::shell {

namespace {

// Serves the lookup in both directions: a question without a row here gets an empty name and
// cannot be found by name.
constexpr std::array<std::pair<WindowQuestion, std::string_view>, 10> question_names { {
    { WindowQuestion::is_visible, "is-visible" },
    { WindowQuestion::is_focused, "is-focused" },
    { WindowQuestion::is_minimized, "is-minimized" },
    { WindowQuestion::outer_position, "outer-position" },
    { WindowQuestion::inner_position, "inner-position" },
    { WindowQuestion::outer_size, "outer-size" },
    { WindowQuestion::inner_size, "inner-size" },
    { WindowQuestion::scale_factor, "scale-factor" },
    { WindowQuestion::url, "url" },
    { WindowQuestion::theme, "theme" },
} };

std::string gone_text(std::string_view label)
{
    return fmt::format("There is no window labelled {}", label);
}

// T must be exactly the type the answer holds: a bool asked for as a double gives the error, not a
// conversion.
template<typename T> std::expected<T, std::string> answer_as(std::expected<WindowAnswer, std::string> answer)
{
    if (!answer)
        return std::unexpected(std::move(answer.error()));
    if (T* value = std::get_if<T>(&*answer))
        return std::move(*value);
    return std::unexpected(std::string("The window gave an answer of the wrong kind"));
}

} // namespace

std::string_view question_name(WindowQuestion question)
{
    for (auto const& [value, name] : question_names)
        if (value == question)
            return name;
    return "";
}

std::optional<WindowQuestion> question_from_name(std::string_view name)
{
    for (auto const& [value, text] : question_names)
        if (text == name)
            return value;
    return std::nullopt;
}

Window::Window(AppCore* core, std::string label)
    : m_core(core)
    , m_label(std::move(label))
{
}

std::expected<void, std::string> Window::command(WindowCommand command) const
{
    // Lets the caller learn at once that the window is gone. The check is repeated on the UI
    // thread because the window can go while the command waits.
    if (!m_core->has_window(m_label))
        return std::unexpected(gone_text(m_label));
    AppCore* core = m_core;
    // Captures the core pointer and the label by value, not `this`, since the handle may be
    // destroyed before the command runs.
    return core->run_on_ui(
        [core, label = m_label, command = std::move(command)]() -> std::expected<void, std::string> {
            if (!core->has_window(label))
                return std::unexpected(gone_text(label));
            return core->backend->window_command(label, command);
        });
}

std::expected<WindowAnswer, std::string> Window::ask(WindowQuestion question) const
{
    AppCore* core = m_core;
    // The caller waits for this one, so a single check on the UI thread is enough and its error
    // still reaches the caller.
    return core->ui.ask<WindowAnswer>(
        [core, label = m_label, question]() -> std::expected<WindowAnswer, std::string> {
            if (!core->has_window(label))
                return std::unexpected(gone_text(label));
            return core->backend->window_question(label, question);
        });
}

std::expected<bool, std::string> Window::is_visible() const
{
    return answer_as<bool>(ask(WindowQuestion::is_visible));
}
std::expected<bool, std::string> Window::is_focused() const
{
    return answer_as<bool>(ask(WindowQuestion::is_focused));
}
std::expected<bool, std::string> Window::is_minimized() const
{
    return answer_as<bool>(ask(WindowQuestion::is_minimized));
}
std::expected<PhysicalPosition, std::string> Window::outer_position() const
{
    return answer_as<PhysicalPosition>(ask(WindowQuestion::outer_position));
}
std::expected<PhysicalPosition, std::string> Window::inner_position() const
{
    return answer_as<PhysicalPosition>(ask(WindowQuestion::inner_position));
}
std::expected<PhysicalSize, std::string> Window::outer_size() const
{
    return answer_as<PhysicalSize>(ask(WindowQuestion::outer_size));
}
std::expected<PhysicalSize, std::string> Window::inner_size() const
{
    return answer_as<PhysicalSize>(ask(WindowQuestion::inner_size));
}
std::expected<double, std::string> Window::scale_factor() const
{
    return answer_as<double>(ask(WindowQuestion::scale_factor));
}
std::expected<std::string, std::string> Window::url() const
{
    return answer_as<std::string>(ask(WindowQuestion::url));
}
std::expected<Theme, std::string> Window::theme() const
{
    return answer_as<Theme>(ask(WindowQuestion::theme));
}

void Window::on_event(WindowListener listener) const
{
    std::lock_guard lock(m_core->mutex);
    // The core's mutex guards the window map. When the label has no entry, nothing is reported and
    // the new listener is dropped.
    if (auto found = m_core->windows.find(m_label); found != m_core->windows.end())
        found->second = std::move(listener);
}

} // namespace zelvo::shell
