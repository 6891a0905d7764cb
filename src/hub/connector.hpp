#pragma once

// The interface of a source of tasks, and the records it hands over.
//
// One `Connector` object per source (Slack, Jira, each kind of mail), shared
// by every thread that calls it: the sync cycle's fetch threads, the panel's
// jobs and the outbox flush. Each operation may therefore run alongside any
// other, and `fetch` alongside an earlier `fetch` that is still running (a
// cycle waits 30 s for an answer, then moves on and lets the late fetch run to
// its end). No operation throws.
//
// A source reaches the rest of the program only through what it is given
// when it is built: the HTTP transport (`HttpSend`), the sign-in vault and the
// callbacks of hub/source_callbacks.hpp, each of which takes the `Shared` lock
// for itself. A source never touches the shared state, and calls a callback
// only while it holds no `Shared` lock.
//
// The sync cycle asks a source for its items when the settings switch it on
// and `is_ready` answers true; it gives `fetch` 30 seconds and turns the
// items into tasks (hub/ingest.hpp). Changes the user makes to a source's
// tasks go back through `apply_change` (hub/outbox.hpp).

#include "app/source_item.hpp"

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// What a failure asks of the program, so that nobody reads error texts to decide.
enum class FailureKind {
    retry_later, // passing: the network, the service, a time-out; the next cycle tries again
    sign_in_again, // the sign-in is gone or no longer accepted
    give_up, // refused for good: trying again cannot help
};

// A failed fetch: what to do about it, and the sentence for the user.
struct SourceError {
    FailureKind kind { FailureKind::retry_later };
    std::string text;

    bool operator==(SourceError const&) const = default;
};

// An item the source reports as finished there; the cycle marks its task done.
struct FinishedItem {
    std::string source;
    std::string source_id;

    bool operator==(FinishedItem const&) const = default;
};

// The newest weekly Deliverables mail's table, read by the "deliverables"
// mail source. `subs[i]`, when present, holds the sub-points of `items[i]`.
struct DeliverablesReading {
    std::string id; // names the mail
    std::string subject;
    std::string from;
    std::optional<int64_t> received_at; // Unix ms
    std::vector<std::string> items;
    std::vector<std::vector<std::string>> subs;

    bool operator==(DeliverablesReading const&) const = default;
};

// The reading as the store keeps it for the review: {id, subject, from,
// receivedAt, items, subs}.
nlohmann::json deliverables_reading_json(DeliverablesReading const& reading);

// What a successful fetch returns.
struct FetchOutcome {
    // The items the source holds for the user now, handed whole to the ingest.
    std::vector<SourceItem> items;
    std::vector<FinishedItem> done;
    // A remark for the user that the Deliverables import shows; the cycle ignores it.
    std::optional<std::string> note;
    // The "mail" source's new messages for the AI reader, as it read them;
    // present (even empty) means the reader's queueing step runs.
    std::optional<std::vector<nlohmann::json>> mail;
    bool mail_full { false }; // that read stopped at its most mails
    std::optional<DeliverablesReading> deliverables;
};

// The words the panel knows; it reads any other as signed out.
enum class ConnectorState { connected, ready, signing_in, needs_setup, signed_out, error };

std::string_view connector_state_word(ConnectorState state);

// What the panel shows of a source.
struct ConnectorStatus {
    ConnectorState state { ConnectorState::signed_out };
    std::optional<std::string> detail; // one line
    // Present for a source whose sign-in adds to what it already reads
    // (Jira, over its notification mail): whether a sign-in is stored.
    std::optional<bool> account;
    bool local { false }; // read on this computer, nothing to sign in
    bool missing_scopes { false };
    std::optional<std::string> team;

    bool operator==(ConnectorStatus const&) const = default;
};

// The status as the panel reads it: `state`, and each other key only when it
// has something to say.
nlohmann::json connector_status_json(ConnectorStatus const& status);

// What a source that is not built yet says.
inline constexpr char const* not_available_text = "Not available yet";

inline ConnectorStatus not_available_status()
{
    ConnectorStatus status;
    status.state = ConnectorState::needs_setup;
    status.detail = not_available_text;
    return status;
}

// A change written back to a source: the to-do done, or open again.
enum class ChangeStatus { completed, pending };

std::string_view change_status_word(ChangeStatus status);

// A refused change: the text for the user (kept as the outbox row's last
// error), the source's own error word when it gave one, and whether the
// outbox tries again (retry_later, sign_in_again) or drops the change (give_up).
struct ChangeError {
    std::string message;
    std::optional<std::string> code;
    FailureKind kind { FailureKind::retry_later };

    bool operator==(ChangeError const&) const = default;
};

class Connector {
public:
    virtual ~Connector() = default;

    // The stable source id, also its key in the settings' `sources` map.
    virtual std::string id() const = 0;
    // The display name, as in "Zelvo: Slack sync failed: ...".
    virtual std::string label() const = 0;
    // The source can run now (for Slack: it is signed in).
    virtual bool is_ready() const { return true; }
    virtual ConnectorStatus status() const = 0;
    // The source's items now. May answer from a recent reading unless
    // `force_fetch` came since; may take long, and may run twice at once.
    [[nodiscard]] virtual std::expected<FetchOutcome, SourceError> fetch() = 0;

    // Signs in through the browser: blocks until that ends (or is cancelled);
    // the error is the sentence for the user.
    virtual bool can_sign_in() const { return false; }
    [[nodiscard]] virtual std::expected<void, std::string> sign_in()
    {
        return std::unexpected(std::string("This source is not built yet"));
    }
    virtual void sign_out() { }
    // Ends a waiting sign-in from another thread.
    virtual void cancel_sign_in() { }
    // A call failed with sign_in_again: the source forgets the sign-in it was
    // refused (a newer one stays) and its status shows `reason` until the
    // user signs in or out. Sources without a sign-in keep the default.
    virtual void sign_in_lost(std::string const& /*reason*/) { }

    // Writes one change back to the source; blocks on the network.
    virtual bool takes_changes() const { return false; }
    // Whether the outbox keeps the user's changes to this item of the source.
    virtual bool takes_changes_of(std::string_view /*source_id*/) const { return takes_changes(); }
    [[nodiscard]] virtual std::expected<void, ChangeError> apply_change(
        std::string const& /*source_id*/, ChangeStatus /*status*/)
    {
        return std::unexpected(
            ChangeError { "This source takes no changes", std::nullopt, FailureKind::retry_later });
    }

    // The next `fetch` must not answer from a cache ("Fetch now").
    virtual void force_fetch() { }
};

} // namespace zelvo
