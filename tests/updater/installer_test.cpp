// The installer helper's work: the package check before anything is written,
// the swap of the install tree, and a whole install left behind whenever it
// stops.

#include "support/temp_folder.hpp"
#include "updater/installer/package_install.hpp"
#include "updater/installer/staging.hpp"
#include "updater/minisign_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using installer::InstallStep;

// The program of one version: it leaves a mark beside the install tree when it runs.
std::string program_of(std::string const& version)
{
    // The shell resolves $0 to the program inside the install tree, so the mark for "new" lands in
    // opt/started-new, outside the folder that gets swapped. The version is part of the script's
    // bytes, which lets whole_version() tell one program from another without running it.
    return "#!/bin/sh\necho " + version + " > \"$(dirname \"$0\")/../started-" + version + "\"\n";
}

// The program, version.txt and README each carry the version in their content, so a tree mixed
// from two versions shows up when they are compared. Entries without a mode get PackageEntry's
// 0644.
std::vector<PackageEntry> tree_of(std::string const& version)
{
    return { { "folder", "./", "", 0755 }, { "file", "./zelvo", program_of(version), 0755 },
        { "folder", "./share", "", 0755 }, { "file", "./share/version.txt", version },
        { "link", "./share/current", "version.txt" }, { "file", "./README", "Zelvo " + version } };
}

// SetUp leaves a complete old tree and a valid new package, so a test changes only what it is
// about and then runs job() through the installer. The temporary folder belongs to the fixture
// object, so tests do not see each other's trees or marks.
class Installer : public ::testing::Test {
protected:
    void SetUp() override
    {
        install = folder / "opt" / "zelvo";
        make_old_install();
    }

    // The old install, and the new package staged beside it.
    void make_old_install()
    {
        // The stop test calls this again after a round has installed the new tree. Without the
        // removal, entries the old tree lacks, such as the share/current link, would survive into
        // the next round.
        fs::remove_all(install);
        fs::create_directories(install / "share");
        write_bytes(install / "zelvo", program_of("old"));
        // A file written through ofstream gets no execute permission, so the mode is set by hand
        // to the 0755 that the packaged program has too.
        fs::permissions(install / "zelvo", fs::perms(0755));
        write_bytes(install / "share" / "version.txt", "old");
        write_bytes(install / "README", "Zelvo old");
        fs::create_directories(update_staging_folder(install));
        package = update_staging_folder(install) / "package.tar";
        write_bytes(package, make_package(tree_of("new")));
    }

    // The version the install tree holds, when it is whole: every file of one version.
    std::optional<std::string> whole_version()
    {
        // version.txt names the version that the other two files must agree with. A missing file
        // reads as an empty string, and program_of("") is not empty, so a missing tree gives
        // nullopt rather than a match of empty strings.
        auto version = read_bytes(install / "share" / "version.txt");
        if (read_bytes(install / "zelvo") != program_of(version)
            || read_bytes(install / "README") != "Zelvo " + version)
            return std::nullopt;
        return version;
    }

    // The job names no descriptor to wait on and uses the default limits. A test that needs the
    // waiting changes wait_fd in the returned job, and one that watches progress passes a
    // callback.
    installer::InstallJob job(std::function<void(InstallStep)> on_step = {})
    {
        return { .install = install,
            .package = package,
            .program = "zelvo",
            .wait_fd = -1,
            .limits = {},
            .on_step = std::move(on_step) };
    }

    // The started program's mark, once it is there.
    bool wait_for_mark(std::string const& version)
    {
        // The new program runs as a process of its own and may write its mark after
        // install_package() has returned, so the mark is polled for. The steady clock keeps the
        // 30-second limit independent of changes to the system time.
        auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(folder / "opt" / ("started-" + version))) {
            if (std::chrono::steady_clock::now() > give_up)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    TempFolder folder;
    fs::path install;
    fs::path package;
};

TEST_F(Installer, ReplacesTheTreeStartsTheNewProgramAndRemovesTheOld)
{
    auto installed = installer::install_package(job());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(whole_version(), "new");
    EXPECT_EQ(fs::read_symlink(install / "share" / "current"), "version.txt");
    // The package was staged in this folder too, so a finished install leaves neither the archive
    // nor the old tree there.
    EXPECT_FALSE(fs::exists(update_staging_folder(install)));
    EXPECT_TRUE(wait_for_mark("new"));
}

TEST_F(Installer, WaitsForTheProgramToEndFirst)
{
    // The pipe stands in for the running program: the installer gets the read end, and closing the
    // write end gives it end of file, as the program's exit would. O_CLOEXEC keeps a process
    // started by exec from holding a copy of the write end and so delaying that end of file.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::atomic<bool> ended { false };
    std::vector<InstallStep> steps;
    auto waiting = job([&](InstallStep step) {
        if (step == InstallStep::waited) {
            EXPECT_TRUE(ended.load());
        }
        steps.push_back(step);
    });
    waiting.wait_fd = ends[0];
    // The thread uses `waiting` by reference, and its callback writes to `steps`, so both must
    // stay alive and untouched until the join below.
    std::jthread helper([&] { EXPECT_TRUE(installer::install_package(waiting)); });
    // The flag must be set before the write end is closed. The other way round, the installer
    // could report the waited step while the flag is still false and fail the test by chance.
    ended = true;
    ::close(ends[1]); // the program's end
    helper.join();
    ::close(ends[0]);
    // Reading the steps needs no lock because the helper has been joined. The front entry shows
    // that no other step was reported ahead of the waiting.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), InstallStep::waited);
    EXPECT_EQ(whole_version(), "new");
}

TEST_F(Installer, StoppedAtAnyPointLeavesAWholeInstallAndTheNextRunFinishes)
{
    // Round N kills the install at its Nth reported step, and the loop ends with the first round
    // whose install runs out of steps before that. With three steps, rounds 1 to 3 would exit with
    // 99 and round 4 with 0, so a step added to the installer is covered without changing the
    // test.
    for (int stop_at = 1;; ++stop_at) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // After the fork this counter and the callback live in the child's own memory, so the
            // count starts at zero in each round. What the parent learns comes from the exit
            // status and the files on disk.
            int reached = 0;
            // As abrupt as a kill: nothing after this point runs, no destructor either.
            (void)installer::install_package(job([&](InstallStep) {
                if (++reached == stop_at)
                    ::_exit(99);
            }));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal, for example after a crash, has no exit status to read and
        // must not pass for a planned stop.
        ASSERT_TRUE(WIFEXITED(status));
        // The tree is looked at before anything repairs it. Old or new are both fine after a stop,
        // but a missing or mixed tree is not.
        auto version = whole_version();
        ASSERT_TRUE(version) << "stopped at point " << stop_at;
        // The child drops the installer's result and exits with 0 even when the install was
        // refused, so the version is what proves that the install went through.
        if (WEXITSTATUS(status) == 0) {
            EXPECT_EQ(version, "new");
            break;
        }
        // What the stopped run left does not keep the next one from finishing.
        if (!fs::exists(package)) {
            // A run stopped late may already have cleaned up its package, and perhaps the staging
            // folder with it. Both are put back so that the next run has something to install.
            fs::create_directories(package.parent_path());
            write_bytes(package, make_package(tree_of("new")));
        }
        auto again = installer::install_package(job());
        ASSERT_TRUE(again) << "after point " << stop_at << ": " << again.error();
        EXPECT_EQ(whole_version(), "new");
        // The rerun has put the new version in place. Going back to the old one gives the next
        // round the same start, so that the old tree can again be told from the new.
        make_old_install();
    }
}

TEST_F(Installer, AFailedInstallationLeavesTheOldTreeAndNoLeftovers)
{
    auto bad = tree_of("new");
    // The name stays inside the tree, but its parent share/version.txt is a regular file, so the
    // path cannot be created. The entry comes last, after the file it collides with.
    bad.push_back({ "file", "./share/version.txt/under-a-file", "x" });
    write_bytes(package, make_package(bad));
    auto installed = installer::install_package(job());
    ASSERT_FALSE(installed);
    EXPECT_EQ(whole_version(), "old");
    EXPECT_FALSE(fs::exists(update_staging_folder(install) / "new"));
}

// The extra entries are appended to a good tree, so the refusal must come from them and not from a
// missing program. The name becomes part of the test's name, where gtest takes only letters,
// digits and underscores.
struct BadPackage {
    std::string name;
    std::vector<PackageEntry> extra;
    std::string error;
};

class BadPackages : public Installer, public ::testing::WithParamInterface<BadPackage> { };

TEST_P(BadPackages, AreRefusedBeforeAnythingIsWritten)
{
    auto entries = tree_of("new");
    entries.insert(entries.end(), GetParam().extra.begin(), GetParam().extra.end());
    write_bytes(package, make_package(entries));
    auto installed = installer::install_package(job());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), GetParam().error);
    EXPECT_EQ(whole_version(), "old");
    EXPECT_FALSE(fs::exists(update_staging_folder(install) / "new"));
    EXPECT_FALSE(fs::exists(folder / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/zelvo-escaped"));
}

// An entry outside the tree is quoted as the archive spells it, the others without their leading
// "./". LinkClimbing points from share/up to the README inside the tree and is still refused, so a
// link may not climb even when it would stay inside. HugeEntry merely declares 8589934592 bytes,
// which is 8 GiB, so it has to be refused by its header.
INSTANTIATE_TEST_SUITE_P(Installer, BadPackages,
    ::testing::Values(BadPackage { "AbsolutePath", { { "file", "/tmp/zelvo-escaped", "x" } },
                          "the package has an entry outside its tree: /tmp/zelvo-escaped" },
        BadPackage { "DotDot", { { "file", "./share/../../escaped", "x" } },
            "the package has an entry outside its tree: ./share/../../escaped" },
        BadPackage { "LinkOut", { { "link", "./share/out", "../../escaped" } },
            "the package has a link out of its tree: share/out" },
        BadPackage { "LinkClimbing", { { "link", "./share/up", "../README" } },
            "the package has a link out of its tree: share/up" },
        BadPackage { "AbsoluteLink", { { "link", "./share/etc", "/etc" } },
            "the package has a link out of its tree: share/etc" },
        BadPackage { "HardLink", { { "hardlink", "./share/hard", "/etc/passwd" } },
            "the package has a hard link: share/hard" },
        BadPackage { "Fifo", { { "fifo", "./share/pipe", "" } },
            "the package has an entry that is not a file or folder: share/pipe" },
        BadPackage { "HugeEntry", { { "huge", "./share/huge", "8589934592" } },
            "the package has an entry too large: share/huge" }),
    [](auto const& info) { return info.param.name; });

TEST_F(Installer, RefusesACutOrForeignPackageAndOneWithoutTheProgram)
{
    auto whole = make_package(tree_of("new"));
    // Tar works in blocks of 512 bytes, and the first entry is a folder with a header and no
    // content. The cut at 1000 therefore falls 488 bytes into the second entry's header.
    write_bytes(package, whole.substr(0, 1000));
    EXPECT_TRUE(installer::check_package(package, "zelvo").error().starts_with("the package cannot be read"));
    write_bytes(package, "not an archive at all");
    EXPECT_TRUE(installer::check_package(package, "zelvo").error().starts_with("the package cannot be read"));
    // This archive is well formed, so the refusal comes from the search for the program and not
    // from reading the tar.
    write_bytes(package, make_package({ { "file", "./README", "no program" } }));
    EXPECT_EQ(installer::check_package(package, "zelvo").error(), "the package has no zelvo");
    write_bytes(package, whole);
    EXPECT_TRUE(installer::check_package(package, "zelvo"));
    // The program is the first entry with content, and its script of 54 bytes is over the limit of
    // 10, so the error names it.
    EXPECT_EQ(installer::check_package(
                  package, "zelvo", { .entry_bytes = 10, .total_bytes = 1 << 20, .entries = 100 })
                  .error(),
        "the package has an entry too large: zelvo");
    // Here each entry is within its own limit, and the sum is what fails: 54 bytes of program, 3
    // of version.txt and 9 of README make 66, above the 60 allowed.
    EXPECT_EQ(installer::check_package(
                  package, "zelvo", { .entry_bytes = 1 << 20, .total_bytes = 60, .entries = 100 })
                  .error(),
        "the package is too large when unpacked");
}

} // namespace
} // namespace zelvo::testing
