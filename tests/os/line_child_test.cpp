/*
 * Runs small shell scripts as children and checks that their output arrives line by line.
 * run_child_lines delivers the lines before it returns, while start_line_child hands back an owner
 * and calls the handlers from a reader thread. The tests of that second form mostly share a Seen
 * with the handlers and wait on its condition variable. They then check that killing, stopping or
 * dropping the owner ends both the child and the reader.
 */
#include "os/line_child.hpp"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

ChildSpec script(std::string text)
{
    ChildSpec spec;
    spec.program = "/bin/sh";
    spec.args = { "-c", std::move(text) };
    return spec;
}

// What a reader thread saw, shared with it so that it outlives the test's own frame.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    bool ended = false;

    // The predicate runs with the mutex held, so it must read the fields directly and not lock
    // again. The result is the predicate's last answer, false if it still fails after 60 seconds.
    template<typename Predicate> bool wait(Predicate predicate)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return predicate(*this); });
    }
};

TEST(RunChildLines, DeliversEveryLineWithoutItsLineEnd)
{
    std::vector<std::string> lines;
    // Four line shapes in one output: one ending in \r\n, an empty one, one ending in \n, and a
    // last one with no line end that must still be delivered. Exit code 2 is a result, not an
    // error of the call.
    auto exit = run_child_lines(script("printf 'fullscreen 0 0 1920 1080\\r\\n\\nnone\\nlast'; exit 2"),
        [&](std::string_view line) { lines.emplace_back(line); });

    ASSERT_TRUE(exit) << exit.error();
    EXPECT_EQ(exit->code, 2);
    EXPECT_EQ(lines, (std::vector<std::string> { "fullscreen 0 0 1920 1080", "", "none", "last" }));
}

TEST(RunChildLines, WritesTheInputFirst)
{
    // cat ends only at end of input, so "ready" appears only if the input is closed after it has
    // been written.
    auto spec = script("cat; echo ready");
    spec.input = "a title\n";
    std::vector<std::string> lines;
    auto exit = run_child_lines(spec, [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_TRUE(exit) << exit.error();
    EXPECT_EQ(lines, (std::vector<std::string> { "a title", "ready" }));
}

TEST(StartLineChild, ReadsOnItsOwnThreadUntilTheChildIsKilled)
{
    auto seen = std::make_shared<Seen>();
    // exec puts sleep in the shell's own process, so the kill below hits the sleeper itself. If
    // the kill did nothing, sleep would end after 30 seconds, within the 60 second wait, and the
    // signal check would catch it.
    auto spec = script("echo ready; exec sleep 30");
    auto child = start_line_child(
        spec,
        [seen](std::string_view line) {
            std::lock_guard lock(seen->mutex);
            seen->lines.emplace_back(line);
            seen->changed.notify_all();
        },
        [seen] {
            std::lock_guard lock(seen->mutex);
            seen->ended = true;
            seen->changed.notify_all();
        });
    ASSERT_TRUE(child) << child.error();

    ASSERT_TRUE(seen->wait([](Seen& s) { return !s.lines.empty(); }));
    EXPECT_EQ(seen->lines.front(), "ready");
    EXPECT_FALSE(child->try_wait()) << "still speaking";

    child->kill();
    ASSERT_TRUE(seen->wait([](Seen& s) { return s.ended; }));
    EXPECT_EQ(child->wait().signal, SIGKILL);
}

TEST(StartLineChild, EndsByItselfWhenTheChildDoes)
{
    auto seen = std::make_shared<Seen>();
    auto spec = script("read title; echo \"saying $title\"");
    // There is no line end, so read meets the end of input. It still fills in the variable, and
    // the semicolon lets echo run although read reports failure.
    spec.input = "hello";
    auto child = start_line_child(
        spec,
        [seen](std::string_view line) {
            std::lock_guard lock(seen->mutex);
            seen->lines.emplace_back(line);
        },
        [seen] {
            std::lock_guard lock(seen->mutex);
            seen->ended = true;
            seen->changed.notify_all();
        });
    ASSERT_TRUE(child) << child.error();

    // Waiting for the end alone is enough, as every line must have been delivered before the end
    // handler is called.
    ASSERT_TRUE(seen->wait([](Seen& s) { return s.ended; }));
    EXPECT_EQ(child->wait().code, 0);
    EXPECT_EQ(seen->lines, (std::vector<std::string> { "saying hello" }));
}

TEST(StartLineChild, ItsOwnerEndsTheChildAndJoinsTheReaderAlsoWhenAHelperHoldsTheOutput)
{
    auto seen = std::make_shared<Seen>();
    // The helper leaves the child's process group and keeps the output open after the child goes.
    auto spec = script("setsid sleep 15 & echo ready; exec sleep 30");
    // Declared outside the block because the end handler writes to it by reference, so it has to
    // outlive the child's owner.
    std::thread::id reader;
    {
        auto child = start_line_child(
            spec,
            [seen](std::string_view line) {
                std::lock_guard lock(seen->mutex);
                seen->lines.emplace_back(line);
                seen->changed.notify_all();
            },
            [seen, &reader] {
                std::lock_guard lock(seen->mutex);
                seen->ended = true;
                // No notification is needed, since the test relies on stop() returning only after
                // this handler has run.
                reader = std::this_thread::get_id();
            });
        ASSERT_TRUE(child) << child.error();
        ASSERT_TRUE(seen->wait([](Seen& s) { return !s.lines.empty(); }));
        auto const started = std::chrono::steady_clock::now();
        EXPECT_EQ(child->stop().signal, SIGKILL);
        // The limit lies below the helper's 15 seconds: a reader that waited for the output to
        // close would take longer than 10.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the helper's sleep held it up";
        // Declared after child, so the lock is released before the owner is destroyed at the end
        // of the block.
        std::lock_guard lock(seen->mutex);
        EXPECT_TRUE(seen->ended) << "the reader was joined";
    }
    EXPECT_NE(reader, std::thread::id());
}

TEST(StartLineChild, DroppingTheOwnerWhileTheChildSpeaksLeavesNothingRunning)
{
    // The handlers hold references to these locals, so the reader must be finished when the
    // owner's scope ends. They are atomic because the reader thread changes them while the test
    // reads.
    std::atomic<int> lines { 0 };
    std::atomic<bool> ended { false };
    pid_t pid = 0;
    {
        auto child = start_line_child(
            script("while :; do echo tick; done"), [&](std::string_view) { ++lines; }, [&] { ended = true; });
        ASSERT_TRUE(child) << child.error();
        pid = child->pid();
        auto const limit = std::chrono::steady_clock::now() + 60s;
        while (lines.load() < 10 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        ASSERT_GE(lines.load(), 10);
    }
    EXPECT_TRUE(ended.load());
    // Signal 0 only probes. It still succeeds for a zombie, so a failure shows that the child was
    // waited for as well as killed.
    EXPECT_NE(::kill(pid, 0), 0) << "the child is reaped";
}

TEST(StartLineChild, AProgramThatCannotStartIsAnError)
{
    ChildSpec spec;
    spec.program = "/nonexistent/fullscreen-watch";
    // Null handlers do here, because the start fails before there is any line to deliver.
    auto child = start_line_child(spec, nullptr, nullptr);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), "cannot run /nonexistent/fullscreen-watch: No such file or directory");
}

} // namespace
