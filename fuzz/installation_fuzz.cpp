// The installation settings file: any bytes read without throwing; a file
// that is taken is taken whole, so its values written out as a file read back
// the same; and a user file laid over the same system file changes nothing.

#include "fuzz_check.hpp"
#include "os/log.hpp"
#include "startup/installation.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace {

using zelvo::InstallationSettings;

bool operator_equal(InstallationSettings const& a, InstallationSettings const& b)
{
    return a.tracker_site == b.tracker_site && a.deliverables_sender == b.deliverables_sender
        && a.deliverables_subject == b.deliverables_subject && a.deliverables_column == b.deliverables_column
        && a.project_managers == b.project_managers && a.mail_domain == b.mail_domain
        && a.slack_client_id == b.slack_client_id && a.update_endpoint == b.update_endpoint
        && a.update_public_key == b.update_public_key && a.mail_store == b.mail_store;
}

nlohmann::json as_file(InstallationSettings const& settings)
{
    return { { "trackerSite", settings.tracker_site }, { "deliverablesSender", settings.deliverables_sender },
        { "deliverablesSubject", settings.deliverables_subject },
        { "deliverablesColumn", settings.deliverables_column },
        { "projectManagers", settings.project_managers }, { "mailDomain", settings.mail_domain },
        { "slackClientId", settings.slack_client_id }, { "updateEndpoint", settings.update_endpoint },
        { "updatePublicKey", settings.update_public_key }, { "mailStore", settings.mail_store } };
}

void write_file(std::filesystem::path const& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    FUZZ_CHECK(out.good());
}

// A folder of this process's own, removed when the run ends.
struct Folder {
    std::filesystem::path path;
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::filesystem::path folder_path()
{
    // Memory-backed where there is one: the reader wants files, and four reads
    // an input on a disk would make this the slowest program by far.
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base))
        base = std::filesystem::temp_directory_path();
    auto path = base / ("zelvo-installation-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    // The reader's "ignored" lines would fill the log.
    zelvo::set_diagnostic_sink([](std::string_view) {});
    return path;
}

std::filesystem::path const& folder()
{
    static Folder const made { folder_path() };
    return made.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    auto const file = folder() / "installation.json";
    auto const missing = folder() / "missing.json";
    auto const again = folder() / "again.json";
    write_file(file, zelvo::fuzz::as_text(data, size));

    InstallationSettings const read = zelvo::read_installation_settings(file, missing);
    FUZZ_CHECK(operator_equal(zelvo::read_installation_settings(missing, file), read));
    FUZZ_CHECK(operator_equal(zelvo::read_installation_settings(file, file), read));

    write_file(again, as_file(read).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict));
    FUZZ_CHECK(operator_equal(zelvo::read_installation_settings(again, missing), read));
    return 0;
}
