// The token vault sealed with the key the Secret Service keeps: gnome-keyring
// on a private session bus, and a second process that reads the vault as the
// next start of the program would.

#include "hub/token_vault.hpp"
#include "os/aes_gcm_protector.hpp"
#include "os/read_file.hpp"
#include "os/run_child.hpp"
#include "os/secret_service_key_store.hpp"
#include "support/sanitizer_options.hpp"
#include "support/session_services.hpp"
#include "support/temp_folder.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr char const* reader_variable = "ZELVO_TEST_VAULT_READER";

// The second process: this test program started again with the data folder in
// the environment. It prints the vault's entries and ends before any test runs.
[[maybe_unused]] bool const second_process = [] {
    char const* folder = std::getenv(reader_variable);
    if (!folder)
        return false;
    auto vault = load_vault(folder, system_data_protector());
    json entries = json::object();
    for (auto const& [key, value] : vault->entries)
        entries[key] = value;
    std::puts(entries.dump().c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}();

struct Reading {
    json entries;
    std::string errors;
};

Reading read_in_second_process(fs::path const& data_folder, std::string const& bus)
{
    ChildSpec spec;
    spec.program = fs::read_symlink("/proc/self/exe");
    spec.environment = std::vector<std::pair<std::string, std::string>> {
        { reader_variable, data_folder.string() },
        { "DBUS_SESSION_BUS_ADDRESS", bus },
        { "PATH", "/usr/bin:/bin" },
    };
    for (auto& option : testing::sanitizer_options())
        spec.environment->push_back(std::move(option));
    spec.capture_stderr = true;
    auto run = run_child(spec, std::chrono::seconds(30));
    EXPECT_TRUE(run) << run.error();
    if (!run)
        return {};
    EXPECT_EQ(run->exit.code, 0) << run->err;
    return { json::parse(run->out, nullptr, false), run->err };
}

std::string file_bytes(fs::path const& file)
{
    return read_file(file).value_or(std::string());
}

TEST(VaultInTheKeyring, AnotherProcessReadsItAndNothingOpensItOnceTheKeyIsGone)
{
    if (auto missing = testing::missing_program({ "dbus-daemon", "gnome-keyring-daemon" }))
        GTEST_FAIL() << *missing;
    testing::TempFolder folder;
    auto bus = testing::SessionBus::start();
    ASSERT_TRUE(bus) << bus.error();
    testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus->address());
    auto keyring = testing::Keyring::start(*bus, folder / "home");
    ASSERT_TRUE(keyring) << keyring.error();
    fs::path const data = folder / "data";
    fs::create_directories(data);

    // Sealed as the vault keeps it: its entries as one JSON object.
    json const entries
        = { { "slack", { { "token", "xoxp-secret-1" } } }, { "jira", { { "refresh", "jira-secret-2" } } } };
    auto sealed = system_data_protector()->protect(entries.dump());
    ASSERT_TRUE(sealed) << sealed.error();
    {
        std::ofstream out(data / vault_file_name, std::ios::binary);
        out << *sealed;
    }
    auto key = SecretServiceKeyStore().load();
    ASSERT_TRUE(key) << key.error();
    EXPECT_TRUE(*key) << "no key in the Secret Service";
    std::string const stored = file_bytes(data / vault_file_name);
    EXPECT_EQ(stored.find("xoxp-secret-1"), std::string::npos);
    EXPECT_EQ(stored.find("jira-secret-2"), std::string::npos);

    Reading second = read_in_second_process(data, bus->address());
    EXPECT_EQ(second.entries, entries);
    EXPECT_EQ(second.errors, "");

    ASSERT_TRUE(SecretServiceKeyStore().forget());
    Reading without_key = read_in_second_process(data, bus->address());
    EXPECT_EQ(without_key.entries, json::object());
    EXPECT_EQ(without_key.errors, "Zelvo: token vault unreadable; sources will ask to sign in again\n");
}

} // namespace
} // namespace zelvo
