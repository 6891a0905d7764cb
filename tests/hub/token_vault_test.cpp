#include "hub/token_vault.hpp"
#include "os/aes_gcm_protector.hpp"
#include "os/log.hpp"
#include "os/read_file.hpp"
#include "support/temp_folder.hpp"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace zelvo;
using namespace zelvo::testing;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A key store in memory: the Secret Service of one test.
struct MemoryKeys final : KeyStore {
    std::optional<VaultKey> key;
    std::expected<std::optional<VaultKey>, std::string> load() override { return key; }
    std::expected<void, std::string> save(VaultKey const& value) override
    {
        key = value;
        return {};
    }
};

std::string bytes_of(fs::path const& path)
{
    return read_file(path).value_or(std::string());
}

std::string const kSlackToken = "xoxp-secret-slack-token";
std::string const kJiraToken = "jira-secret-access-token";

json slack_entry(std::string const& token = kSlackToken)
{
    return { { "accessToken", token }, { "refreshToken", "xoxe-refresh" }, { "expiresAt", 1700000000000 } };
}

class Vault : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_diagnostic_sink([this](std::string_view line) { lines.emplace_back(line); });
    }
    void TearDown() override
    {
        set_diagnostic_sink(nullptr);
        // No token ever reaches a log line or the disk in the clear.
        for (auto const& line : lines) {
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        }
        for (auto const& entry : fs::directory_iterator(folder.path())) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(bytes_of(entry.path()).find("secret"), std::string::npos) << entry.path();
            }
        }
    }

    std::shared_ptr<TokenVault> load() { return load_vault(folder.path(), protector); }
    fs::path file() const { return folder / "zelvo-secrets.bin"; }
    fs::path side_file() const { return folder / "zelvo-secrets.bin.tmp"; }
    // What the file holds, opened with this user's key.
    std::string opened_file()
    {
        return vault_crypt(protector.get(), bytes_of(file()), CryptDirection::unprotect)
            .value_or("<unreadable>");
    }

    TempFolder folder;
    std::shared_ptr<MemoryKeys> keys { std::make_shared<MemoryKeys>() };
    std::shared_ptr<DataProtector> protector { std::make_shared<AesGcmProtector>(keys) };
    std::vector<std::string> lines;
};

TEST_F(Vault, RoundTripsEveryEntryThroughTheSealedFile)
{
    auto vault = load();
    EXPECT_FALSE(vault_entry(*vault, "slack"));
    EXPECT_FALSE(fs::exists(file()));
    ASSERT_TRUE(set_vault_entry(*vault, "slack", slack_entry()));
    ASSERT_TRUE(set_vault_entry(*vault, "jira-client",
        json { { "clientId", "c" }, { "redirect", "http://localhost:42683/atlassian/callback" } }));
    ASSERT_TRUE(set_vault_entry(*vault, "jira", json { { "accessToken", kJiraToken } }));

    // One compact object, members in byte-wise order.
    EXPECT_EQ(opened_file(),
        R"({"jira":{"accessToken":"jira-secret-access-token"},"jira-client":{"clientId":"c","redirect":"http://localhost:42683/atlassian/callback"},)"
        R"("slack":{"accessToken":"xoxp-secret-slack-token","expiresAt":1700000000000,"refreshToken":"xoxe-refresh"}})");
    EXPECT_EQ(
        fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(side_file()));

    auto again = load();
    EXPECT_EQ(again->entries, vault->entries);
    EXPECT_EQ(vault_entry(*again, "slack"), slack_entry());
    EXPECT_TRUE(lines.empty());
}

TEST_F(Vault, RemovingEvenAnAbsentEntryRewritesAndAnEmptyVaultKeepsItsFile)
{
    auto vault = load();
    ASSERT_TRUE(set_vault_entry(*vault, "slack", slack_entry()));
    std::string const before = bytes_of(file());
    ASSERT_TRUE(set_vault_entry(*vault, "jira", std::nullopt));
    EXPECT_NE(bytes_of(file()), before);
    ASSERT_TRUE(set_vault_entry(*vault, "slack", std::nullopt));
    EXPECT_EQ(opened_file(), "{}");
    ASSERT_TRUE(set_vault_entry(*vault, "slack", json()));
    EXPECT_FALSE(vault_entry(*vault, "slack")); // a null entry reads as none
}

TEST_F(Vault, MergesIntoTheJiraEntry)
{
    struct Case {
        char const* name;
        std::optional<json> before;
        json merged;
        json after;
    };
    json const who = { { "accountId", "a-1" }, { "name", "Ann" } };
    std::vector<Case> const cases {
        { "keeps the tokens", json { { "accessToken", kJiraToken }, { "name", "old" } }, who,
            json { { "accessToken", kJiraToken }, { "accountId", "a-1" }, { "name", "Ann" } } },
        { "missing entry", std::nullopt, who, who },
        { "null entry", json(), who, who },
        { "not an object given", json { { "name", "old" } }, json::array({ 1 }), json { { "name", "old" } } },
        { "entry not an object stays", json("text"), who, json("text") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file());
        auto vault = load();
        if (c.before) {
            ASSERT_TRUE(set_vault_entry(*vault, "jira", *c.before));
        }
        ASSERT_TRUE(merge_jira_vault_entry(*vault, c.merged));
        EXPECT_EQ(vault->entries.at("jira"), c.after);
        EXPECT_EQ(load()->entries.at("jira"), c.after);
    }
}

TEST_F(Vault, AccessTokenIsATextOrNothing)
{
    EXPECT_EQ(access_token_of(slack_entry()), kSlackToken);
    for (json entry : { json { { "accessToken", 12 } }, json { { "refreshToken", "r" } }, json("t"), json() })
        EXPECT_FALSE(access_token_of(entry)) << entry.dump();
}

TEST_F(Vault, AnUnreadableTamperedOrForeignFileStartsEmptyAndIsReplacedLater)
{
    std::string const unreadable = "Zelvo: token vault unreadable; sources will ask to sign in again";
    {
        auto vault = load();
        ASSERT_TRUE(set_vault_entry(*vault, "slack", slack_entry()));
    }
    std::string const good = bytes_of(file());
    struct Case {
        char const* name;
        std::function<void()> make;
        std::shared_ptr<DataProtector> opener;
        std::string line;
    };
    auto write = [this](std::string const& bytes) {
        fs::remove_all(file());
        std::ofstream(file(), std::ios::binary) << bytes;
    };
    auto flipped = good;
    flipped[flipped.size() / 2] ^= 0x20;
    std::vector<Case> const cases {
        { "tampered", [&] { write(flipped); }, protector, unreadable },
        { "cut short", [&] { write(good.substr(0, good.size() - 1)); }, protector, unreadable },
        { "sealed under another key", [&] { write(good); },
            std::make_shared<AesGcmProtector>(std::make_shared<MemoryKeys>()), unreadable },
        { "key missing from the keyring", [&] { write(good); },
            std::make_shared<AesGcmProtector>(std::make_shared<MemoryKeys>()), unreadable },
        { "no protection at all", [&] { write(good); }, nullptr, unreadable },
        { "a JSON array",
            [&] { write(vault_crypt(protector.get(), "[1,2]", CryptDirection::protect).value()); }, protector,
            unreadable },
        { "not a file",
            [&] {
                fs::remove(file());
                fs::create_directory(file());
            },
            protector, "Zelvo: cannot read the token vault: is a directory" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        bool const is_file = fs::is_regular_file(file());
        std::string const before = is_file ? bytes_of(file()) : std::string();
        lines.clear();
        auto vault = load_vault(folder.path(), c.opener);
        EXPECT_TRUE(vault->entries.empty());
        EXPECT_EQ(lines, std::vector<std::string> { c.line });
        if (is_file) {
            EXPECT_EQ(bytes_of(file()), before);
        }
    }
    fs::remove(file());
    write(flipped);
    auto vault = load();
    ASSERT_TRUE(set_vault_entry(*vault, "slack", slack_entry("xoxp-secret-new")));
    EXPECT_EQ(load()->entries.at("slack"), slack_entry("xoxp-secret-new"));
}

TEST_F(Vault, WithoutProtectionTheChangeStaysInMemoryAndTheFileUntouched)
{
    {
        auto vault = load();
        ASSERT_TRUE(set_vault_entry(*vault, "slack", slack_entry()));
    }
    std::string const before = bytes_of(file());
    auto vault = load_vault(folder.path(), nullptr);
    auto stored = set_vault_entry(*vault, "jira", json { { "accessToken", kJiraToken } });
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), kProtectionUnavailable);
    EXPECT_EQ(access_token_of(vault_entry(*vault, "jira").value_or(json())), kJiraToken);
    EXPECT_EQ(bytes_of(file()), before);
    EXPECT_FALSE(fs::exists(side_file()));
}

TEST_F(Vault, InItsNoWriteStateChangesStayInMemory)
{
    auto vault = load();
    ASSERT_TRUE(set_vault_entry(*vault, "slack", slack_entry()));
    std::string const before = bytes_of(file());
    vault->no_write = true;
    EXPECT_TRUE(set_vault_entry(*vault, "slack", std::nullopt));
    EXPECT_TRUE(merge_jira_vault_entry(*vault, json { { "name", "Ann" } }));
    EXPECT_FALSE(vault_entry(*vault, "slack"));
    EXPECT_EQ(bytes_of(file()), before);
    EXPECT_FALSE(fs::exists(side_file()));
}

// A careless or hostile local program leaves a link where the rewrite writes:
// the link's target keeps its bytes and mode, and the vault ends a private
// file of its own.
struct PlantedLink {
    char const* name;
    bool at_side_file; // else at the vault's own name
    bool target_exists;
};

void PrintTo(PlantedLink const& c, std::ostream* out)
{
    *out << c.name;
}

class VaultWithLink : public Vault, public ::testing::WithParamInterface<PlantedLink> { };

TEST_P(VaultWithLink, IsNeitherFollowedNorKept)
{
    TempFolder elsewhere;
    fs::path const target = elsewhere / "victim";
    if (GetParam().target_exists) {
        std::ofstream(target) << "not yours";
        fs::permissions(target,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    auto vault = load();
    fs::create_symlink(target, GetParam().at_side_file ? side_file() : file());

    ASSERT_TRUE(set_vault_entry(*vault, "slack", slack_entry()));

    if (GetParam().target_exists) {
        EXPECT_EQ(bytes_of(target), "not yours");
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
    EXPECT_EQ(fs::symlink_status(file()).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(fs::symlink_status(side_file())));
    EXPECT_EQ(load()->entries.at("slack"), slack_entry());
}

INSTANTIATE_TEST_SUITE_P(Planted, VaultWithLink,
    ::testing::Values(PlantedLink { "at_the_side_file", true, true },
        PlantedLink { "dangling_at_the_side_file", true, false },
        PlantedLink { "at_the_vault_file", false, true },
        PlantedLink { "dangling_at_the_vault_file", false, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(Vault, AStaleSideFileIsReplacedNotReused)
{
    auto vault = load();
    std::ofstream(side_file()) << "left by a rewrite that stopped";
    fs::permissions(side_file(), fs::perms::all);
    ASSERT_TRUE(set_vault_entry(*vault, "slack", slack_entry()));
    EXPECT_FALSE(fs::exists(side_file()));
    EXPECT_EQ(
        fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(load()->entries.at("slack"), slack_entry());
}

std::string step_name(VaultWriteStep step)
{
    static char const* const names[]
        = { "open_side_file", "write", "flush", "close", "rename", "flush_folder", "done" };
    return names[static_cast<int>(step)];
}

std::vector<VaultWriteStep> const kSteps { VaultWriteStep::open_side_file, VaultWriteStep::write,
    VaultWriteStep::flush, VaultWriteStep::close, VaultWriteStep::rename, VaultWriteStep::flush_folder,
    VaultWriteStep::done };

TEST_F(Vault, AFailureAtAnyStepGivesTheSystemsTextAndLeavesTheOldFileWhole)
{
    auto vault = load();
    ASSERT_TRUE(set_vault_entry(*vault, "slack", slack_entry()));
    std::string const old_state = opened_file();
    for (VaultWriteStep step : kSteps) {
        SCOPED_TRACE(step_name(step));
        vault->before_step = [step](VaultWriteStep now) { return now == step ? ENOSPC : 0; };
        auto stored = set_vault_entry(*vault, "jira", json { { "accessToken", kJiraToken } });
        vault->before_step = nullptr;
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error(), "No space left on device");
        bool const renamed = step == VaultWriteStep::flush_folder || step == VaultWriteStep::done;
        auto const opened = read_vault_entries(opened_file());
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->count("jira"), renamed ? 1u : 0u);
        // A failing rename leaves the side file beside the unchanged vault.
        EXPECT_EQ(fs::exists(side_file()), step > VaultWriteStep::open_side_file && !renamed);
        ASSERT_TRUE(set_vault_entry(*vault, "jira", std::nullopt));
        EXPECT_EQ(opened_file(), old_state);
    }
}

// The state the file holds after a child process, rewriting it from `old_state`
// to `new_state`, was killed by SIGKILL.
class KilledRewrite : public Vault {
protected:
    void SetUp() override
    {
        Vault::SetUp();
        auto vault = load();
        ASSERT_TRUE(set_vault_entry(*vault, "slack", slack_entry()));
        old_state = opened_file();
    }

    // Runs `rewrite` in a child that SIGKILL ends, and answers whether it died so.
    bool killed_child(
        std::function<void(TokenVault&)> const& rewrite, std::function<void(pid_t)> const& killer)
    {
        pid_t child = ::fork();
        if (child == 0) {
            auto vault = load();
            rewrite(*vault);
            ::_exit(0);
        }
        killer(child);
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    std::string old_state;
    json const new_entry { { "accessToken", kJiraToken } };
};

TEST_F(KilledRewrite, AtEachStepLeavesTheOldOrTheNewFileWhole)
{
    for (VaultWriteStep step : kSteps) {
        SCOPED_TRACE(step_name(step));
        bool died = killed_child(
            [&](TokenVault& vault) {
                vault.before_step = [step](VaultWriteStep now) {
                    if (now == step)
                        ::kill(::getpid(), SIGKILL);
                    return 0;
                };
                (void)set_vault_entry(vault, "jira", new_entry);
            },
            [](pid_t) {});
        ASSERT_TRUE(died);
        auto const entries = load()->entries;
        bool const renamed = step == VaultWriteStep::flush_folder || step == VaultWriteStep::done;
        EXPECT_EQ(entries.count("jira"), renamed ? 1u : 0u);
        EXPECT_EQ(entries.at("slack"), slack_entry());
        EXPECT_TRUE(lines.empty()) << lines.front();
        // Back to the old state for the next step.
        auto vault = load();
        ASSERT_TRUE(set_vault_entry(*vault, "jira", std::nullopt));
    }
}

TEST_F(KilledRewrite, AtAnyMomentLeavesTheOldOrTheNewFileWhole)
{
    std::mt19937 random(12345);
    for (int round = 0; round < 30; ++round) {
        auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random));
        bool died = killed_child(
            [&](TokenVault& vault) {
                for (int i = 0;; ++i)
                    (void)set_vault_entry(vault, "jira", i % 2 ? json() : new_entry);
            },
            [&](pid_t child) {
                std::this_thread::sleep_for(delay);
                ::kill(child, SIGKILL);
            });
        ASSERT_TRUE(died);
        auto const entries = load()->entries;
        ASSERT_TRUE(lines.empty()) << "round " << round << ": " << lines.front();
        EXPECT_EQ(entries.at("slack"), slack_entry());
        if (entries.count("jira")) {
            EXPECT_TRUE(entries.at("jira") == new_entry || entries.at("jira").is_null());
        }
    }
}

TEST_F(Vault, ConcurrentChangesNeverInterleaveOnTheSideFile)
{
    auto vault = load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&vault, t] {
            for (int i = 0; i < 10; ++i)
                EXPECT_TRUE(set_vault_entry(*vault, "k" + std::to_string(t), json { { "n", i } }));
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto again = load();
    EXPECT_EQ(again->entries, vault->entries);
    EXPECT_EQ(again->entries.size(), 4u);
}

} // namespace
