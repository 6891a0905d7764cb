#include "os/speech.hpp"

#include "os/child_process.hpp"
#include "os/child_streams.hpp"
#include "os/lock_rules.hpp"
#include "os/log.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zelvo {

namespace {

struct Speaker {
    uint64_t turn { 0 };
    Child child;
};

// The speaker that speaks now, and those cut off, killed but not yet reaped:
// each utterance's reading thread reaps its own, since a claim may come under
// the `Shared` lock, which waits for no child. `turn` is the latest line asked
// for (or stop): a speaker started for an older turn stays quiet.
struct SpeechSlot {
    SmallMutex mutex;
    std::condition_variable_any readers_ended;
    uint64_t turn { 0 };
    std::optional<Speaker> speaking;
    std::vector<Speaker> stopped;
    int readers { 0 };
};

SpeechSlot& speech_slot()
{
    // Never destroyed: a reading thread may still look at it while the process exits.
    static auto* slot = new SpeechSlot;
    return *slot;
}

void report(std::exception const& error)
{
    diagnostic("Zelvo: speech failed: {}", error.what());
}

// The speaker of `turn`, out of the slot; `own_end` says whether it was still
// the one speaking, so its end is its own and not a stop.
std::optional<Child> take_speaker(uint64_t turn, bool& own_end)
{
    auto& slot = speech_slot();
    std::lock_guard lock(slot.mutex);
    own_end = slot.speaking && slot.speaking->turn == turn;
    if (own_end)
        return std::move(std::exchange(slot.speaking, std::nullopt)->child);
    auto found = std::ranges::find(slot.stopped, turn, &Speaker::turn);
    if (found == slot.stopped.end())
        return std::nullopt;
    Child child = std::move(found->child);
    slot.stopped.erase(found);
    return child;
}

void reader_ended()
{
    auto& slot = speech_slot();
    std::lock_guard lock(slot.mutex);
    --slot.readers;
    slot.readers_ended.notify_all();
}

void read_utterance(
    UniqueFd input, std::string text, UniqueFd output, uint64_t turn, SpeechStateHandler const& on_state)
{
    bool started = false;
    bool partial = false;
    auto tell = [&](bool speaking) {
        try {
            if (on_state)
                on_state(speaking);
        } catch (std::exception const& error) {
            report(error);
        }
    };
    pump_child_streams(
        std::move(input), text, std::move(output), UniqueFd(), -1,
        [&](std::string_view bytes) {
            if (started)
                return;
            if (bytes.find('\n') != std::string_view::npos) {
                started = true;
                tell(true);
            } else {
                partial = true;
            }
        },
        nullptr);
    // A last line without its line end is a line too.
    if (!started && partial) {
        started = true;
        tell(true);
    }

    bool own_end = false;
    auto child = take_speaker(turn, own_end);
    if (!child)
        return;
    // Its output has ended, so it is ending; reaped outside the lock, which a new line may want.
    child->wait();
    if (own_end && started)
        tell(false);
}

} // namespace

std::optional<SpeechCommand> espeak_command()
{
    auto stdbuf = find_program("stdbuf");
    auto espeak = find_program("espeak-ng");
    if (!stdbuf || !espeak)
        return std::nullopt;
    return SpeechCommand { *stdbuf, { "-oL", espeak->string(), "-b", "1", "-x", "--stdin" } };
}

SpeechTurn claim_speech_turn()
{
    auto& slot = speech_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.speaking) {
        slot.speaking->child.kill(); // its reading thread reaps it
        slot.stopped.push_back(std::move(*std::exchange(slot.speaking, std::nullopt)));
    }
    return SpeechTurn { ++slot.turn };
}

void start_speech(SpeechCommand const& command, std::string text, SpeechStateHandler on_state)
{
    start_speech(claim_speech_turn(), command, std::move(text), std::move(on_state));
}

void start_speech(
    SpeechTurn turn, SpeechCommand const& command, std::string text, SpeechStateHandler on_state)
{
    auto& slot = speech_slot();
    auto current = [&] {
        std::lock_guard lock(slot.mutex);
        return slot.turn == turn.number;
    };
    if (!current())
        return;
    ChildSpec spec;
    spec.program = command.program;
    spec.args = command.args;
    spec.input = std::string(); // a pipe, which the reading thread fills
    spec.capture_stdout = true;
    auto spawned = spawn_child(spec);
    if (!spawned)
        return;
    {
        std::lock_guard lock(slot.mutex);
        // Overtaken while it started: dropped, so killed and reaped, before it reads a word.
        if (slot.turn != turn.number)
            return;
        slot.speaking = Speaker { turn.number, std::move(spawned->child) };
        ++slot.readers;
    }

    try {
        std::thread([input = std::move(spawned->input), output = std::move(spawned->output),
                        text = std::move(text), turn, on_state = std::move(on_state)]() mutable {
            try {
                read_utterance(std::move(input), std::move(text), std::move(output), turn.number, on_state);
            } catch (std::exception const& error) {
                report(error);
            }
            reader_ended();
        }).detach();
    } catch (std::system_error const& error) {
        report(error);
        bool own_end = false;
        (void)take_speaker(turn.number, own_end); // killed and reaped as it goes
        reader_ended();
    }
}

void stop_speech()
{
    // A stop is a turn too, so that a line claimed before it never starts after it.
    (void)claim_speech_turn();
}

void stop_speech_and_wait()
{
    stop_speech();
    auto& slot = speech_slot();
    std::unique_lock lock(slot.mutex);
    slot.readers_ended.wait(lock, [&] { return slot.readers == 0; });
}

} // namespace zelvo
