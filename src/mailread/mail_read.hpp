#pragma once

// The mail reader's three answers over a Maildir++ store, as the JSON object
// the mail sources read: "ok" true with the lists of a read, or "ok" false
// with an "error" word and a "detail" for the log.

#include "mailread/arguments.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zelvo::mailread {

// The error word of a missing store: the one the mail sources know for "the
// mail client is not there".
inline constexpr char const* no_store_error = "outlook-not-running";

// Hands one message file to whatever opens mail; the error is a sentence for the log.
using MailOpener = std::function<std::expected<void, std::string>(std::filesystem::path const& file)>;

// {"ok": false, "error": error, "detail": detail}.
nlohmann::json failure_answer(std::string_view error, std::string_view detail);

// The answer to one request. `store` is the store's folder, or why there is
// none; times are measured back from `now_ms`.
nlohmann::json answer_request(std::expected<std::filesystem::path, std::string> const& store,
    MailRequest const& request, int64_t now_ms, MailOpener const& open);

} // namespace zelvo::mailread
