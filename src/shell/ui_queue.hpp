#pragma once

// The way into the UI thread. Any thread may post work for it; a question
// waits for its answer, and runs inline when the asker is the UI thread
// itself, so the UI thread never waits for itself.

#include "os/lock_rules.hpp"

#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace zelvo::shell {

using UiTask = std::move_only_function<void()>;

inline constexpr char const* ui_stopped_text = "The window system has stopped";

class UiQueue {
public:
    // `wake` is called after every post, from the posting thread; it must get
    // the UI thread to call drain() soon.
    void set_wake(std::function<void()> wake);
    void bind_thread(std::thread::id id);
    bool on_ui_thread() const;

    // False, and the task dropped, once the queue is closed.
    bool post(UiTask task);

    template<typename T>
    [[nodiscard]] std::expected<T, std::string> ask(
        std::move_only_function<std::expected<T, std::string>()> question)
    {
        if (on_ui_thread())
            return guarded(question);
        if (small_locks_held() > 0)
            lock_rule_broken("a thread waited for the UI thread while holding a small lock");
        std::promise<std::expected<T, std::string>> promise;
        auto answer = promise.get_future();
        bool posted = post([question = std::move(question), promise = std::move(promise)]() mutable {
            promise.set_value(guarded(question));
        });
        if (!posted)
            return std::unexpected(std::string(ui_stopped_text));
        try {
            return answer.get();
        } catch (std::future_error const&) {
            // The queue was closed with the question still in it.
            return std::unexpected(std::string(ui_stopped_text));
        }
    }

    // UI thread only: runs everything posted so far, and what those post.
    void drain();
    // Drops what waits (its askers get an error) and refuses later posts.
    void close();

private:
    template<typename T>
    [[nodiscard]] static std::expected<T, std::string> guarded(
        std::move_only_function<std::expected<T, std::string>()>& question)
    {
        try {
            return question();
        } catch (std::exception const& error) {
            report_failure(error.what());
            return std::unexpected(std::string(error.what()));
        } catch (...) {
            report_failure("unknown exception");
            return std::unexpected(std::string("unknown exception"));
        }
    }
    static void report_failure(char const* what);

    mutable std::mutex m_mutex;
    std::deque<UiTask> m_tasks;
    std::function<void()> m_wake;
    std::thread::id m_thread;
    bool m_closed { false };
};

} // namespace zelvo::shell
