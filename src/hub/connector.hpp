#pragma once

// The interface of a source of tasks. One object per source, shared by every
// thread that calls it, so each operation may run alongside any other.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {

// What a source that is not built yet answers to every question.
inline constexpr char const* not_available_text = "Not available yet";

inline nlohmann::json not_available_status()
{
    return { { "state", "needs-setup" }, { "detail", not_available_text } };
}

// One fetched item as a JSON object with task keys.
using SourceItem = nlohmann::json;

struct FetchOutcome {
    std::vector<SourceItem> items;
    std::vector<std::pair<std::string, std::string>> done; // (source, source id) finished at the source
    std::optional<std::string> note;
    std::optional<std::vector<nlohmann::json>> mail; // for the AI reader
    bool mail_flag { false };
    std::optional<nlohmann::json> deliverables;
};

struct ChangeError {
    std::string message;
    std::optional<std::string> code; // the source's own error word
};

class Connector {
public:
    virtual ~Connector() = default;

    virtual std::string id() const = 0;
    virtual std::string label() const = 0;
    virtual bool is_ready() const { return true; }
    virtual nlohmann::json status() const = 0;
    [[nodiscard]] virtual std::expected<FetchOutcome, std::string> fetch() = 0;
    virtual bool can_sign_in() const { return false; }
    // Blocks until the sign-in in the browser ends.
    [[nodiscard]] virtual std::expected<void, std::string> sign_in()
    {
        return std::unexpected(std::string("This source is not built yet"));
    }
    virtual void sign_out() { }
    virtual void cancel_sign_in() { }
    [[nodiscard]] virtual std::expected<void, ChangeError> apply_change(
        std::string const& /*source_id*/, std::string const& /*status*/)
    {
        return std::unexpected(ChangeError { "This source takes no changes", std::nullopt });
    }
    virtual bool takes_changes() const { return false; }
    // The next fetch must not answer from a cache.
    virtual void force_fetch() { }
};

} // namespace zelvo
