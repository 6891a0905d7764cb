#pragma once

// Events of the run loop, delivered on the UI thread to the application's run
// handler.

#include <optional>
#include <variant>

namespace zelvo::shell {

// Something asks the loop to end: with a code when the program itself quits,
// without one when the last window has closed. The handler may refuse it.
struct ExitRequested {
    std::optional<int> code;
    bool prevented { false };
    void prevent() { prevented = true; }
};

// The loop is about to end with this code; nothing can stop it now.
struct Exit {
    int code { 0 };
};

using RunEvent = std::variant<ExitRequested, Exit>;

} // namespace zelvo::shell
