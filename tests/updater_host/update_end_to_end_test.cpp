// The self-updater in the real program: zelvo-headless runs from an install
// tree of its own, reaches our update host by its name over https, and the
// program's clock is moved to the first check. The package it installs holds a
// stand-in program that says its version when it starts.

#include "startup/startup_support.hpp"
#include "updater/minisign_support.hpp"
#include "updater_host/private_network_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <thread>

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The same name goes into the certificate, the hosts file and both URLs, so they cannot drift
// apart.
constexpr char const* host_name = "updates.zelvo.test";
constexpr char const* manifest_path = "/updates/latest.json";
constexpr char const* package_path = "/zelvo-linux-x86_64.tar";

// What the host serves. The defaults describe a good package, and each flag spoils one thing about
// it, so a failing case can set a single field.
struct Offer {
    std::string version;
    int package_status { 200 };
    bool other_key { false };
    bool tampered { false };
    bool truncated { false };
};

class UpdateEndToEnd : public ::testing::Test {
protected:
    // Builds an install tree and a data folder for each test, while the certificates are shared by
    // the whole process. The server is not started here: a test calls host() first and start()
    // after it, so that the answers are ready before the program can ask.
    void SetUp() override
    {
        auto problem = private_network_problem();
        ASSERT_TRUE(problem.empty()) << problem;
        certificates = serve_host_name(host_name);
        keys = make_minisign_keys(folder.path(), "maker");
        other = make_minisign_keys(folder.path(), "other");

        install = folder / "opt" / "zelvo";
        fs::create_directories(install);
        for (auto const* name : { "zelvo-headless", "zelvo-update" })
            fs::copy_file(fs::path(ZELVO_BIN_DIR) / name, install / name);
        // The version the tests compare against: still 0.1.1 at the end means nothing was
        // installed.
        write_bytes(install / "VERSION", "0.1.1");

        fs::create_directories(folders.data_folder());
        write_bytes(folders.data_folder() / "installation.json",
            json { { "updateEndpoint", fmt::format("https://{}{}", host_name, manifest_path) },
                { "updatePublicKey", keys.public_base64 } }
                .dump());
    }

    // The host's answers for an offer of `offer.version`: a package whose
    // program says that version when it starts.
    void host(Offer const& offer)
    {
        auto package = make_package({ { "folder", "./", "", 0755 },
            { "file", "./zelvo-headless",
                "#!/bin/sh\necho '{\"type\":\"started\",\"version\":\"" + offer.version + "\"}'\n", 0755 },
            { "file", "./zelvo-update", "#!/bin/sh\n", 0755 }, { "file", "./VERSION", offer.version } });
        write_bytes(folder / "package.tar", package);
        // Signed from the untouched file on disk. Any tampering comes afterwards and only in
        // memory, so the signature itself stays well formed.
        auto signature = minisign_sign(offer.other_key ? other : keys, folder / "package.tar", false,
            "zelvo " + offer.version + " linux-x86_64");
        // Flips one bit a third of the way in. The length stays the same, so only the content
        // differs from what was signed.
        if (offer.tampered)
            package[package.size() / 3] ^= 1;
        json manifest { { "version", offer.version },
            { "platforms",
                { { "linux-x86_64",
                    { { "url", fmt::format("https://{}{}", host_name, package_path) },
                        { "signature", signature } } } } } };
        std::string package_answer = http_answer(offer.package_status, package);
        // Cuts from the finished answer, so its head is still the one made for the whole package:
        // a package of 10,240 bytes would lose its last 5,120. The connection is then closed, so
        // the client does not wait for the rest.
        if (offer.truncated)
            package_answer = package_answer.substr(0, package_answer.size() - package.size() / 2);
        // The handler keeps its own copies of the answers because it outlives this function. The
        // URLs name no port, so the server has to listen on 443, the default for https.
        server = std::make_unique<HttpsTestServer>(
            certificates,
            [manifest = manifest.dump(), package_answer, truncated = offer.truncated](
                ServedRequest const& request) {
                if (request.target == manifest_path)
                    return ServedReply { .bytes = http_answer(200, manifest) };
                if (request.target == package_path)
                    return ServedReply { .bytes = package_answer, .close = truncated };
                return ServedReply { .bytes = http_answer(404, "") };
            },
            443);
    }

    std::unique_ptr<HeadlessChild> start()
    {
        // The manual clock starts at the real time and from then on moves by the tests' "clock"
        // requests.
        start_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
                       .count();
        auto child = std::make_unique<HeadlessChild>(folders,
            std::vector<std::string> { "--manual-clock", std::to_string(start_ms) },
            install / "zelvo-headless");
        EXPECT_TRUE(child->wait_started());
        return child;
    }

    static json panel_call(std::string const& channel)
    {
        return { { "op", "invoke" }, { "window", "panel" }, { "url", "zelvo://localhost/panel.html" },
            { "command", "panel" }, { "args", { { "channel", channel }, { "arg", nullptr } } } };
    }

    json panel(HeadlessChild& child, std::string const& channel)
    {
        return child.request(panel_call(channel));
    }

    // Waits for the avatar window's reminder with exactly this title. The contains check comes
    // first because other emitted payloads may have no reminder to index.
    static std::optional<json> said(HeadlessChild& child, std::string const& line)
    {
        return child.wait_output([&](json const& output) {
            return output.value("type", "") == "emit" && output.value("window", "") == "avatar"
                && output["payload"].contains("reminder") && output["payload"]["reminder"]["title"] == line;
        });
    }

    // Waits for the host to have been asked `count` times.
    bool asked(std::size_t count)
    {
        // Real time, not the program's manual clock: the limit is on how long the test itself
        // waits, and polling every 10 ms keeps that wait short.
        auto const give_up = std::chrono::steady_clock::now() + 60s;
        while (server->requests().size() < count) {
            if (std::chrono::steady_clock::now() > give_up)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // Ends the program and waits for it. Checks made after this see the final requests and files,
    // as the program can add no more.
    void quit(HeadlessChild& child)
    {
        child.send({ { "op", "quit" }, { "code", 0 } });
        EXPECT_EQ(child.wait_exit(), 0);
    }

    // Members are destroyed in reverse order, so the server stops before the folders are removed.
    TempFolder folder;
    StartupFolders folders;
    TestCertificates certificates;
    MinisignKeys keys;
    MinisignKeys other;
    fs::path install;
    std::unique_ptr<HttpsTestServer> server;
    int64_t start_ms { 0 };
};

TEST_F(UpdateEndToEnd, ANewerVersionIsFetchedAtTwoMinutesAnnouncedAndInstalledOnRequest)
{
    host({ .version = "0.2.0" });
    auto child = start();
    // Before the first check there is nothing to install, and the request is answered with an
    // error instead of being ignored.
    EXPECT_EQ(panel(*child, "update:install")["value"],
        (json { { "ok", false }, { "error", "No update is waiting" } }));
    // 120,000 ms are the two minutes after which the first check is due.
    EXPECT_TRUE(child->request({ { "op", "clock" }, { "advance", 120'000 } })["ok"]);
    ASSERT_TRUE(said(*child, "Update ready: Zelvo 0.2.0"))
        << fmt::format("{}", fmt::join(child->error_lines(), "\n"));
    auto requests = server->requests();
    // The manifest comes first and the package second. This has to be an ASSERT, since the next
    // line indexes the second request.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("accept"), "application/octet-stream");
    EXPECT_EQ(panel(*child, "panel:get")["value"]["update"], "0.2.0");

    // The program ends as the installer takes over, often before its answer is written: what
    // counts is the installer's work.
    child->send(panel_call("update:install"));
    // The new program's line is read through the old child's output, so this also shows that the
    // output stays connected across the installer.
    auto started
        = child->wait_output([](json const& line) { return line.value("type", "") == "started"; }, 60s);
    ASSERT_TRUE(started) << fmt::format("{}", fmt::join(child->error_lines(), "\n"));
    EXPECT_EQ((*started)["version"], "0.2.0");
    // The old program, the installer and the new program have all ended.
    EXPECT_EQ(child->wait_exit(), 0);
    EXPECT_EQ(read_bytes(install / "VERSION"), "0.2.0");
    EXPECT_FALSE(fs::exists(folder / "opt" / ".zelvo.update"));
    // The packaged updater is just "#!/bin/sh\n", 10 bytes, so this size proves that the updater
    // was replaced as well as the main program.
    EXPECT_EQ(fs::file_size(install / "zelvo-update"), 10u);
}

// An offered version need only differ from the running one: 0.0.9 is announced over 0.1.1. Without
// an install request the tree stays as it was, even after quitting.
TEST_F(UpdateEndToEnd, AnOlderVersionIsOfferedToo)
{
    host({ .version = "0.0.9" });
    auto child = start();
    EXPECT_TRUE(child->request({ { "op", "clock" }, { "advance", 120'000 } })["ok"]);
    ASSERT_TRUE(said(*child, "Update ready: Zelvo 0.0.9"));
    EXPECT_EQ(panel(*child, "panel:get")["value"]["update"], "0.0.9");
    quit(*child);
    EXPECT_EQ(read_bytes(install / "VERSION"), "0.1.1");
}

TEST_F(UpdateEndToEnd, TheRunningVersionIsNoUpdate)
{
    host({ .version = "0.1.1" });
    auto child = start();
    EXPECT_TRUE(child->request({ { "op", "clock" }, { "advance", 120'000 } })["ok"]);
    // Waits until the manifest has been asked for, as quitting earlier could end the program
    // before its check and prove nothing.
    ASSERT_TRUE(asked(1));
    quit(*child);
    EXPECT_EQ(server->requests().size(), 1u) << "no download";
    for (auto const& line : child->error_lines())
        EXPECT_EQ(line.find("update"), std::string::npos) << line;
}

TEST_F(UpdateEndToEnd, AnInstallTheUserCannotWriteNeverChecks)
{
    host({ .version = "0.2.0" });
    // Read-only even for root.
    ASSERT_EQ(::mount(install.c_str(), install.c_str(), nullptr, MS_BIND, nullptr), 0);
    // Linux ignores the read-only flag on a first bind mount, so it takes this second call.
    // Binding the folder onto itself makes it a mount of its own, which leaves the rest of the
    // temporary folder writable.
    ASSERT_EQ(::mount(nullptr, install.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    auto child = start();
    // Two steps of 86,400,000 ms, a day each, go well past the two minutes at which a writable
    // install would check.
    for (int day = 0; day < 2; ++day)
        EXPECT_TRUE(child->request({ { "op", "clock" }, { "advance", 86'400'000 } })["ok"]);
    // A request that runs after the moved clock's wake-ups: the panel's own data.
    EXPECT_EQ(panel(*child, "panel:get")["value"]["update"], nullptr);
    quit(*child);
    EXPECT_TRUE(server->requests().empty());
    ::umount(install.c_str());
}

// One row of the table below: the test's name, what the host serves, and the text expected after
// the "update check failed" prefix.
struct FailedUpdate {
    std::string name;
    Offer offer;
    std::string error;
};

class FailedUpdates : public UpdateEndToEnd, public ::testing::WithParamInterface<FailedUpdate> { };

TEST_P(FailedUpdates, AreSaidAndNeitherKeptNorAnnounced)
{
    host(GetParam().offer);
    auto child = start();
    EXPECT_TRUE(child->request({ { "op", "clock" }, { "advance", 120'000 } })["ok"]);
    // Matches on the prefix alone, so a wrong reason shows up as a readable difference below and
    // not as a timeout.
    auto line = child->wait_error(
        [](std::string const& line) { return line.starts_with("Zelvo: update check failed: "); });
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "Zelvo: update check failed: " + GetParam().error);
    EXPECT_EQ(panel(*child, "panel:get")["value"]["update"], nullptr);
    quit(*child);
    // Looks through everything the program wrote up to its exit, so a late announcement is caught
    // too.
    for (auto const& output : child->output())
        EXPECT_FALSE(output.value("type", "") == "emit" && output["payload"].contains("reminder"))
            << output.dump();
    EXPECT_EQ(read_bytes(install / "VERSION"), "0.1.1");
}

// Each case differs from a good offer in one field, so the expected error can be tied to that
// field. The names become part of the test names, where GoogleTest allows no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(UpdateEndToEnd, FailedUpdates,
    ::testing::Values(FailedUpdate { "DownloadNotFound", { .version = "0.2.0", .package_status = 404 },
                          "Download request failed with status: 404" },
        FailedUpdate { "SignedByAnotherKey", { .version = "0.2.0", .other_key = true },
            "the package was signed with another key" },
        FailedUpdate { "TamperedPackage", { .version = "0.2.0", .tampered = true },
            "the package's signature does not match" },
        FailedUpdate { "TruncatedDownload", { .version = "0.2.0", .truncated = true },
            "network error: the download was cut short" }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace zelvo::testing
