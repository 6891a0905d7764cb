/*
 * Checks how questions and commands reach the thread that owns the windows. A question asked on
 * that thread is answered on the spot; one from another thread waits for its answer, even while
 * the asker holds a lock. Once the queue is closed a question fails at once, and a task that
 * throws turns into an error. Tests that could hang wait on a future with a time limit, so a
 * deadlock shows up as a failure.
 */
#include "os/log.hpp"
#include "shell/shell_support.hpp"

#include <future>
#include <gtest/gtest.h>
#include <mutex>

namespace zelvo::shell {
namespace {

using namespace std::chrono_literals;

// The Shared lock of the program, as the window questions meet it.
std::mutex shared_lock;

TEST(UiDispatch, AQuestionFromTheUiThreadRunsInlineUnderALock)
{
    testing::HeadlessApp headless;
    App app = headless.app();
    ASSERT_TRUE(app.create_window(testing::window_options("avatar", "avatar.html")));

    std::promise<std::expected<PhysicalSize, std::string>> answer;
    auto future = answer.get_future();
    app.post_ui([&] {
        std::lock_guard lock(shared_lock);
        EXPECT_TRUE(app.on_ui_thread());
        // Asked on the UI thread itself: were the question queued, this task would wait for an
        // answer that could not run until the task had ended.
        answer.set_value(app.window("avatar")->inner_size());
    });
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready) << "the UI thread waited for itself";
    auto size = future.get();
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (PhysicalSize { 200, 170 }));
}

TEST(UiDispatch, AJobHoldingTheLockGetsItsAnswerFromTheUiThread)
{
    testing::HeadlessApp headless;
    App app = headless.app();
    ASSERT_TRUE(app.create_window(testing::window_options("panel", "panel.html")));

    std::promise<std::expected<bool, std::string>> answer;
    app.spawn_blocking([&] {
        std::lock_guard lock(shared_lock);
        EXPECT_FALSE(app.on_ui_thread());
        // The UI thread has to answer while this job still holds shared_lock, so answering must
        // not need that lock.
        answer.set_value(app.window("panel")->is_visible());
    });
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    auto visible = future.get();
    ASSERT_TRUE(visible);
    // window_options makes its windows hidden, so the right answer is false.
    EXPECT_FALSE(*visible);
}

TEST(UiDispatch, ACommandFromAnotherThreadIsCarriedOutInOrderBeforeALaterQuestion)
{
    testing::HeadlessApp headless;
    App app = headless.app();
    auto window = app.create_window(testing::window_options("panel", "panel.html"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->set_position({ -40, 500 }));
    ASSERT_TRUE(window->show());
    // The position and visibility are read back without any wait, so both commands must have taken
    // effect before these questions are answered.
    EXPECT_EQ(window->outer_position(), (PhysicalPosition { -40, 500 }));
    EXPECT_EQ(window->is_visible(), true);
}

TEST(UiDispatch, AQuestionAfterTheUiStoppedFailsInsteadOfWaiting)
{
    UiQueue queue;
    queue.close();
    // No thread serves this queue, so an ask that waited for its turn would hang the test.
    auto answer = queue.ask<int>([]() -> std::expected<int, std::string> { return 1; });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), ui_stopped_text);
}

TEST(UiDispatch, AnExceptionOnTheUiThreadBecomesTheAnswersError)
{
    testing::HeadlessApp headless;
    std::vector<std::string> lines;
    set_diagnostic_sink([&](std::string_view line) { lines.emplace_back(line); });
    auto answer = headless.app().ask_ui<int>(
        []() -> std::expected<int, std::string> { throw std::runtime_error("bad"); });
    // The sink writes to the local lines, so it has to be removed before they go out of scope.
    set_diagnostic_sink(nullptr);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "bad");
    EXPECT_EQ(lines, std::vector<std::string> { "Zelvo: a task on the window thread failed: bad" });
}

} // namespace
} // namespace zelvo::shell
