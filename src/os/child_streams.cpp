/*
 * Feeds a child's input and collects its outputs in one poll loop on the calling thread, so that
 * neither side blocks on a full pipe while the other waits. Each descriptor is owned here and
 * closed when its stream is finished; the loop ends when none is left. A readable stop descriptor
 * ends it early after a bounded drain. The descriptors must be non-blocking, or a drain could hang
 * on an open but silent pipe.
 */
#include "os/child_streams.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <vector>

namespace zelvo {

namespace {

constexpr std::size_t kChunk = 65536;
// After a stop, at most this many chunks are taken from each output, so that a helper that
// outlived the kill and keeps writing cannot hold the caller.
constexpr int kDrainChunks = 64;

enum class ReadResult { data, again, ended };

ReadResult read_once(UniqueFd& fd, std::array<char, kChunk>& buffer, ChunkSink const& sink)
{
    ssize_t count;
    do {
        count = ::read(fd.get(), buffer.data(), buffer.size());
    } while (count < 0 && errno == EINTR);
    if (count > 0) {
        if (sink)
            sink(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        return ReadResult::data;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return ReadResult::again;
    // End of output, or a read error, which ends the reading the same way.
    fd.reset();
    return ReadResult::ended;
}

void drain(UniqueFd& fd, std::array<char, kChunk>& buffer, ChunkSink const& sink)
{
    // 64 chunks of 65536 bytes allow at most 4 MiB per output.
    for (int i = 0; fd && i < kDrainChunks; ++i)
        if (read_once(fd, buffer, sink) != ReadResult::data)
            return;
}

} // namespace

void pump_child_streams(UniqueFd input, std::string_view bytes, UniqueFd output, UniqueFd errors, int stop,
    ChunkSink const& on_output, ChunkSink const& on_errors)
{
    std::array<char, kChunk> buffer;
    std::size_t written = 0;
    // With nothing to write, closing at once gives the child its end of input.
    if (input && bytes.empty())
        input.reset();

    // The list is rebuilt each round because streams close along the way; an index of -1 marks one
    // that is not watched.
    while (input || output || errors) {
        std::vector<pollfd> watched;
        int input_at = -1, output_at = -1, errors_at = -1, stop_at = -1;
        auto watch = [&](int fd, short events) {
            watched.push_back(pollfd { fd, events, 0 });
            return static_cast<int>(watched.size()) - 1;
        };
        if (input)
            input_at = watch(input.get(), POLLOUT);
        if (output)
            output_at = watch(output.get(), POLLIN);
        if (errors)
            errors_at = watch(errors.get(), POLLIN);
        if (stop >= 0)
            stop_at = watch(stop, POLLIN);

        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at before the streams, so a busy child cannot put off the stop. The descriptor is
        // neither read nor closed here.
        if (stop_at >= 0 && watched[stop_at].revents != 0) {
            input.reset();
            drain(output, buffer, on_output);
            drain(errors, buffer, on_errors);
            return;
        }
        if (input_at >= 0 && watched[input_at].revents != 0) {
            if (watched[input_at].revents & POLLOUT) {
                // 150000 bytes go out as 65536, 65536 and 18928 if each write is taken whole; a
                // short write just continues from written.
                std::size_t size = std::min(bytes.size() - written, kChunk);
                ssize_t count = ::write(input.get(), bytes.data() + written, size);
                if (count > 0) {
                    written += static_cast<std::size_t>(count);
                    if (written == bytes.size())
                        input.reset();
                } else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    // EPIPE: the child closed its input early; what it did not take is dropped.
                    input.reset();
                }
            } else {
                // Only an error or hang-up was reported. Kept open, it would wake poll again at
                // once, forever.
                input.reset();
            }
        }
        // Any event leads to a read, a hang-up included: bytes still in the pipe come out first,
        // and the read that finds none closes the stream.
        if (output_at >= 0 && watched[output_at].revents != 0)
            read_once(output, buffer, on_output);
        if (errors_at >= 0 && watched[errors_at].revents != 0)
            read_once(errors, buffer, on_errors);
    }
}

} // namespace zelvo
