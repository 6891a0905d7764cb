/*
 * Keeps the speech calls in a slot named by a tag type and forwards to them; a forwarder fetches
 * the calls anew each time and does nothing while its own is empty.
 */
#include "app/speech_calls.hpp"

#include "app/registered.hpp"

namespace zelvo {

namespace {

struct SpeechSlot;

} // namespace

void register_speech(shell::App const& app, SpeechCalls calls)
{
    set_registered<SpeechSlot>(app, std::move(calls));
}

void start_speech(shell::App const& app, std::string const& title)
{
    if (auto calls = registered<SpeechSlot, SpeechCalls>(app); calls.start)
        calls.start(app, title);
}

void stop_speech(shell::App const& app)
{
    if (auto calls = registered<SpeechSlot, SpeechCalls>(app); calls.stop)
        calls.stop(app);
}

} // namespace zelvo
