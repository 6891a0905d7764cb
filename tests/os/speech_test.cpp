/*
 * Checks the speech functions with fake speakers, shell scripts that record what they were given,
 * and once with the real espeak-ng. start_speech feeds the text to a speaker and reports true when
 * it prints its first line and false when it ends by itself. Speech is one state for the whole
 * process: a newer line or a stop cuts off the current one, which then reports no end. Tests
 * collect the events in a Heard and call stop_speech_and_wait where they must be sure that no more
 * can come.
 */
#include "os/child_process.hpp"
#include "os/speech.hpp"
#include "support/temp_folder.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <thread>

namespace zelvo::testing {
namespace {

using namespace std::chrono_literals;

// The state events of one utterance, shared with its reading thread.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> events;

    // The handler keeps a bare pointer to this Heard, so the Heard has to outlive the last event.
    SpeechStateHandler handler()
    {
        return [this](bool speaking) {
            std::lock_guard lock(mutex);
            events.push_back(speaking);
            changed.notify_all();
        };
    }
    // Waits for at least this many events and gives up after 30 seconds. Tests compare the full
    // list afterwards, so a surplus event still shows.
    bool wait_for(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return events.size() >= count; });
    }
    std::vector<bool> seen()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

// A missing file reads as an empty text. The polling below relies on this and needs no separate
// check for existence.
std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool eventually(auto const& condition)
{
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last look, so a condition that came true during the final sleep still counts.
    return condition();
}

bool process_gone(pid_t pid)
{
    // Signal 0 only probes. ESRCH means there is no such process, while a killed child nobody has
    // waited for still exists, so this turns true only after reaping.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A speaker that notes its arguments, the text it was given and its process,
// says "ready", then speaks for as long as `speaking` says.
class FakeSpeaker : public ::testing::Test {
protected:
    void SetUp() override { stop_speech_and_wait(); }
    // Runs before the folder member is destroyed, so no speaker is left writing into a folder that
    // is being removed.
    void TearDown() override { stop_speech_and_wait(); }

    SpeechCommand speaker(std::string name, std::string const& speaking, bool says_ready = true)
    {
        auto script = folder / name;
        // The script writes its arguments, its process number and the text before it says "ready",
        // so after the first event all three files are complete. cat returns only at the end of
        // input, so the text must be closed for the script to get further. The stream closes with
        // this statement, which matters because Linux refuses to run a file that is still open for
        // writing.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "dir=\"$(dirname \"$0\")\"\n"
                              << "printf '%s\\n' \"$@\" > \"$dir/" << name << ".args\"\n"
                              << "echo $$ > \"$dir/" << name << ".pid\"\n"
                              << "cat > \"$dir/" << name << ".text\"\n"
                              << (says_ready ? "echo ready\n" : "") << speaking << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return { script, { "--stdin", "-v", "en" } };
    }

    std::optional<pid_t> pid_of(std::string const& name)
    {
        pid_t pid = 0;
        // The shell creates the file before echo fills it, so waiting for mere existence could
        // read an empty number.
        if (!eventually([&] { return !read_file(folder / (name + ".pid")).empty(); }))
            return std::nullopt;
        std::istringstream(read_file(folder / (name + ".pid"))) >> pid;
        return pid;
    }

    TempFolder folder;
};

TEST_F(FakeSpeaker, GetsItsArgumentsAndTheTextOnStandardInputAndReportsStartAndEnd)
{
    Heard heard;
    // The text has leading spaces, non-ASCII letters and a shell substitution, and must reach
    // standard input byte for byte.
    start_speech(
        speaker("speaker", "exit 0"), "  Send the report to Ana — ünïcode; $(rm -rf /)", heard.handler());
    ASSERT_TRUE(heard.wait_for(2));
    EXPECT_EQ(heard.seen(), (std::vector { true, false }));
    EXPECT_EQ(read_file(folder / "speaker.args"), "--stdin\n-v\nen\n");
    EXPECT_EQ(read_file(folder / "speaker.text"), "  Send the report to Ana — ünïcode; $(rm -rf /)");
}

TEST_F(FakeSpeaker, StopEndsTheSpeakerWithoutAnEndEvent)
{
    Heard heard;
    // exec keeps the shell's process number, so the recorded one is that of the sleeper.
    start_speech(speaker("long", "exec sleep 60"), "A long line", heard.handler());
    ASSERT_TRUE(heard.wait_for(1));
    auto pid = pid_of("long");
    ASSERT_TRUE(pid);
    stop_speech();
    // stop_speech does not promise that the speaker is gone on return, hence the polling.
    EXPECT_TRUE(eventually([&] { return process_gone(*pid); }));
    stop_speech_and_wait();
    EXPECT_EQ(heard.seen(), (std::vector { true }));
}

TEST_F(FakeSpeaker, ASecondLineCutsOffTheFirstAndOnlyItEnds)
{
    Heard first, second;
    start_speech(speaker("first", "exec sleep 60"), "First", first.handler());
    ASSERT_TRUE(first.wait_for(1));
    auto first_pid = pid_of("first");
    ASSERT_TRUE(first_pid);
    start_speech(speaker("second", "sleep 0.2"), "Second", second.handler());
    EXPECT_TRUE(eventually([&] { return process_gone(*first_pid); }));
    ASSERT_TRUE(second.wait_for(2));
    stop_speech_and_wait();
    EXPECT_EQ(first.seen(), (std::vector { true }));
    EXPECT_EQ(second.seen(), (std::vector { true, false }));
}

TEST_F(FakeSpeaker, ASpeakerThatPrintsNothingReportsNothing)
{
    Heard heard;
    start_speech(speaker("mute", "exit 3", false), "Unheard", heard.handler());
    // Shows that the speaker really ran and took its text, so the empty event list is not just the
    // result of stopping it too soon.
    ASSERT_TRUE(eventually([&] { return !read_file(folder / "mute.text").empty(); }));
    stop_speech_and_wait();
    EXPECT_TRUE(heard.seen().empty());
}

TEST_F(FakeSpeaker, ASpeakerThatCannotStartSaysNothing)
{
    Heard heard;
    start_speech({ folder / "missing", {} }, "Nobody", heard.handler());
    stop_speech_and_wait();
    EXPECT_TRUE(heard.seen().empty());
}

// A line keeps the place it was claimed in: one overtaken by a later line or a
// stop before its speaker could start is never heard, whenever it starts.
TEST_F(FakeSpeaker, ALineOvertakenBeforeItStartsIsNeverSpoken)
{
    Heard early, late;
    // The order of the claims decides, not the order of the starts: the later claim starts first
    // here, and the earlier one must then be dropped.
    auto early_turn = claim_speech_turn();
    auto late_turn = claim_speech_turn();
    start_speech(late_turn, speaker("late", "exit 0"), "Later line", late.handler());
    start_speech(early_turn, speaker("early", "exit 0"), "Earlier line", early.handler());
    ASSERT_TRUE(late.wait_for(2));

    Heard stopped;
    auto stopped_turn = claim_speech_turn();
    // A stop also overtakes a turn that was claimed but not yet started.
    stop_speech();
    start_speech(stopped_turn, speaker("stopped", "exit 0"), "Stopped line", stopped.handler());
    stop_speech_and_wait();

    EXPECT_EQ(late.seen(), (std::vector { true, false }));
    EXPECT_TRUE(early.seen().empty());
    EXPECT_TRUE(stopped.seen().empty());
    // No process number was written, so the speaker was never run at all, not merely silenced.
    EXPECT_FALSE(std::filesystem::exists(folder / "early.pid"));
    EXPECT_FALSE(std::filesystem::exists(folder / "stopped.pid"));
}

TEST(Espeak, TheRealSpeakerWritesTheLineToAFile)
{
    stop_speech_and_wait();
    auto command = espeak_command();
    ASSERT_TRUE(command) << "espeak-ng and stdbuf are installed by scripts/deps";
    TempFolder folder;
    // Makes espeak-ng write a sound file instead of playing, so the test needs no sound device.
    command->args.push_back("-w");
    command->args.push_back((folder / "line.wav").string());
    Heard heard;
    start_speech(*command, "Time to send the weekly report.", heard.handler());
    ASSERT_TRUE(heard.wait_for(2));
    stop_speech_and_wait();
    EXPECT_EQ(heard.seen(), (std::vector { true, false }));
    auto wave = read_file(folder / "line.wav");
    ASSERT_GT(wave.size(), 10'000u) << "a second of speech or more";
    // A WAVE file starts with "RIFF", then four bytes of size, then "WAVE" at offset 8.
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    EXPECT_EQ(wave.substr(8, 4), "WAVE");
}

} // namespace
} // namespace zelvo::testing
