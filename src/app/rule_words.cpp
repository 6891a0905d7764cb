#include "app/rule_words.hpp"

#include <memory>
#include <mutex>

namespace zelvo {

namespace {

struct ReaderRegistry {
    std::mutex mutex;
    RuleReaders readers;
};

ReaderRegistry& registry(shell::App const& app)
{
    if (auto* registered = app.try_state<ReaderRegistry>())
        return *registered;
    (void)app.manage(std::make_shared<ReaderRegistry>()); // a racing first call keeps one of the two
    return app.state<ReaderRegistry>();
}

} // namespace

void register_rule_readers(shell::App const& app, RuleReaders readers)
{
    auto& readers_of = registry(app);
    std::lock_guard lock(readers_of.mutex);
    readers_of.readers = std::move(readers);
}

RuleReaders rule_readers(shell::App const& app)
{
    auto& readers_of = registry(app);
    std::lock_guard lock(readers_of.mutex);
    return readers_of.readers;
}

} // namespace zelvo
