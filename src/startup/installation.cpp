/*
 * Builds one settings value from defaults by laying the system file over it, then the user file,
 * so a key present in both takes the user's text. Each file is read, parsed and checked key by key
 * on a copy, and the copy replaces the settings once the whole file has been accepted. A rejected
 * file is logged and leaves the result so far as it was, so the caller gets settings in every case
 * and no error.
 */
#include "startup/installation.hpp"

#include "os/log.hpp"
#include "os/read_file.hpp"
#include "text/case_mapping.hpp"

#include <algorithm>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>

namespace zelvo {

namespace {

using Json = nlohmann::json;

// Ties a JSON key to the string member it fills, so another text setting takes a row in the table
// below instead of new parsing code.
struct TextKey {
    char const* name;
    std::string InstallationSettings::*field;
};

constexpr TextKey text_keys[] = {
    { "trackerSite", &InstallationSettings::tracker_site },
    { "deliverablesSender", &InstallationSettings::deliverables_sender },
    { "deliverablesSubject", &InstallationSettings::deliverables_subject },
    { "deliverablesColumn", &InstallationSettings::deliverables_column },
    { "mailDomain", &InstallationSettings::mail_domain },
    { "slackClientId", &InstallationSettings::slack_client_id },
    { "updateEndpoint", &InstallationSettings::update_endpoint },
    { "updatePublicKey", &InstallationSettings::update_public_key },
    { "mailStore", &InstallationSettings::mail_store },
    { "noticeDomain", &InstallationSettings::notice_domain },
    { "employer", &InstallationSettings::employer },
    { "atlassianMcpHost", &InstallationSettings::atlassian_mcp_host },
    { "atlassianAuthHost", &InstallationSettings::atlassian_auth_host },
};
constexpr char const* project_managers_key = "projectManagers";

// The file's bytes; none when it does not exist.
std::expected<std::optional<std::string>, std::string> read_if_present(std::filesystem::path const& file)
{
    auto bytes = read_file(file);
    if (bytes)
        return std::move(*bytes);
    // A parent that is a plain file also means the file is absent. Other failures, such as refused
    // permission, stay errors so that they reach the log.
    if (bytes.error() == std::errc::no_such_file_or_directory || bytes.error() == std::errc::not_a_directory)
        return std::nullopt;
    return std::unexpected(bytes.error().message());
}

// Lays the file's keys over `settings`; keys it does not know are left for other versions.
std::expected<void, std::string> take_keys(Json const& file, InstallationSettings& settings)
{
    if (!file.is_object())
        return std::unexpected(std::string("it is not a JSON object"));
    for (auto const& [name, field] : text_keys) {
        auto found = file.find(name);
        if (found == file.end())
            continue;
        // A null value fails here too; leaving a value unset means leaving its key out.
        if (!found->is_string())
            return std::unexpected(fmt::format("\"{}\" is not a text", name));
        settings.*field = found->get<std::string>();
    }
    if (auto found = file.find(project_managers_key); found != file.end()) {
        // An empty list passes and clears the earlier one, because the list is replaced as a whole
        // and not merged.
        if (!found->is_array()
            || !std::ranges::all_of(*found, [](Json const& item) { return item.is_string(); }))
            return std::unexpected(fmt::format("\"{}\" is not a list of texts", project_managers_key));
        settings.project_managers = found->get<std::vector<std::string>>();
    }
    return {};
}

void lay_over(InstallationSettings& settings, std::filesystem::path const& file)
{
    auto bytes = read_if_present(file);
    if (bytes && !*bytes)
        return;
    std::string problem;
    if (!bytes) {
        problem = "it cannot be read: " + bytes.error();
    } else {
        // The last argument turns exceptions off: malformed or empty text comes back as a
        // discarded value.
        Json json = Json::parse(**bytes, nullptr, false);
        if (json.is_discarded()) {
            problem = "it is not valid JSON";
        } else {
            // take_keys writes fields as it goes and can fail midway. With a good "mailDomain" and
            // the number 5 as "employer", the domain is already written when the employer is
            // refused; the copy keeps that half out of the settings.
            InstallationSettings changed = settings;
            auto applied = take_keys(json, changed);
            if (applied)
                settings = std::move(changed);
            else
                problem = applied.error();
        }
    }
    if (!problem.empty())
        diagnostic("Zelvo: installation settings in {} ignored: {}", file.string(), problem);
}

} // namespace

std::filesystem::path user_installation_file(std::filesystem::path const& data_folder)
{
    return data_folder / "installation.json";
}

InstallationSettings read_installation_settings(
    std::filesystem::path const& system_file, std::filesystem::path const& user_file)
{
    InstallationSettings settings;
    lay_over(settings, system_file);
    lay_over(settings, user_file);
    return settings;
}

} // namespace zelvo
