#pragma once

// A mail pipeline over a scripted helper and a clock the test moves, with
// callbacks that read and write plain fields instead of the program's state.

#include "mail/mail_pipeline.hpp"
#include "mail/mail_source.hpp"
#include "os/clock.hpp"

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

namespace zelvo::testing {

class MailFixture {
public:
    MailFixture()
    {
        set_clock(&clock);
        pipeline = make_mail_pipeline(
            MailSettings { "acme.atlassian.net", "pmo@acme.example", "Deliverables", "Robin" },
            [this](std::vector<std::string> const& args) -> MailReaderAnswer {
                std::lock_guard lock(mutex);
                ++runs;
                last_args = args;
                return answer;
            },
            callbacks());
    }
    ~MailFixture() { set_clock(nullptr); }
    MailFixture(MailFixture const&) = delete;
    MailFixture& operator=(MailFixture const&) = delete;

    MailCallbacks callbacks()
    {
        MailCallbacks made;
        made.update_jira_seen = [this](std::function<void(nlohmann::json&)> const& edit) {
            std::lock_guard lock(mutex);
            edit(jira_seen);
        };
        made.deliverables_mail_seen = [this](std::string const& id, int64_t) {
            std::lock_guard lock(mutex);
            return seen_deliverables.contains(id);
        };
        made.mail_since = [this] {
            std::lock_guard lock(mutex);
            return mail_since;
        };
        made.outlook_enabled = [this] { return outlook_on.load(); };
        made.open_outlook_reply_ids = [this] {
            std::lock_guard lock(mutex);
            return open_replies;
        };
        made.matches_priority_sender = [this](std::string const& sender) {
            std::lock_guard lock(mutex);
            return priority_senders.contains(sender);
        };
        made.mail_verdict_is_task = [this](std::string const& id) {
            std::lock_guard lock(mutex);
            return judged_tasks.contains(id);
        };
        return made;
    }

    MailSource source(std::string const& kind) { return MailSource(pipeline, kind); }

    static int64_t constexpr start_ms = 1'709'805'600'000; // 2024-03-07T10:00:00Z
    ManualClock clock { start_ms };
    std::shared_ptr<MailPipeline> pipeline;

    std::mutex mutex;
    MailReaderAnswer answer { nlohmann::json { { "ok", true } } };
    int runs = 0;
    std::vector<std::string> last_args;
    nlohmann::json jira_seen = nlohmann::json::object();
    std::set<std::string> seen_deliverables;
    std::optional<int64_t> mail_since;
    std::atomic<bool> outlook_on { true };
    std::vector<std::string> open_replies;
    std::set<std::string> priority_senders;
    std::set<std::string> judged_tasks;
};

} // namespace zelvo::testing
