/*
 * Assembles the application: it generates the context on a separate thread, hands its assets and
 * the event handlers to the builder, and leaves the rest to the setup step that runs during the
 * build. The context is held by a shared pointer, which passes from the generating function
 * through the setup closure into the application state. Failures in generating the context end the
 * process, whereas setup errors return to the caller as text.
 */
#include "startup/program.hpp"

#include "app/desktop_events.hpp"
#include "app/page_channels.hpp"
#include "os/folders.hpp"
#include "os/log.hpp"
#include "startup/embedded_assets.hpp"
#include "startup/handlers.hpp"
#include "startup/run_events.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pthread.h>

namespace zelvo {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

// Carries the result from the context thread to its creator, which reads it after the join and so
// needs no lock.
struct ContextThread {
    std::optional<AppContext> context;
    bool failed { false };
};

void* run_context_thread(void* data)
{
    auto* thread = static_cast<ContextThread*>(data);
    // An exception leaving a thread's function would terminate the process, so it becomes a flag
    // that the creator reports.
    try {
        thread->context = build_context_thread();
    } catch (...) {
        thread->failed = true;
    }
    return nullptr;
}

// The pthread calls return their error code instead of setting errno, so the code is passed in.
[[noreturn]] void context_thread_refused(int error)
{
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::abort();
}

} // namespace

AppContext build_context_thread()
{
    return generate_context(asset_bundle(embedded_assets()));
}

std::shared_ptr<AppContext> generate_context_on_own_thread()
{
    // Lives on this stack while the other thread writes to it, so this function must not return
    // before the join.
    ContextThread thread;
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0)
        context_thread_refused(error);
    if (int error = pthread_attr_setstacksize(&attributes, context_stack_bytes); error != 0)
        context_thread_refused(error);
    pthread_t id;
    int error = pthread_create(&id, &attributes, run_context_thread, &thread);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        context_thread_refused(error);
    pthread_join(id, nullptr);
    if (thread.failed || !thread.context) {
        std::fputs("Zelvo: the generated context failed during its creation\n", stderr);
        std::fflush(stderr);
        // Ends the process without destructors or exit handlers and need not flush streams, hence
        // the explicit flush before it.
        std::_Exit(101);
    }
    return std::make_shared<AppContext>(std::move(*thread.context));
}

void configure_program(shell::AppBuilder& builder, SetupOptions const& options)
{
    // The setup closure keeps its own pointer to the context and a copy of the options, so it does
    // not depend on this call's locals or reference parameters.
    auto context = generate_context_on_own_thread();
    builder.assets(context->bundle.assets)
        .on_page_call(route_page_call)
        .on_menu_event(on_menu_event)
        .on_shortcut(on_global_shortcut)
        .on_second_start(on_second_instance)
        .on_run_event(on_run_event)
        .setup([context, options](shell::App const& app) {
            (void)app.manage(context); // the setup step runs once
            return setup_hook(app, options);
        });
}

std::expected<std::unique_ptr<shell::Application>, std::string> build_program(
    std::shared_ptr<shell::Backend> backend, shell::Services services)
{
    shell::AppBuilder builder;
    builder.services(std::move(services));
    configure_program(builder);
    return builder.build(std::move(backend));
}

std::expected<std::filesystem::path, std::string> program_data_dir()
{
    return data_folder_path();
}

} // namespace zelvo
