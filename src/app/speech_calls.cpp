#include "app/speech_calls.hpp"

#include <memory>
#include <mutex>

namespace zelvo {

namespace {

struct SpeechRegistry {
    std::mutex mutex;
    SpeechCalls calls;
};

SpeechRegistry& registry(shell::App const& app)
{
    if (auto* registered = app.try_state<SpeechRegistry>())
        return *registered;
    (void)app.manage(std::make_shared<SpeechRegistry>()); // a racing first call keeps one of the two
    return app.state<SpeechRegistry>();
}

SpeechCalls registered(shell::App const& app)
{
    auto& speech = registry(app);
    std::lock_guard lock(speech.mutex);
    return speech.calls;
}

} // namespace

void register_speech(shell::App const& app, SpeechCalls calls)
{
    auto& speech = registry(app);
    std::lock_guard lock(speech.mutex);
    speech.calls = std::move(calls);
}

void start_speech(shell::App const& app, std::string const& title)
{
    if (auto calls = registered(app); calls.start)
        calls.start(app, title);
}

void stop_speech(shell::App const& app)
{
    if (auto calls = registered(app); calls.stop)
        calls.stop(app);
}

} // namespace zelvo
