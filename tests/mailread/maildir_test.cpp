/*
 * Checks scan_maildir and the lookups on its result against small stores built in a temporary
 * folder. The fixture's helpers create folders and mails on demand, and whole listings are
 * compared as sorted paths, so the order in which a directory is read does not matter. The entry
 * id tests look up ids from one scan in a later one, after a mail has moved, and try hand-made ids
 * that must find nothing.
 */
#include "mailread/maildir.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace zelvo::mailread;
namespace fs = std::filesystem;

class Maildir : public testing::Test {
protected:
    fs::path root() const { return m_folder / "Maildir"; }

    // Makes cur and new where they are missing, so repeated calls for one folder are harmless. An
    // empty `dir` stands for the top folder. root() only names a path, so the store does not exist
    // until a test creates a folder in it.
    fs::path folder(std::string const& dir) const
    {
        fs::path path = root() / dir;
        fs::create_directories(path / "cur");
        fs::create_directories(path / "new");
        return path;
    }

    void mail(std::string const& dir, std::string const& sub, std::string const& name, int64_t seconds = 1000)
    {
        fs::path file = folder(dir) / sub / name;
        std::ofstream(file) << "Subject: x\n\nbody\n";
        // The temporary stream above has closed by now, so no later write replaces the
        // modification time set here.
        timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }

    // Joins folder, subfolder and file name; a mail in the top folder, whose dir is empty, comes
    // out as "/cur/name".
    std::vector<std::string> names(MaildirScan const& scan) const
    {
        std::vector<std::string> found;
        for (auto const& file : scan.files)
            found.push_back(
                scan.folders[file.folder].dir + "/" + (file.is_new ? "new/" : "cur/") + file.name);
        std::ranges::sort(found);
        return found;
    }

private:
    zelvo::testing::TempFolder m_folder;
};

TEST_F(Maildir, ListsTheMessagesOfEachFolderWithTheirKind)
{
    mail("", "new", "1.a.host");
    mail("", "cur", "2.b.host:2,FS", 1700000000);
    mail(".Sent", "cur", "3.c.host:2,S");
    mail(".Sent.2023", "cur", "8.h.host:2,S");
    mail(".Work.Clients", "cur", "4.d.host:2,");
    mail(".Trash", "cur", "5.e.host:2,S");
    mail(".Archive.2023", "cur", "6.f.host:2,S");
    mail(".Junkyard", "cur", "7.g.host:2,S");

    // With false, the mails in .Trash and .Archive.2023 stay out, while .Junkyard is listed like
    // an ordinary folder.
    auto scan = scan_maildir(root(), false);
    ASSERT_TRUE(scan) << scan.error();
    // In byte order '.' comes just before '/', which puts .Sent.2023 ahead of .Sent and the top
    // folder last.
    EXPECT_EQ(names(*scan),
        (std::vector<std::string> { ".Junkyard/cur/7.g.host:2,S", ".Sent.2023/cur/8.h.host:2,S",
            ".Sent/cur/3.c.host:2,S", ".Work.Clients/cur/4.d.host:2,", "/cur/2.b.host:2,FS",
            "/new/1.a.host" }));
    for (auto const& file : scan->files) {
        std::string const& dir = scan->folders[file.folder].dir;
        // A subfolder of .Sent counts as sent too, as .Sent.2023 shows.
        EXPECT_EQ(scan->kind_of(file), dir.starts_with(".Sent") ? FolderKind::sent : FolderKind::received)
            << dir;
        if (file.name == "2.b.host:2,FS") {
            // The time comes from the file and not from its name: the 1700000000 seconds set by
            // mail(), times 1000.
            EXPECT_EQ(file.received_ms, 1700000000000);
            EXPECT_EQ(scan->path_of(file), root() / "cur" / "2.b.host:2,FS");
        }
    }

    auto everything = scan_maildir(root(), true);
    ASSERT_TRUE(everything) << everything.error();
    // The six mails listed before, plus the two in .Trash and .Archive.2023.
    EXPECT_EQ(everything->files.size(), 8u);
    EXPECT_EQ(std::ranges::count_if(everything->files,
                  [&](MailFile const& file) { return everything->kind_of(file) == FolderKind::set_aside; }),
        2);
}

TEST_F(Maildir, LeavesOutWhatIsNoMessage)
{
    mail("", "cur", "1.a.host:2,S");
    mail("", "cur", ".hidden");
    fs::create_directory(root() / "cur" / "a-directory");
    // The link points at a real message, so being a link is what keeps it out.
    fs::create_symlink(root() / "cur" / "1.a.host:2,S", root() / "cur" / "2.link:2,F");
    fs::create_directories(root() / ".notmuch" / "xapian");
    // A folder without cur must be passed over and not turn the whole scan into an error; .notmuch
    // above has none either.
    fs::create_directory(root() / ".NoCur");
    fs::create_directories(root() / ".NoNew" / "cur");
    mail(".NoNew", "cur", "3.c.host:2,S");

    auto scan = scan_maildir(root(), true);
    ASSERT_TRUE(scan) << scan.error();
    EXPECT_EQ(names(*scan), (std::vector<std::string> { ".NoNew/cur/3.c.host:2,S", "/cur/1.a.host:2,S" }));
}

TEST_F(Maildir, ANonexistentStoreIsAnError)
{
    auto scan = scan_maildir(root() / "missing", false);
    ASSERT_FALSE(scan);
    EXPECT_EQ(scan.error(), "cannot read " + (root() / "missing").string() + ": No such file or directory");
    // Nothing has created the store yet; the folder("") call below makes its cur and new, and that
    // is enough to count as a Maildir.
    EXPECT_FALSE(is_maildir(root()));
    folder("");
    EXPECT_TRUE(is_maildir(root()));
}

// Flags are the letters after ":2,". The F in "1.F.host" belongs to the name, and ":1," does not
// introduce flags. The unique name drops the flag part but keeps fields before it, such as
// ",S=123".
TEST(MaildirNames, FlagsAndUniqueNames)
{
    EXPECT_TRUE(has_flag("1.a.host:2,FRS", 'F'));
    EXPECT_TRUE(has_flag("1.a.host:2,FRS", 'R'));
    EXPECT_FALSE(has_flag("1.a.host:2,FRS", 'T'));
    EXPECT_FALSE(has_flag("1.F.host", 'F'));
    EXPECT_FALSE(has_flag("1.a.host:1,F", 'F'));
    EXPECT_EQ(unique_name("1.a.host,S=123:2,FS"), "1.a.host,S=123");
    EXPECT_EQ(unique_name("1.a.host"), "1.a.host");
}

TEST_F(Maildir, AnEntryIdFindsItsMessageWhateverItsFlags)
{
    mail("", "new", "1.a.host");
    // Has the same unique name as the mail above, so only the folder can make the two ids differ.
    mail(".Sent", "cur", "1.a.host:2,S");
    auto before = scan_maildir(root(), false);
    ASSERT_TRUE(before) << before.error();
    std::vector<std::string> ids;
    for (auto const& file : before->files) {
        auto id = entry_id_of(*before, file);
        ASSERT_TRUE(id);
        EXPECT_TRUE(
            std::ranges::all_of(*id, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }));
        ids.push_back(*id);
    }
    EXPECT_NE(ids[0], ids[1]);

    // The mail client reads the new mail and flags it: it moves to cur with its flags.
    fs::rename(root() / "new" / "1.a.host", root() / "cur" / "1.a.host:2,FS");
    auto after = scan_maildir(root(), false);
    ASSERT_TRUE(after) << after.error();
    // Each id must find a file in the new scan, and that file must give the same id again.
    for (auto const& id : ids) {
        auto found = find_by_entry_id(*after, id);
        ASSERT_TRUE(found) << id;
        EXPECT_EQ(entry_id_of(*after, *found), id);
    }
    // The ids are in scan order, so the inbox one is picked by its empty dir and not by its
    // position.
    auto inbox = std::ranges::find_if(ids, [&](std::string const& id) {
        return after->folders[find_by_entry_id(*after, id)->folder].dir.empty();
    });
    ASSERT_NE(inbox, ids.end());
    EXPECT_EQ(after->path_of(*find_by_entry_id(*after, *inbox)), root() / "cur" / "1.a.host:2,FS");
}

TEST_F(Maildir, EntryIdsFromOutsideFindOnlyMessagesOfTheStore)
{
    mail(".Sent", "cur", "1.a.host:2,S");
    // Lies beside the store, so "../secret" leads to a real file and a lookup that merely followed
    // the path would find it.
    std::ofstream(root().parent_path() / "secret") << "Subject: secret\n\n";
    auto scan = scan_maildir(root(), true);
    ASSERT_TRUE(scan) << scan.error();
    // Writes two capital hex digits for each byte, so "/" becomes "2F".
    auto hex = [](std::string_view text) {
        std::string out;
        for (unsigned char c : text)
            out += "0123456789ABCDEF"[c >> 4], out += "0123456789ABCDEF"[c & 15];
        return out;
    };
    // The empty id, "ZZ" and "2F3" are not whole hex bytes. The others are valid hex, but their
    // text has no slash, no name, or a path that matches no scanned message.
    for (std::string const& id : { std::string(), std::string("ZZ"), std::string("2F3"), hex("1.a.host"),
             hex(".Sent/"), hex("../secret"), hex("/../secret"), hex(".Sent/../../secret"), hex("/.."),
             hex(".Sent/1.a.host:2,S/x"), hex("../../../etc/passwd") })
        EXPECT_FALSE(find_by_entry_id(*scan, id)) << id;
    // The accepted form: folder, slash and unique name, without the flags.
    EXPECT_TRUE(find_by_entry_id(*scan, hex(".Sent/1.a.host")));
}

TEST_F(Maildir, AnEntryIdTooLongForTheMailSourcesIsNone)
{
    mail("", "cur", std::string(499, 'a') + ":2,S");
    mail("", "cur", std::string(500, 'b') + ":2,S");
    auto scan = scan_maildir(root(), false);
    ASSERT_TRUE(scan) << scan.error();
    for (auto const& file : scan->files)
        EXPECT_EQ(entry_id_of(*scan, file).has_value(), file.name[0] == 'a') << file.name.size();
}

} // namespace
