#pragma once

// The runner of the mail-reader helper (`mail-read`, in the resource folder):
// one child per call, started directly by its absolute path with the caller's
// arguments, under a deadline. Its answer is the one JSON value the helper
// printed, or a sentence for the user.

#include <chrono>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

inline constexpr char const* mail_reader_failed_text = "The mail reader failed to run";
inline constexpr char const* mail_reader_slow_text = "The mail reader took too long to answer";
inline constexpr char const* mail_reader_unreadable_text = "The mail reader returned unreadable output";

// Shared by every thread that reads mail and by the panel's "open this mail";
// holds no state between calls. The path is not checked when it is made: a
// missing helper shows when it is run.
struct OutlookReader {
    std::filesystem::path program;
    // The child is killed and its output dropped once this has passed.
    std::chrono::milliseconds deadline { 25'000 };
};

using MailReaderAnswer = std::expected<nlohmann::json, std::string>;

// Runs the helper once with `args`, each reaching it as one argument. Blocks
// until it ends or the deadline passes: never call it on the UI thread.
[[nodiscard]] MailReaderAnswer run_mail_reader(
    OutlookReader const& reader, std::vector<std::string> const& args);

// The helper's standard output as its answer: read as UTF-8 (ill-formed
// sequences as U+FFFD), every leading byte-order mark dropped, then exactly
// one JSON value of any type, or the unreadable-output sentence.
[[nodiscard]] MailReaderAnswer read_mail_reader_output(std::string_view bytes);

} // namespace zelvo
