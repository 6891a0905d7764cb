#pragma once

// Speaking a line aloud: one speaker process at a time, espeak-ng reading the
// text from its standard input. A new line cuts off the one before; the state
// handler hears when the voice starts and when it has ended by itself.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

struct SpeechCommand {
    std::filesystem::path program; // absolute
    std::vector<std::string> args;
};

// espeak-ng, reading UTF-8 from standard input and writing each clause's
// phonemes as a line as it speaks it, so the first line marks the voice's start.
// Its output goes through stdbuf, since espeak-ng would keep it in its buffer
// until it ends. None when either program is missing.
std::optional<SpeechCommand> espeak_command();

// true when the voice starts (the speaker's first line of output), false when
// the speaker has ended by itself after it started. Runs on the utterance's
// own reading thread.
using SpeechStateHandler = std::function<void(bool speaking)>;

// A place in the order of lines and stops. Claiming one stops the utterance
// before and starts nothing, so it is cheap enough to take where the line is
// decided (under the `Shared` lock); the speaker is started with it later, on
// a thread that holds no lock.
struct SpeechTurn {
    uint64_t number { 0 };
};
SpeechTurn claim_speech_turn();

// Starts the speaker with `text` on its standard input, unless a later turn
// or a stop came after `turn`: the last line asked for is the one heard. A
// speaker that cannot be started says nothing and reports nothing; a speaker
// stopped or replaced sends no end.
void start_speech(
    SpeechTurn turn, SpeechCommand const& command, std::string text, SpeechStateHandler on_state);
// The same with a turn of its own, claimed now.
void start_speech(SpeechCommand const& command, std::string text, SpeechStateHandler on_state);

// Ends the utterance being spoken, if any, without an end event. Callable from
// any thread, with or without the shared lock held.
void stop_speech();

// stop_speech, then waits until every utterance's reading thread has ended, so
// that no state handler runs after its owner has gone.
void stop_speech_and_wait();

} // namespace zelvo
