#pragma once

// Speaking a line aloud. The system feature owns the speech process and sits
// above the bird, which starts and stops lines; it registers its calls here
// when it installs. Until then a line is only shown, never spoken. Both are
// called with the `Shared` lock held: they decide and start no child.

#include "shell/app.hpp"

#include <functional>
#include <string>

namespace zelvo {

struct SpeechCalls {
    // Stops the line being spoken, then speaks `title`.
    std::function<void(shell::App const& app, std::string const& title)> start;
    // Stops the line being spoken, if any.
    std::function<void(shell::App const& app)> stop;
};

// Once, by the feature that speaks.
void register_speech(shell::App const& app, SpeechCalls calls);

void start_speech(shell::App const& app, std::string const& title);
void stop_speech(shell::App const& app);

} // namespace zelvo
