// The self-updater over an update host that the test answers for: the check,
// the download, the signature check, the waiting update with its line, and
// the installation on request.

#include "app/update_slot.hpp"
#include "reminders/reminder_app_support.hpp"
#include "support/temp_folder.hpp"
#include "updater/minisign_support.hpp"
#include "updater/self_updater.hpp"

#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace zelvo::testing {
namespace {

using nlohmann::json;

// The updater is built with this address, and the manifest that offer() writes leads to the other.
// Cases that break one of the two answers find it in the host's map by the same constant.
constexpr char const* endpoint = "https://updates.example/updates/latest.json";
constexpr char const* package_url = "https://updates.example/zelvo.tar";

// The update host: answers by address, and counts what it was asked.
struct Host {
    // Guards the answers and the requests, because the updater may run on a thread of its own
    // while the test changes answers or counts.
    std::mutex mutex;
    std::condition_variable asked;
    std::map<std::string, std::pair<uint16_t, std::string>> answers;
    std::vector<HttpRequest> requests;

    // A request is recorded before its answer is looked up, so failed ones count as well. An
    // address without an answer behaves like an unreachable host, which is not the same as an
    // answer with status 404.
    std::expected<HttpResponse, std::string> send(HttpRequest const& request)
    {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        asked.notify_all();
        auto found = answers.find(request.url);
        if (found == answers.end())
            return std::unexpected(std::string("network error: no such host"));
        return HttpResponse { found->second.first, {}, found->second.second };
    }

    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return requests.size();
    }

    bool wait_for(std::size_t count)
    {
        std::unique_lock lock(mutex);
        // The condition looks at the total so far, so a request that came before the wait began is
        // not missed. After 30 seconds without enough requests the result is false instead of a
        // hang.
        return asked.wait_for(lock, std::chrono::seconds(30), [&] { return requests.size() >= count; });
    }
};

// Records what the updater would have done to the machine: the packages handed to an installer and
// the codes it wanted to exit with. With `refuse` set, the installer fails to start and nothing is
// recorded.
struct Installs {
    std::mutex mutex;
    std::vector<std::string> packages; // the bytes each installer found
    std::vector<int> exits;
    bool refuse { false };
};

// Puts a real updater into the app but replaces its surroundings: the network, the ending of the
// program and the installer. The members are public because the FailedCheck functions, which are
// not part of the class, arrange the host through them.
class SelfUpdaterTest : public ReminderApp {
public:
    void SetUp() override
    {
        // The base class goes first, because the registration further down needs its app().
        ReminderApp::SetUp();
        keys = make_minisign_keys(folder.path(), "maker");
        other = make_minisign_keys(folder.path(), "other");
        place = InstallPlace { folder / "opt" / "zelvo", "zelvo", folder / "opt" / "zelvo" / "zelvo-update" };
        std::filesystem::create_directories(place.folder);
        // The updater believes that it runs version 0.1.1. The replacements for network, exit and
        // installer capture shared pointers of their own, because the fixture's members are
        // destroyed before its base class and the updater must not be left with dangling ones.
        register_self_updater(app(), [this](shell::App const&) {
            return build_updater(
                { endpoint, keys.public_base64, "passive", place },
                [host = host](HttpRequest const& request) { return host->send(request); },
                SemanticVersion { 0, 1, 1, "", "" }, version_differs, [] {},
                [installs = installs](int code) {
                    // The code is noted and the call returns, where a real exit would end the test
                    // program.
                    std::lock_guard lock(installs->mutex);
                    installs->exits.push_back(code);
                },
                [installs = installs](InstallPlace const&,
                    std::filesystem::path const& package) -> std::expected<void, std::string> {
                    std::lock_guard lock(installs->mutex);
                    if (installs->refuse)
                        return std::unexpected(std::string("the installer cannot be started: refused"));
                    // The bytes are read during the call, so the record does not depend on the
                    // package file staying on disk afterwards.
                    installs->packages.push_back(read_bytes(package));
                    return {};
                });
        });
    }

    // The host offers `version` with this package, signed by `signer`.
    void offer(std::string const& version, std::string const& bytes, MinisignKeys const& signer,
        uint16_t package_status = 200)
    {
        // This file exists for minisign to sign. The updater gets the same bytes from the host's
        // answer instead.
        write_bytes(folder / "package.tar", bytes);
        auto signature = minisign_sign(signer, folder / "package.tar");
        json manifest { { "version", version },
            { "platforms", { { "linux-x86_64", { { "url", package_url }, { "signature", signature } } } } } };
        // The lock is taken after minisign has finished, so a running updater thread is not held
        // up by it. Both answers change under one lock, but a check makes two separate requests,
        // so an offer should not be replaced while a check is under way.
        std::lock_guard lock(host->mutex);
        host->answers[endpoint] = { 200, manifest.dump() };
        host->answers[package_url] = { package_status, bytes };
    }

    std::vector<std::string> lines()
    {
        std::vector<std::string> said;
        for (auto const& line : announcements())
            said.push_back(line["reminder"]["title"]);
        return said;
    }

    TempFolder folder;
    MinisignKeys keys;
    MinisignKeys other;
    InstallPlace place;
    std::shared_ptr<Host> host { std::make_shared<Host>() };
    std::shared_ptr<Installs> installs { std::make_shared<Installs>() };
};

TEST_F(SelfUpdaterTest, ANewerVersionIsDownloadedVerifiedKeptAndAnnouncedOnce)
{
    offer("0.2.0", "package 0.2.0", keys);
    ASSERT_TRUE(check_and_download_update(app()));
    EXPECT_EQ(pending_update_version(app()), "0.2.0");
    EXPECT_EQ(lines(), std::vector<std::string> { "Update ready: Zelvo 0.2.0" });
    // The check has already announced the update, so asking again says nothing and adds no second
    // line.
    EXPECT_FALSE(announce_update_once(app()));
    EXPECT_EQ(lines().size(), 1u);
    // One request fetches the manifest and one the package, in that order.
    ASSERT_EQ(host->requests.size(), 2u);
    EXPECT_EQ(host->requests[1].url, package_url);
    EXPECT_EQ(host->requests[1].headers, (HeaderPairs { { "Accept", "application/octet-stream" } }));
    EXPECT_TRUE(host->requests[1].download_limit);
}

struct VersionOffer {
    std::string name;
    std::string version;
    bool offered;
};

class OfferedVersions : public SelfUpdaterTest, public ::testing::WithParamInterface<VersionOffer> { };

TEST_P(OfferedVersions, AreTheOnesThatDifferFromTheRunningOne)
{
    offer(GetParam().version, "package", keys);
    ASSERT_TRUE(check_and_download_update(app()));
    EXPECT_EQ(
        pending_update_version(app()), GetParam().offered ? std::optional(GetParam().version) : std::nullopt);
    // For a version equal to the running one the check stops after the manifest, and the package
    // is not fetched.
    EXPECT_EQ(host->count(), GetParam().offered ? 2u : 1u);
}

// The running version is 0.1.1. The older 0.0.9 and the pre-release of 0.1.1 are offered too,
// since any difference counts, so a host can also take its users back to an earlier version.
INSTANTIATE_TEST_SUITE_P(SelfUpdater, OfferedVersions,
    ::testing::Values(VersionOffer { "TheSameVersion", "0.1.1", false },
        VersionOffer { "AnOlderOne", "0.0.9", true }, VersionOffer { "OtherBuildMetadata", "0.1.1+2", true },
        VersionOffer { "APreRelease", "0.1.1-rc.1", true }),
    [](auto const& info) { return info.param.name; });

// `arrange` runs in the test body, after SetUp has made the keys and the host, which do not exist
// yet when the list of cases is built.
struct FailedCheck {
    std::string name;
    std::function<void(SelfUpdaterTest&)> arrange;
    std::string error;
};

class FailedChecks : public SelfUpdaterTest, public ::testing::WithParamInterface<FailedCheck> { };

TEST_P(FailedChecks, StoreNothingAndSayNothing)
{
    GetParam().arrange(*this);
    auto checked = check_and_download_update(app());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), GetParam().error);
    // A package that fails at any of these points must not be kept, since whatever is pending can
    // be installed on request.
    EXPECT_EQ(pending_update_version(app()), std::nullopt);
    EXPECT_TRUE(lines().empty());
}

INSTANTIATE_TEST_SUITE_P(SelfUpdater, FailedChecks,
    ::testing::Values(FailedCheck { "DownloadNotFound",
                          [](SelfUpdaterTest& test) { test.offer("0.2.0", "package", test.keys, 404); },
                          "Download request failed with status: 404" },
        FailedCheck { "SignedByAnotherKey",
            [](SelfUpdaterTest& test) { test.offer("0.2.0", "package", test.other); },
            "the package was signed with another key" },
        FailedCheck { "TamperedPackage",
            [](SelfUpdaterTest& test) {
                test.offer("0.2.0", "package", test.keys);
                // The signature was made for "package". The host now serves bytes of the same
                // length with one letter changed, so a comparison of sizes would not notice.
                test.host->answers[package_url].second = "packagf";
            },
            "the package's signature does not match" },
        FailedCheck { "ManifestMissing",
            [](SelfUpdaterTest& test) {
                test.offer("0.2.0", "package", test.keys);
                // The body is still a valid manifest with a good offer, so the check passes only
                // if the status is judged before the body is used.
                test.host->answers[endpoint].first = 404;
            },
            "Update manifest request failed with status: 404" },
        FailedCheck { "HostUnreachable", [](SelfUpdaterTest&) {}, "network error: no such host" }),
    [](auto const& info) { return info.param.name; });

TEST_F(SelfUpdaterTest, WhileTheScreenIsLockedTheLineWaitsForTheFirstChanceAfter)
{
    // The lock holds back the announcement but not the download, so the check succeeds and the
    // update waits without a line.
    lock()->part<Mood>().locked = true;
    offer("0.2.0", "package", keys);
    ASSERT_TRUE(check_and_download_update(app()));
    EXPECT_FALSE(announce_update_once(app()));
    EXPECT_TRUE(lines().empty());
    lock()->part<Mood>().locked = false;
    // The attempt made under the lock did not use up the single announcement. This one does, and
    // the next call returns false.
    EXPECT_TRUE(announce_update_once(app()));
    EXPECT_FALSE(announce_update_once(app()));
    EXPECT_EQ(lines(), std::vector<std::string> { "Update ready: Zelvo 0.2.0" });
}

TEST_F(SelfUpdaterTest, InstallingHandsTheVerifiedPackageToTheInstallerAndEndsTheProgram)
{
    offer("0.2.0", "package 0.2.0", keys);
    ASSERT_TRUE(check_and_download_update(app()));
    EXPECT_TRUE(install_pending_update(app()));
    EXPECT_EQ(installs->packages, std::vector<std::string> { "package 0.2.0" });
    // Exit code 0 is asked for once, after the installer has taken the package.
    EXPECT_EQ(installs->exits, std::vector<int> { 0 });
    EXPECT_EQ(pending_update_version(app()), std::nullopt);
    // The first request used up the waiting update, so a second one cannot start another
    // installer.
    EXPECT_EQ(install_pending_update(app()).error(), "No update is waiting");
    EXPECT_EQ(installs->packages.size(), 1u);
}

TEST_F(SelfUpdaterTest, AFailedInstallationDropsTheUpdateAndTheNextCheckFetchesItAgain)
{
    offer("0.2.0", "package", keys);
    ASSERT_TRUE(check_and_download_update(app()));
    installs->refuse = true;
    // The count is taken after the check, so only a refresh caused by the failed installation can
    // raise it.
    int refreshes = record->panel_refreshes;
    EXPECT_EQ(install_pending_update(app()).error(),
        "The update could not be installed. Zelvo will try again tomorrow.");
    EXPECT_EQ(pending_update_version(app()), std::nullopt);
    EXPECT_GT(record->panel_refreshes, refreshes);
    // With no installer running, ending the program would leave the user with nothing, so it must
    // go on.
    EXPECT_TRUE(installs->exits.empty());

    // `refuse` is still set, but it concerns the installer alone. Since the failed update was
    // dropped, the same version is fetched again as if it were new.
    ASSERT_TRUE(check_and_download_update(app()));
    EXPECT_EQ(pending_update_version(app()), "0.2.0");
}

TEST_F(SelfUpdaterTest, InstallingChecksTheSignatureAgain)
{
    offer("0.2.0", "package", keys);
    ASSERT_TRUE(check_and_download_update(app()));
    {
        // The update passed its check when it was downloaded, and its bytes are changed afterwards
        // under the updater's own mutex. The block releases that mutex before the installation is
        // asked for, so the call does not meet a lock its own thread holds.
        auto& updater = app().state<SelfUpdater>();
        std::lock_guard lock(updater.mutex);
        updater.pending->bytes = "changed in memory";
    }
    EXPECT_EQ(install_pending_update(app()).error(),
        "The update could not be installed. Zelvo will try again tomorrow.");
    EXPECT_TRUE(installs->packages.empty());
}

TEST_F(SelfUpdaterTest, TheFirstCheckComesTwoMinutesAfterTheStartAndAFailedOneADayLater)
{
    // The start time is read before the thread exists and handed to it, so the two minutes count
    // from here however late the thread gets to run.
    auto const started = clock.now_ms();
    std::jthread thread([this, started](std::stop_token stop) { updater_thread(app(), stop, started); });
    // This stops one millisecond short of two minutes, which are 120'000. The loop below waits
    // until the thread sleeps on the test clock, since a count of zero would mean nothing if it
    // had not run yet.
    clock.advance_ms(119'999);
    while (clock_waiters() == 0)
        std::this_thread::yield();
    EXPECT_EQ(host->count(), 0u);
    clock.advance_ms(1);
    ASSERT_TRUE(host->wait_for(1));
    // No host answered: the next try is a day later.
    while (clock_waiters() == 0)
        std::this_thread::yield();
    // The offer is made after the first try has failed, so the later success can only come from a
    // second check.
    offer("0.2.0", "package", keys);
    // One day: 24 × 60 × 60 × 1000 milliseconds.
    clock.advance_ms(86'400'000);
    // The failed first try made one request, and the second check adds the manifest and the
    // package, which makes three.
    ASSERT_TRUE(host->wait_for(3));
    thread.request_stop();
    // The thread may be asleep on the test clock, which no longer moves, so it is woken to notice
    // the stop request.
    wake_clock_waiters();
    // The third request is counted before its answer has been verified and stored. Joining first
    // makes sure that the check is over when the pending version is read.
    thread.join();
    EXPECT_EQ(pending_update_version(app()), "0.2.0");
}

} // namespace
} // namespace zelvo::testing
