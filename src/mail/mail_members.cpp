/*
 * Reads single members of JSON mail objects without throwing. Each public reader gets a pointer
 * from member(), tests the type and only then converts, so a wrong type looks the same to the
 * caller as a missing key.
 */
#include "mail/mail_members.hpp"

#include "text/rfc3339.hpp"

namespace zelvo {

namespace {

nlohmann::json const* member(nlohmann::json const& mail, std::string_view key)
{
    if (!mail.is_object())
        return nullptr;
    auto found = mail.find(key);
    return found == mail.end() ? nullptr : &*found;
}

} // namespace

std::optional<std::string> text_member(nlohmann::json const& mail, std::string_view key)
{
    auto const* value = member(mail, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::string text_or_empty(nlohmann::json const& mail, std::string_view key)
{
    return text_member(mail, key).value_or(std::string());
}

// The pointer refers into `mail` and lasts no longer than it. An empty list is still a list and
// gives a pointer, not null.
nlohmann::json const* list_member(nlohmann::json const& mail, std::string_view key)
{
    auto const* value = member(mail, key);
    return value && value->is_array() ? value : nullptr;
}

std::optional<int64_t> time_member(nlohmann::json const& mail, std::string_view key)
{
    auto const* value = member(mail, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return parse_rfc3339(value->get_ref<std::string const&>());
}

} // namespace zelvo
