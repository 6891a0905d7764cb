#pragma once

// The AI reader: has the Claude Code tool judge new mail in batches. Only
// what start-up builds exists yet: the runner's working folder, the reader's
// fixed values and the callbacks it reaches the program through, with
// nothing waiting.

#include "reader/reader_callbacks.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {

// The runner of the Claude Code tool, in its own working folder ("claude-run"
// in the data folder), with the tool's location found once and kept.
struct ClaudeRunner {
    std::filesystem::path folder;
    std::mutex mutex;
    std::optional<std::filesystem::path> tool;
};

class AiReader {
public:
    // The addresses and the domain in lower case.
    AiReader(std::vector<std::string> project_managers, std::string mail_domain,
        std::shared_ptr<ClaudeRunner> runner, int64_t reading_delay_ms);

    std::vector<std::string> const& project_managers() const { return m_project_managers; }
    std::string const& mail_domain() const { return m_mail_domain; }
    ClaudeRunner& runner() const { return *m_runner; }
    int64_t reading_delay_ms() const { return m_reading_delay_ms; }

    // Given once by the hub's install, before any thread runs.
    void set_callbacks(ReaderCallbacks callbacks) { m_callbacks = std::move(callbacks); }
    ReaderCallbacks const& callbacks() const { return m_callbacks; }

private:
    std::vector<std::string> m_project_managers;
    std::string m_mail_domain;
    std::shared_ptr<ClaudeRunner> m_runner;
    int64_t m_reading_delay_ms;
    ReaderCallbacks m_callbacks;
};

} // namespace zelvo
