/*
 * Looks up the desktop's default program for mail through GIO and launches it on one file, with
 * standard output and error pointed at the null device during the launch and put back right after.
 */
#include "mailread/mail_handler.hpp"

#include "os/glib_handles.hpp"
#include "os/unique_fd.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace zelvo::mailread {

namespace {

// Standard output and error on the null device for as long as it lives, so
// that a started program does not inherit them.
class StreamsAside {
public:
    StreamsAside()
    {
        UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
        for (int fd : { STDOUT_FILENO, STDERR_FILENO }) {
            // The copy lands at descriptor 3 or above, clear of the standard ones, and closes on
            // exec, so the started program does not get it. If a step fails, the slot stays empty
            // and the destructor leaves that stream alone.
            UniqueFd saved(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
            if (saved && null && ::dup2(null.get(), fd) >= 0)
                m_saved[fd - STDOUT_FILENO] = std::move(saved);
        }
    }
    StreamsAside(StreamsAside const&) = delete;
    StreamsAside& operator=(StreamsAside const&) = delete;
    ~StreamsAside()
    {
        for (int fd : { STDOUT_FILENO, STDERR_FILENO }) {
            if (auto& saved = m_saved[fd - STDOUT_FILENO])
                ::dup2(saved.get(), fd);
        }
    }

private:
    UniqueFd m_saved[2];
};

} // namespace

std::expected<void, std::string> open_in_mail_handler(std::filesystem::path const& file)
{
    GObjectPtr<GAppInfo> handler(g_app_info_get_default_for_type("message/rfc822", FALSE));
    if (!handler)
        return std::unexpected(std::string("no program is set to open mail (message/rfc822)"));
    GObjectPtr<GFile> target(g_file_new_for_path(file.c_str()));
    GList files = { target.get(), nullptr, nullptr };
    GError* raw_error = nullptr;
    bool launched = false;
    {
        // The redirection holds for the whole process, so the scope covers just the launch.
        StreamsAside aside;
        launched = g_app_info_launch(handler.get(), &files, nullptr, &raw_error);
    }
    GErrorPtr error(raw_error);
    if (!launched) {
        return std::unexpected(fmt::format("{} could not be started: {}", g_app_info_get_name(handler.get()),
            error ? error->message : "unknown error"));
    }
    return {};
}

} // namespace zelvo::mailread
