/*
 * Runs an AiReader against a real store in a temporary folder, with shell scripts in place of the
 * Claude tool. The constructor sets the clock, opens the store, builds the runner and hooks up the
 * callbacks, which record what they are given in plain vectors. Delayed jobs are only collected in
 * timers, so nothing delayed happens until a test runs it. A test usually writes a tool with
 * judging_tool, drives the reader, then checks the vectors and the files the tool left behind.
 */
#pragma once

// An AI reader over a store of the test's own, with callbacks that do their
// work on it at once and note what they were handed, a clock the test moves,
// and fake Claude Code tools written as small shell scripts.

#include "os/clock.hpp"
#include "reader/ai_reader.hpp"
#include "store/database.hpp"
#include "store/store.hpp"
#include "support/temp_folder.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zelvo::testing {

// 2024-03-07T10:00:00Z
inline constexpr int64_t reader_start_ms = 1'709'805'600'000;

inline void write_tool(std::filesystem::path const& path, std::string const& script)
{
    std::filesystem::create_directories(path.parent_path());
    {
        // The inner block closes the file before anyone runs it: the text is flushed, and Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << script;
    }
    ::chmod(path.c_str(), 0755);
}

// Failures are thrown, since a constructor cannot use ASSERT, and an exception fails the test with
// the cause in its text.
inline Store open_test_store(std::filesystem::path const& path)
{
    Store store;
    auto opened = open_database(path);
    if (!opened)
        throw std::runtime_error(opened.error().text);
    // The connection has to be in place before load_store, which is handed the store as a whole.
    store.connection = std::move(*opened);
    store.database_path = path;
    if (auto loaded = load_store(store, now_ms()); !loaded)
        throw std::runtime_error(loaded.error());
    return store;
}

class ReaderFixture {
public:
    explicit ReaderFixture(
        std::vector<std::string> pms = { "pm@acme.example" }, std::string domain = "acme.example")
    {
        // Set before the store is opened, because open_test_store passes now_ms() to load_store.
        set_clock(&clock);
        store = open_test_store(folder / "zelvo.db");
        store.settings.sources["mail"] = true;
        auto runner = std::make_shared<ClaudeRunner>();
        runner->folder = folder / "claude-run";
        std::filesystem::create_directories(runner->folder);
        runner->system_tools = { tool_path() };
        reader = std::make_shared<AiReader>(std::move(pms), std::move(domain), "Acme", runner, 180'000);
        ReaderCallbacks callbacks;
        // The job runs under the same mutex the recording callbacks take. It is not recursive, so
        // a job that called one of them would deadlock.
        callbacks.with_store = [this](StoreJob const& job) {
            std::lock_guard lock(mutex);
            job(store);
        };
        // Takes no lock and reads only the settings it is given, so it can be called from inside a
        // with_store job. A source with no entry counts as off.
        callbacks.mail_enabled_in = [](Settings const& settings) {
            auto found = settings.sources.find("mail");
            return found != settings.sources.end() && found->second;
        };
        callbacks.ingest_items = [this](std::vector<SourceItem> items) {
            std::lock_guard lock(mutex);
            ingested.insert(ingested.end(), items.begin(), items.end());
        };
        callbacks.propose_maybe_done = [this](std::vector<std::string> const& ids) {
            std::lock_guard lock(mutex);
            maybe_done.insert(maybe_done.end(), ids.begin(), ids.end());
        };
        callbacks.retitle_slack_tasks = [this](std::vector<RetitleEntry> const& entries) {
            std::lock_guard lock(mutex);
            retitled.insert(retitled.end(), entries.begin(), entries.end());
        };
        callbacks.refresh_panel = [this] {
            std::lock_guard lock(mutex);
            ++refreshed;
        };
        reader->set_callbacks(std::move(callbacks));
        reader->set_later([this](int64_t delay_ms, std::function<void()> job) {
            std::lock_guard lock(mutex);
            timers.push_back({ delay_ms, std::move(job) });
        });
    }
    // Runs before the members are destroyed, so the global clock never points at a dead
    // ManualClock.
    ~ReaderFixture() { set_clock(nullptr); }
    // The callbacks hold this, so a copy would go on recording into the original.
    ReaderFixture(ReaderFixture const&) = delete;
    ReaderFixture& operator=(ReaderFixture const&) = delete;

    std::filesystem::path tool_path() const { return folder / "bin" / "claude"; }

    // A tool that passes the sign-in check and prints `answer` to the judging
    // call, keeping its arguments (one per line, NUL-separated in args.bin)
    // and its input beside it.
    void judging_tool(nlohmann::json const& answer)
    {
        // The temporary stream closes at the end of the statement, so the answer is complete
        // before the tool can print it.
        std::ofstream(folder / "answer.json", std::ios::binary) << answer.dump();
        // The sign-in check exits early, so args.bin and input.json come only from judging calls,
        // and a later call overwrites them. The paths stand in single quotes, so the folder's name
        // must not contain one.
        write_tool(tool_path(),
            "#!/bin/sh\n"
            "if [ \"$1\" = auth ]; then\n"
            "  echo '{\"loggedIn\":true,\"authMethod\":\"claude.ai\",\"apiProvider\":\"firstParty\"}'\n"
            "  exit 0\n"
            "fi\n"
            "printf '%s\\0' \"$@\" > '"
                + (folder / "args.bin").string() + "'\ncat > '" + (folder / "input.json").string()
                + "'\ncat '" + (folder / "answer.json").string() + "'\n");
    }

    // A missing file reads as an empty string, so an empty result can also mean that the tool
    // never got that far.
    std::string file(std::string const& name) const
    {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    template<typename Step> auto queue(Step step) { return reader->with_queue(step); }

    TempFolder folder;
    ManualClock clock { reader_start_ms };
    std::mutex mutex;
    Store store;
    std::shared_ptr<AiReader> reader;
    std::vector<SourceItem> ingested;
    std::vector<std::string> maybe_done;
    std::vector<RetitleEntry> retitled;
    int refreshed = 0;
    struct Timer {
        int64_t delay_ms;
        std::function<void()> job;
    };
    std::vector<Timer> timers;
};

// A received mail as the mail source delivers it.
inline nlohmann::json mail(std::string id, std::string from, nlohmann::json extra = nlohmann::json::object())
{
    nlohmann::json made = { { "id", std::move(id) }, { "from", std::move(from) }, { "authOk", true },
        { "subject", "Subject" }, { "body", "Please send the report." },
        { "receivedAt", "2024-03-07T09:00:00Z" } };
    // Keys in extra replace the defaults or are added to them; a null is stored as null and does
    // not remove the key. The default receivedAt is 09:00, one hour before the clock's start.
    made.update(extra);
    return made;
}

} // namespace zelvo::testing
