#pragma once

// An application to ingest fetched items with: the headless shell and the
// shared state over a database file, without windows.

#include "../tests/support/temp_folder.hpp"
#include "app/source_item.hpp"
#include "shell/app.hpp"
#include "shell/headless/headless_backend.hpp"
#include "store/task.hpp"

#include <memory>
#include <vector>

namespace zelvo::bench {

inline constexpr int64_t ingest_now = 1'750'000'000'000;

struct Ingester {
    testing::TempFolder folder;
    std::shared_ptr<shell::HeadlessBackend> backend { std::make_shared<shell::HeadlessBackend>() };
    std::unique_ptr<shell::Application> application;

    // With these tasks saved as the working set.
    explicit Ingester(std::vector<Task> tasks);

    // Seconds of one ingest of `items`.
    double ingest_seconds(std::vector<SourceItem> items);
    // Seconds of one save of the working set, after a change to one task.
    double save_seconds();
    // The open tasks of `source`.
    std::size_t open_tasks(std::string_view source);
};

} // namespace zelvo::bench
