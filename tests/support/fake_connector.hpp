#pragma once

// A source for tests, scripted by the test: what its fetch answers, how long
// it takes (on the program's clock), whether it hangs until released or
// throws, whether it is ready, and what it answers to changes. It records the
// calls it gets. Every source issue can drive the hub with it.

#include "hub/connector.hpp"
#include "hub/timed_fetch.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::testing {

using ChangeAnswer
    = std::function<std::expected<void, ChangeError>(std::string const& source_id, ChangeStatus status)>;

struct AppliedChange {
    std::string source_id;
    ChangeStatus status;

    bool operator==(AppliedChange const&) const = default;
};

class FakeConnector final : public Connector {
public:
    // A ready source that answers an empty outcome at once.
    explicit FakeConnector(std::string id, std::string label = "");

    std::string id() const override { return m_id; }
    std::string label() const override { return m_label; }
    bool is_ready() const override;
    ConnectorStatus status() const override;
    [[nodiscard]] std::expected<FetchOutcome, SourceError> fetch() override;
    bool can_sign_in() const override { return m_can_sign_in; }
    bool takes_changes() const override { return m_takes_changes; }
    bool takes_changes_of(std::string_view source_id) const override;
    [[nodiscard]] std::expected<void, ChangeError> apply_change(
        std::string const& source_id, ChangeStatus status) override;
    void force_fetch() override;
    void sign_in_lost(std::string const& reason) override;

    // What each fetch answers from now on.
    void answer(FetchAnswer answer);
    void answer(FetchOutcome outcome) { answer(FetchAnswer(std::move(outcome))); }
    void fail(std::string text, FailureKind kind = FailureKind::retry_later);
    // Each fetch first waits this long on the program's clock.
    void take_ms(int64_t ms);
    // Fetches wait until `release` (a hanging source); `release` lets every
    // waiting and later fetch through.
    void hold();
    void release();
    // Each fetch throws this text.
    void throw_on_fetch(std::string what);

    void set_ready(bool ready);
    void set_status(ConnectorStatus status);
    void set_can_sign_in(bool can) { m_can_sign_in = can; }
    // A source that takes changes; none answers success.
    void take_changes(ChangeAnswer answer = {});
    // Of the items whose source id starts with this, it takes none.
    void refuse_changes_of(std::string prefix);

    int fetch_calls() const;
    int fetches_ended() const;
    int force_fetch_calls() const;
    std::vector<AppliedChange> changes() const;
    // The reasons `sign_in_lost` was called with, in order.
    std::vector<std::string> lost_sign_ins() const;
    void clear_lost_sign_ins();
    // Real time, for the fetch threads to get going; false when the limit passed first.
    bool wait_fetch_calls(int count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    bool wait_fetches_ended(int count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    std::string m_id;
    std::string m_label;
    std::atomic<bool> m_can_sign_in { false };
    std::atomic<bool> m_takes_changes { false };

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_ready { true };
    ConnectorStatus m_status;
    FetchAnswer m_answer { FetchOutcome {} };
    int64_t m_take_ms { 0 };
    bool m_held { false };
    std::optional<std::string> m_throw;
    ChangeAnswer m_change_answer;
    std::optional<std::string> m_refused_prefix;
    int m_fetch_calls { 0 };
    int m_fetches_ended { 0 };
    int m_force_fetch_calls { 0 };
    std::vector<AppliedChange> m_changes;
    std::vector<std::string> m_lost_sign_ins;
};

} // namespace zelvo::testing
