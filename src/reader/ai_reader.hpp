#pragma once

// The AI reader: the queue of messages waiting for the Claude Code tool, its
// fixed values and the callbacks through which it reaches the program. One
// instance, registered with the application by the reader's install.

#include "reader/claude_runner.hpp"
#include "reader/reader_callbacks.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelvo {

// "me", "PM", "colleague", "external" or "slack".
using SenderRole = std::string;

// What a Slack item keeps of its task.
struct SlackPart {
    std::string task_source_id;
    std::string text_key;
    std::string full_text;

    bool operator==(SlackPart const&) const = default;
};

// One message waiting for the tool.
struct ReaderItem {
    std::optional<int64_t> received_at; // Unix ms; none for Slack items
    std::string key; // the mail's id, or "slack-title:" and the text key
    std::string subject;
    std::string text; // as the tool gets it: cleaned, redacted and cut
    std::string thread_note;
    std::optional<SlackPart> slack_part;
    std::optional<std::string> thread_task_source_id;
    nlohmann::json message; // the mail's own object, "from" lower-cased
    SenderRole sender_role;
    uint32_t failures { 0 };
    uint32_t deferrals { 0 };

    bool operator==(ReaderItem const&) const = default;
};

// "outside" for external senders, "slack" for Slack items, else "inside": one
// batch holds one class.
std::string_view batch_class(ReaderItem const& item);

struct ReaderQueue {
    std::optional<int64_t> last_answer_at;
    std::optional<int64_t> newest_received; // of every mail ever offered
    std::vector<ReaderItem> waiting; // oldest first
    std::optional<std::string> last_error;
    std::unordered_map<std::string, ReaderItem> in_flight;
    uint64_t generation { 0 }; // a timer acts only while its generation is current
    int64_t paused_until { 0 };
    bool scheduled { false };
    bool running { false };
    bool again { false };
    bool mail_full { false };
};

class AiReader {
public:
    // The addresses and the domain in lower case.
    AiReader(std::vector<std::string> project_managers, std::string mail_domain, std::string employer,
        std::shared_ptr<ClaudeRunner> runner, int64_t reading_delay_ms);

    std::vector<std::string> const& project_managers() const { return m_project_managers; }
    std::string const& mail_domain() const { return m_mail_domain; }
    std::string const& employer() const { return m_employer; }
    ClaudeRunner& runner() const { return *m_runner; }
    int64_t reading_delay_ms() const { return m_reading_delay_ms; }

    // Given once by the hub's install, before any thread runs.
    void set_callbacks(ReaderCallbacks callbacks) { m_callbacks = std::move(callbacks); }
    ReaderCallbacks const& callbacks() const { return m_callbacks; }

    // How a reading timer is set: `job` runs once `delay_ms` has passed, on a
    // thread that holds no lock. Given once by the install (tests give their own).
    using Later = std::function<void(int64_t delay_ms, std::function<void()> job)>;
    void set_later(Later later) { m_later = std::move(later); }
    void later(int64_t delay_ms, std::function<void()> job) const
    {
        if (m_later)
            m_later(delay_ms, std::move(job));
    }

    // Runs `step` on the queue under the reader's own lock, which comes after
    // the `Shared` lock and is held for short steps only.
    template<typename Step> decltype(auto) with_queue(Step&& step)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Step>(step)(m_queue);
    }

private:
    std::vector<std::string> m_project_managers;
    std::string m_mail_domain;
    std::string m_employer;
    std::shared_ptr<ClaudeRunner> m_runner;
    int64_t m_reading_delay_ms;
    ReaderCallbacks m_callbacks;
    Later m_later;
    SmallMutex m_mutex;
    ReaderQueue m_queue;
};

} // namespace zelvo
