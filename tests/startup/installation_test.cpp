/*
 * Checks how installation settings are read from two JSON files, with the user's keys laid over
 * the system's. The fixture places both paths in a temporary folder and collects the diagnostic
 * lines, so a case writes its files, calls read() and checks both the values and how many lines
 * were reported. A missing file is silent. A file that cannot be used is dropped whole with one
 * line, while the other file still counts.
 */
#include "os/log.hpp"
#include "startup/installation.hpp"
#include "support/temp_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace zelvo {
namespace {

namespace fs = std::filesystem;

class Installation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink holds this, so TearDown has to reset it; a line reported later would otherwise
        // reach a destroyed fixture.
        set_diagnostic_sink([this](std::string_view line) { lines.emplace_back(line); });
    }
    void TearDown() override { set_diagnostic_sink(nullptr); }

    // Makes no folders. Tests that write the user file create "data" first, since the stream would
    // otherwise fail to open and write nothing, without a word.
    void write(fs::path const& file, std::string const& text) { std::ofstream(file) << text; }
    InstallationSettings read() { return read_installation_settings(system_file, user_file); }

    // Must stay above the two paths: members are initialised in the order they are declared, and
    // both paths are built from it.
    testing::TempFolder folder;
    fs::path system_file = folder / "installation.json";
    fs::path user_file = user_installation_file(folder / "data");
    std::vector<std::string> lines;
};

// The mixed case in the addresses and the domain shows whether reading keeps values as written.
constexpr char const* full_file = R"({
  "trackerSite": "acme.atlassian.net",
  "deliverablesSender": "pmo@acme.example",
  "deliverablesSubject": "Deliverables",
  "deliverablesColumn": "Dana",
  "projectManagers": ["Lee@Acme.Example", "KIM@ACME.EXAMPLE"],
  "mailDomain": "Acme.Example",
  "slackClientId": "1234567890123.1234567890123",
  "updateEndpoint": "https://updates.acme.example/updates/latest.json",
  "mailStore": "~/Mail/work"
})";

TEST_F(Installation, MissingFilesGiveEmptyValuesSilently)
{
    EXPECT_EQ(user_file, folder / "data" / "installation.json");
    InstallationSettings settings = read();
    EXPECT_EQ(settings.tracker_site, "");
    EXPECT_TRUE(settings.project_managers.empty());
    EXPECT_EQ(settings.update_endpoint, "");
    EXPECT_TRUE(lines.empty());
}

TEST_F(Installation, ReadsEveryKey)
{
    write(system_file, full_file);
    InstallationSettings settings = read();
    EXPECT_EQ(settings.tracker_site, "acme.atlassian.net");
    EXPECT_EQ(settings.deliverables_sender, "pmo@acme.example");
    EXPECT_EQ(settings.deliverables_subject, "Deliverables");
    EXPECT_EQ(settings.deliverables_column, "Dana");
    EXPECT_EQ(
        settings.project_managers, (std::vector<std::string> { "Lee@Acme.Example", "KIM@ACME.EXAMPLE" }));
    EXPECT_EQ(settings.mail_domain, "Acme.Example");
    EXPECT_EQ(settings.slack_client_id, "1234567890123.1234567890123");
    EXPECT_EQ(settings.update_endpoint, "https://updates.acme.example/updates/latest.json");
    EXPECT_EQ(settings.mail_store, "~/Mail/work");
    EXPECT_TRUE(lines.empty());
}

TEST_F(Installation, PartialFileLeavesTheRestEmpty)
{
    // "laterKey" is not a known key; it is passed over without a line and does not spoil the file.
    write(system_file, R"({"trackerSite": "acme.atlassian.net", "laterKey": 5})");
    InstallationSettings settings = read();
    EXPECT_EQ(settings.tracker_site, "acme.atlassian.net");
    EXPECT_EQ(settings.deliverables_sender, "");
    EXPECT_TRUE(settings.project_managers.empty());
    EXPECT_TRUE(lines.empty());
}

TEST_F(Installation, UserFileOverridesKeyByKey)
{
    write(system_file, full_file);
    fs::create_directory(folder / "data");
    // A key that is present counts even when its value is empty: "" and [] replace the system's
    // values, while keys left out keep them.
    write(user_file, R"({"deliverablesColumn": "Robin", "slackClientId": "", "projectManagers": []})");
    InstallationSettings settings = read();
    EXPECT_EQ(settings.deliverables_column, "Robin");
    EXPECT_EQ(settings.slack_client_id, "");
    EXPECT_TRUE(settings.project_managers.empty());
    EXPECT_EQ(settings.tracker_site, "acme.atlassian.net");
    EXPECT_EQ(settings.mail_domain, "Acme.Example");
    EXPECT_TRUE(lines.empty());
}

TEST_F(Installation, AnInvalidFileIsIgnoredWholeWithOneLine)
{
    struct Case {
        std::string text;
        std::string cause;
    };
    // Where a row has a good trackerSite next to a bad value, the good one must be lost too, so
    // nothing may be taken over before the whole file has been checked. The last row fails as JSON
    // because the byte 0xff is not valid UTF-8.
    for (auto const& [text, cause] : std::vector<Case> {
             { "{\"trackerSite\": ", "it is not valid JSON" },
             { "[\"acme.atlassian.net\"]", "it is not a JSON object" },
             { R"({"trackerSite": "a", "mailDomain": 7})", "\"mailDomain\" is not a text" },
             { R"({"trackerSite": "a", "projectManagers": "lee@acme.example"})",
                 "\"projectManagers\" is not a list of texts" },
             { R"({"trackerSite": "a", "projectManagers": ["lee@acme.example", null]})",
                 "\"projectManagers\" is not a list of texts" },
             { "{\"trackerSite\": \"\xff\"}", "it is not valid JSON" },
         }) {
        // The lines gather over the whole test, so each row starts from none to make the count of
        // one meaningful.
        lines.clear();
        write(system_file, text);
        InstallationSettings settings = read();
        EXPECT_EQ(settings.tracker_site, "") << text;
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_EQ(lines[0], "Zelvo: installation settings in " + system_file.string() + " ignored: " + cause);
    }
}

TEST_F(Installation, AnInvalidUserFileKeepsTheSystemValues)
{
    write(system_file, full_file);
    fs::create_directory(folder / "data");
    // "Robin" is a good value, but mailDomain is not a text, so the whole user file is dropped and
    // "Dana" stays.
    write(user_file, R"({"deliverablesColumn": "Robin", "mailDomain": false})");
    InstallationSettings settings = read();
    EXPECT_EQ(settings.deliverables_column, "Dana");
    EXPECT_EQ(settings.mail_domain, "Acme.Example");
    ASSERT_EQ(lines.size(), 1u);
    // The line must name the user file, so that a reader knows which of the two was ignored.
    EXPECT_TRUE(lines[0].starts_with("Zelvo: installation settings in " + user_file.string() + " ignored: "));
}

TEST_F(Installation, AnUnreadableFileGivesEmptyValuesWithOneLine)
{
    // A folder in the file's place exists but cannot be read as a file, so it is reported, unlike
    // a missing file.
    fs::create_directory(system_file);
    InstallationSettings settings = read();
    EXPECT_EQ(settings.tracker_site, "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
        "Zelvo: installation settings in " + system_file.string()
            + " ignored: it cannot be read: Is a directory");
}

TEST_F(Installation, AddressesAndDomainReachTheReaderInLowerCase)
{
    write(system_file,
        R"({"projectManagers": ["Lee@Acme.Example", "ÅSA@ACME.EXAMPLE"], "mailDomain": "Acme.EXAMPLE"})");
    InstallationSettings settings = read();
    // Reading keeps the spelling; lower case comes only from the two helpers called below.
    EXPECT_EQ(settings.project_managers[1], "ÅSA@ACME.EXAMPLE");
    EXPECT_EQ(settings.mail_domain, "Acme.EXAMPLE");
    // "Å" takes two bytes in UTF-8, so lowering ASCII letters alone would leave it as it is; the
    // expected "åsa" needs real Unicode case mapping.
    EXPECT_EQ(project_manager_addresses(settings),
        (std::vector<std::string> { "lee@acme.example", "åsa@acme.example" }));
    EXPECT_EQ(company_mail_domain(settings), "acme.example");
}

} // namespace
} // namespace zelvo
