#include "os/speech.hpp"

#include "os/child_process.hpp"
#include "os/child_streams.hpp"
#include "os/log.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace zelvo {

namespace {

// The speaker that speaks now, with its generation: a reader whose child was
// stopped or replaced finds another generation (or none) and stays quiet.
struct SpeechSlot {
    std::mutex mutex;
    std::condition_variable readers_ended;
    uint64_t generation { 0 };
    std::optional<Child> child;
    int readers { 0 };
};

SpeechSlot& speech_slot()
{
    // Never destroyed: a reading thread may still look at it while the process exits.
    static auto* slot = new SpeechSlot;
    return *slot;
}

std::atomic<uint64_t> speech_generation { 0 };

void report(std::exception const& error)
{
    diagnostic("Zelvo: speech failed: {}", error.what());
}

void reader_ended()
{
    auto& slot = speech_slot();
    std::lock_guard lock(slot.mutex);
    --slot.readers;
    slot.readers_ended.notify_all();
}

void read_utterance(UniqueFd input, std::string text, UniqueFd output, uint64_t generation,
    SpeechStateHandler const& on_state)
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

    std::optional<Child> child;
    {
        auto& slot = speech_slot();
        std::lock_guard lock(slot.mutex);
        if (slot.child && slot.generation == generation)
            child = std::exchange(slot.child, std::nullopt);
    }
    if (!child)
        return;
    // Its output has ended, so it is ending; reaped outside the lock, which a new line may want.
    child->wait();
    if (started)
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

void start_speech(SpeechCommand const& command, std::string text, SpeechStateHandler on_state)
{
    stop_speech();
    ChildSpec spec;
    spec.program = command.program;
    spec.args = command.args;
    spec.input = std::string(); // a pipe, which the reading thread fills
    spec.capture_stdout = true;
    auto spawned = spawn_child(spec);
    if (!spawned)
        return;
    uint64_t generation = ++speech_generation;

    auto& slot = speech_slot();
    std::optional<Child> replaced;
    {
        std::lock_guard lock(slot.mutex);
        replaced = std::exchange(slot.child, std::move(spawned->child));
        slot.generation = generation;
        ++slot.readers;
    }
    // A line started by another thread meanwhile is cut off too.
    replaced.reset();

    try {
        std::thread([input = std::move(spawned->input), output = std::move(spawned->output),
                        text = std::move(text), generation, on_state = std::move(on_state)]() mutable {
            try {
                read_utterance(std::move(input), std::move(text), std::move(output), generation, on_state);
            } catch (std::exception const& error) {
                report(error);
            }
            reader_ended();
        }).detach();
    } catch (std::system_error const& error) {
        report(error);
        reader_ended();
        stop_speech();
    }
}

void stop_speech()
{
    std::optional<Child> child;
    {
        auto& slot = speech_slot();
        std::lock_guard lock(slot.mutex);
        child = std::exchange(slot.child, std::nullopt);
    }
    // Killed and reaped as it goes.
}

void stop_speech_and_wait()
{
    stop_speech();
    auto& slot = speech_slot();
    std::unique_lock lock(slot.mutex);
    slot.readers_ended.wait(lock, [&] { return slot.readers == 0; });
}

} // namespace zelvo
