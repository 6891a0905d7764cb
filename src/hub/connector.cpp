/*
 * Turns a source's reading, status and change words into JSON and fixed words. An absent optional
 * leaves its key out rather than writing null.
 */
#include "hub/connector.hpp"

namespace zelvo {

nlohmann::json deliverables_reading_json(DeliverablesReading const& reading)
{
    auto json = nlohmann::json {
        { "id", reading.id },
        { "subject", reading.subject },
        { "from", reading.from },
        { "items", reading.items },
        { "subs", reading.subs },
    };
    if (reading.received_at)
        json["receivedAt"] = *reading.received_at;
    return json;
}

std::string_view connector_state_word(ConnectorState state)
{
    switch (state) {
    case ConnectorState::connected:
        return "connected";
    case ConnectorState::ready:
        return "ready";
    case ConnectorState::signing_in:
        return "signing-in";
    case ConnectorState::needs_setup:
        return "needs-setup";
    case ConnectorState::signed_out:
        return "signed-out";
    case ConnectorState::error:
        return "error";
    }
    // Reached only by a value outside the enumerators, since the switch has no default; signed out
    // is also how the panel reads a word it does not know.
    return "signed-out";
}

nlohmann::json connector_status_json(ConnectorStatus const& status)
{
    nlohmann::json json { { "state", connector_state_word(status.state) } };
    if (status.detail)
        json["detail"] = *status.detail;
    // Tests presence, not the value: an account of false is still written, while the two plain
    // flags below appear only when true.
    if (status.account)
        json["account"] = *status.account;
    if (status.local)
        json["local"] = true;
    if (status.missing_scopes)
        json["missingScopes"] = true;
    if (status.team)
        json["team"] = *status.team;
    return json;
}

std::string_view change_status_word(ChangeStatus status)
{
    return status == ChangeStatus::completed ? "completed" : "pending";
}

} // namespace zelvo
