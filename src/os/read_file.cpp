/*
 * Reads a file in chunks of up to 8192 bytes into one string.
 */
#include "os/read_file.hpp"

#include "os/unique_fd.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zelvo {

std::expected<std::string, std::error_code> read_file(std::filesystem::path const& file)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(std::error_code(errno, std::system_category()));
    std::string bytes;
    char chunk[8192];
    for (;;) {
        ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        // A signal arrived before any byte did, which is no failure, so the read is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(std::error_code(errno, std::system_category()));
        if (got == 0)
            return bytes;
        // Only the first got bytes are valid; a short read is not the end.
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace zelvo
