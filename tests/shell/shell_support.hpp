#pragma once

// A headless application for the shell's tests.

#include "shell/app.hpp"
#include "shell/headless/headless_script.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace zelvo::shell::testing {

struct HeadlessApp {
    std::shared_ptr<HeadlessBackend> backend { std::make_shared<HeadlessBackend>() };
    HeadlessScript script { *backend };
    std::unique_ptr<Application> application;

    explicit HeadlessApp(AppBuilder builder = {})
    {
        builder.services(backend->services());
        auto built = builder.build(backend);
        if (!built)
            ADD_FAILURE() << built.error();
        else
            application = std::move(*built);
    }
    App app() const { return application->handle(); }
};

// What the program lets its three windows call: each its own command, and
// listening for events.
AccessList three_window_access_list();

// A window shown on the application's origin, as the back end builds them.
WindowOptions window_options(std::string label, std::string page);

} // namespace zelvo::shell::testing
