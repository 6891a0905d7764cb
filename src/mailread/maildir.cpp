/*
 * Lists the messages of a Maildir++ store and turns a message into a lasting id and back.
 * scan_maildir takes the INBOX, then the dot directories in name order, and fills one list of
 * folders and one of files, in which a file refers to its folder by index. Paths, flags and entry
 * ids are then worked out from that scan without going back to the disk, so they describe the
 * store as it was when scanned. A MailFile is meaningful just with the scan it came from.
 */
#include "mailread/maildir.hpp"

#include "os/unique_fd.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <sys/stat.h>

namespace zelvo::mailread {

namespace {

constexpr std::array<std::string_view, 5> set_aside_folders
    = { "Drafts", "Trash", "Junk", "Spam", "Archive" };
constexpr std::size_t most_entry_id_digits = 1000;

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

// The first level of the name decides: ".Sent.2023" is sent, while ".Work.Sent" has the top "Work"
// and is received. Case matters, so ".sent" is received too. A name that is not empty must start
// with its dot, which is cut off unchecked.
FolderKind kind_of_folder(std::string_view dir)
{
    if (dir.empty())
        return FolderKind::received;
    std::string_view const name = dir.substr(1);
    std::string_view const top = name.substr(0, name.find('.'));
    if (top == "Sent")
        return FolderKind::sent;
    if (std::ranges::find(set_aside_folders, top) != set_aside_folders.end())
        return FolderKind::set_aside;
    return FolderKind::received;
}

std::string system_error(int error)
{
    return std::strerror(error);
}

// Opens a directory below `parent` (or the path itself when parent is AT_FDCWD).
UniqueFd open_directory(int parent, char const* name)
{
    // O_DIRECTORY makes the open fail on anything but a directory, and O_CLOEXEC keeps the
    // descriptor out of programs started later.
    return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The regular files of one "cur" or "new" directory.
std::expected<void, std::string> list_messages(
    int folder_fd, std::size_t folder, bool is_new, std::string const& where, std::vector<MailFile>& files)
{
    char const* const sub = is_new ? "new" : "cur";
    UniqueFd fd = open_directory(folder_fd, sub);
    if (!fd) {
        // A folder may lack "new": some tools make it only when mail arrives.
        if (errno == ENOENT)
            return {};
        return std::unexpected(fmt::format("cannot read {}/{}: {}", where, sub, system_error(errno)));
    }
    // The DIR takes over the descriptor and closes it, so the number is noted first; it is good
    // for fstatat while `dir` lives.
    int const dir_fd = fd.get();
    DirPtr dir(::fdopendir(fd.release()));
    if (!dir)
        return std::unexpected(fmt::format("cannot read {}/{}: {}", where, sub, system_error(errno)));
    errno = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        // Some file systems report no type, so DT_UNKNOWN passes here and the fstatat below
        // decides.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        struct stat info;
        if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        // Whole milliseconds, the rest cut off: 1,700,000,000 s and 250,999,999 ns give
        // 1,700,000,000,250. A time before 1970 is stored as 0.
        int64_t const received_ms
            = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
        files.push_back({ folder, is_new, entry->d_name, std::max<int64_t>(received_ms, 0) });
        errno = 0;
    }
    if (errno != 0)
        return std::unexpected(fmt::format("cannot read {}/{}: {}", where, sub, system_error(errno)));
    return {};
}

// The Maildir++ folder directories beside the INBOX, in name order.
std::expected<std::vector<std::string>, std::string> folder_dirs(
    int root_fd, std::filesystem::path const& root)
{
    // The DIR closes the descriptor it is given, so it gets a duplicate; root_fd stays open for
    // fstatat here and for the caller.
    UniqueFd fd(::dup(root_fd));
    DirPtr dir(fd ? ::fdopendir(fd.release()) : nullptr);
    if (!dir)
        return std::unexpected(fmt::format("cannot read {}: {}", root.string(), system_error(errno)));
    std::vector<std::string> dirs;
    errno = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string_view const name = entry->d_name;
        // Folders start with a dot, so "cur" and "new" are passed by; the length test drops ".".
        if (name.size() < 2 || name[0] != '.' || name == "..")
            continue;
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
            continue;
        struct stat info;
        if (::fstatat(root_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
            continue;
        dirs.emplace_back(name);
        errno = 0;
    }
    if (errno != 0)
        return std::unexpected(fmt::format("cannot read {}: {}", root.string(), system_error(errno)));
    // Fixes the folder indexes whatever order the directory gives, and with them the order of
    // mails that arrived at the same time.
    std::ranges::sort(dirs);
    return dirs;
}

char hex_digit(unsigned value)
{
    // The mask keeps the low four bits, so a caller may pass a whole byte to get its second digit.
    return "0123456789ABCDEF"[value & 0xF];
}

std::optional<std::string> from_hex(std::string_view hex)
{
    // Both letter cases are read: "2F" and "2f" give 2 * 16 + 15 = 47, which is '/'. An odd length
    // or any other character refuses the whole text.
    if (hex.size() % 2 != 0)
        return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int const high = value(hex[i]);
        int const low = value(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

} // namespace

std::filesystem::path MaildirScan::path_of(MailFile const& file) const
{
    // The INBOX has an empty dir, which adds no level, so its messages lie at root/cur or
    // root/new.
    return root / folders[file.folder].dir / (file.is_new ? "new" : "cur") / file.name;
}

bool is_maildir(std::filesystem::path const& root)
{
    std::error_code error;
    // With the error code passed, a missing or unreadable path gives false instead of an
    // exception.
    return std::filesystem::is_directory(root / "cur", error);
}

std::expected<MaildirScan, std::string> scan_maildir(std::filesystem::path const& root, bool with_set_aside)
{
    MaildirScan scan;
    scan.root = root;
    UniqueFd root_fd = open_directory(AT_FDCWD, root.c_str());
    if (!root_fd)
        return std::unexpected(fmt::format("cannot read {}: {}", root.string(), system_error(errno)));
    auto dirs = folder_dirs(root_fd.get(), root);
    if (!dirs)
        return std::unexpected(dirs.error());
    // The INBOX joins as an empty name after the sort, so it is scanned first.
    dirs->insert(dirs->begin(), std::string());

    for (auto& dir : *dirs) {
        FolderKind const kind = kind_of_folder(dir);
        // Skipped before it is opened, so an unreadable Trash fails just a scan that asks for it.
        if (kind == FolderKind::set_aside && !with_set_aside)
            continue;
        UniqueFd folder_fd
            = dir.empty() ? UniqueFd(::dup(root_fd.get())) : open_directory(root_fd.get(), dir.c_str());
        if (!folder_fd)
            return std::unexpected(
                fmt::format("cannot read {}: {}", (root / dir).string(), system_error(errno)));
        struct stat info;
        // Not a mail folder: a directory of some tool's own, without "cur".
        if (::fstatat(folder_fd.get(), "cur", &info, 0) != 0 || !S_ISDIR(info.st_mode))
            continue;
        // Taken before the push, so it is the position of the folder being added; directories
        // without "cur" get no index.
        std::size_t const index = scan.folders.size();
        scan.folders.push_back({ dir, kind });
        std::string const where = (root / dir).string();
        // Mail programs move messages from "new" to "cur". With "new" listed first, one moved
        // between the two listings shows up twice rather than not at all, and the path of its old
        // entry no longer opens.
        for (bool is_new : { true, false }) {
            auto listed = list_messages(folder_fd.get(), index, is_new, where, scan.files);
            if (!listed)
                return std::unexpected(listed.error());
        }
    }
    return scan;
}

std::string_view unique_name(std::string_view file_name)
{
    // Without a ':' find gives npos and substr keeps the whole name, as is usual for files in
    // "new".
    return file_name.substr(0, file_name.find(':'));
}

bool has_flag(std::string_view file_name, char flag)
{
    // The search starts after ":2,", so letters of the unique part do not count: "F1.host:2,S" has
    // S but not F.
    auto const info = file_name.find(":2,");
    return info != std::string_view::npos && file_name.find(flag, info + 3) != std::string_view::npos;
}

std::optional<std::string> entry_id_of(MaildirScan const& scan, MailFile const& file)
{
    // The INBOX's empty dir leaves a leading slash: its message "a:2,S" becomes "/a" and then
    // "2F61". Each byte takes two digits, so 500 bytes still fit the limit.
    std::string const entry = scan.folders[file.folder].dir + "/" + std::string(unique_name(file.name));
    if (entry.size() * 2 > most_entry_id_digits)
        return std::nullopt;
    std::string hex;
    hex.reserve(entry.size() * 2);
    for (unsigned char c : entry) {
        hex.push_back(hex_digit(c >> 4));
        hex.push_back(hex_digit(c));
    }
    return hex;
}

std::optional<MailFile> find_by_entry_id(MaildirScan const& scan, std::string_view entry_id)
{
    auto entry = from_hex(entry_id);
    if (!entry)
        return std::nullopt;
    // A directory name cannot hold '/', so the first one ends the folder part; at position 0 it
    // means the INBOX.
    auto const slash = entry->find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    std::string_view const dir = std::string_view(*entry).substr(0, slash);
    std::string_view const unique = std::string_view(*entry).substr(slash + 1);
    if (unique.empty())
        return std::nullopt;
    for (auto const& file : scan.files) {
        if (scan.folders[file.folder].dir == dir && unique_name(file.name) == unique)
            return file;
    }
    return std::nullopt;
}

} // namespace zelvo::mailread
