/*
 * Builds a headless shell::Application for a test. The handlers for page calls, menu events,
 * shortcuts and a second start go to the builder first; the shared state and the registries are
 * then added to the built application through app(). That handle needs `application` to be set, so
 * it can be used only after a successful build.
 */
#pragma once

// A headless application with the app layer's registries and a shared state
// (empty unless given), as the setup step leaves them before the features
// install.

#include "app/delayed_jobs.hpp"
#include "app/desktop_events.hpp"
#include "app/page_channels.hpp"
#include "app/service_threads.hpp"
#include "app/shared.hpp"
#include "shell/headless/headless_script.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace zelvo::testing {

struct AppFixture {
    std::shared_ptr<shell::HeadlessBackend> backend { std::make_shared<shell::HeadlessBackend>() };
    // Refers to the backend, which therefore has to be declared, and so constructed, before it.
    shell::HeadlessScript script { *backend };
    std::unique_ptr<shell::Application> application;

    explicit AppFixture(Shared shared = Shared {})
    {
        shell::AppBuilder builder;
        builder.services(backend->services());
        builder.on_page_call(route_page_call);
        builder.on_menu_event(on_menu_event);
        builder.on_shortcut(on_global_shortcut);
        builder.on_second_start(on_second_instance);
        auto built = builder.build(backend);
        if (!built) {
            // Marks the test as failed without ending it; `application` stays null.
            ADD_FAILURE() << built.error();
            return;
        }
        application = std::move(*built);
        (void)app().manage(std::make_shared<SharedCell>(std::move(shared)));
        install_service_threads(app());
        install_page_channels(app());
        install_desktop_events(app());
        install_delayed_jobs(app());
        // Comes last, once the state and the registries are in place.
        release_service_threads(app());
    }
    shell::App app() const { return application->handle(); }
};

} // namespace zelvo::testing
