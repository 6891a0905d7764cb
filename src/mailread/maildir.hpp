#pragma once

// A Maildir++ store as the mail reader sees it: the INBOX at the top, each
// further folder a directory ".Name" beside it, each with its "cur" and "new"
// messages. A message's file name holds its flags; its modification time is
// when it arrived (the store's received date).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::mailread {

enum class FolderKind {
    received, // INBOX and the user's own folders
    sent, // the folder named Sent and those below it
    set_aside, // Drafts, Trash, Junk, Spam, Archive and what lies below them: not read
};

struct MailFolder {
    std::string dir; // "" for the INBOX, else the directory name (".Sent", ".Work.Clients")
    FolderKind kind = FolderKind::received;
};

struct MailFile {
    std::size_t folder = 0; // index into MaildirScan::folders
    bool is_new = false; // in "new" rather than "cur"
    std::string name; // the file name: unique part, then ":2," and the flags
    int64_t received_ms = 0;
};

struct MaildirScan {
    std::filesystem::path root;
    std::vector<MailFolder> folders;
    std::vector<MailFile> files;

    std::filesystem::path path_of(MailFile const& file) const;
    FolderKind kind_of(MailFile const& file) const { return folders[file.folder].kind; }
};

// Whether `root` is a Maildir: a directory holding a "cur" directory.
bool is_maildir(std::filesystem::path const& root);

// Every message of the store's folders (with the set-aside folders only when
// asked), skipping hidden files, links and anything that is not a regular file.
// A file that goes while it is listed (a flag change renames it) is left out;
// a folder that cannot be read is an error naming it.
[[nodiscard]] std::expected<MaildirScan, std::string> scan_maildir(
    std::filesystem::path const& root, bool with_set_aside);

// The unique part of a file name, which stays when the flags change.
std::string_view unique_name(std::string_view file_name);
// Whether the file name's flags hold `flag` ('F' flagged, 'R' replied, 'P' passed on, 'S' seen,
// 'T' trashed, 'D' draft).
bool has_flag(std::string_view file_name, char flag);

// The message's entry id, which finds it again however its flags change: the
// folder and unique name in upper-case hexadecimal. None when it would pass
// 1000 digits.
std::optional<std::string> entry_id_of(MaildirScan const& scan, MailFile const& file);

// The message that an entry id names, among the scan's files. Ids that do not
// name a folder of the scan and a plain unique name find nothing: an id from
// outside never reaches a path of its own making.
std::optional<MailFile> find_by_entry_id(MaildirScan const& scan, std::string_view entry_id);

} // namespace zelvo::mailread
