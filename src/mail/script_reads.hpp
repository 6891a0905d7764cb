#pragma once

// Reads through the mail-reader helper, shared and reused: one cache per kind
// of read (the full read, the mail-only read). Callers that arrive while a
// read runs wait for it and take its result; a good answer is reused for 20
// seconds. A failed read keeps the previous good answer.

#include "mail/outlook_reader.hpp"
#include "os/lock_rules.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// Runs the helper once: run_mail_reader with the installed helper, or a
// test's stand-in.
using ReadMail = std::function<MailReaderAnswer(std::vector<std::string> const& args)>;

// The texts of a read that the helper answered with a failure word.
inline constexpr char const* mail_store_missing_text = "Set up your Maildir to sync";
inline constexpr char const* mail_store_unreadable_text = "The mail store could not be read";

inline constexpr int64_t script_reuse_ms = 20'000;

class ScriptReadCache {
public:
    // The answer (an object whose "ok" is true) or the failure sentence. Runs
    // the helper at most once; blocks while another caller's read runs.
    [[nodiscard]] MailReaderAnswer read(ReadMail const& run, std::vector<std::string> const& args);

    // The failure of the last read, until a read succeeds.
    std::optional<std::string> last_error() const;
    // When a read last succeeded (Unix ms); 0 before the first.
    int64_t succeeded_at() const;
    // The next read runs the helper ("Fetch now"), unless a read that ended
    // after that caller came is there to share.
    void drop_output();

private:
    // Held for a whole read, the helper's run included; before the state's lock.
    SmallMutex m_gate;
    mutable SmallMutex m_state_mutex;
    std::optional<std::string> m_last_error;
    int64_t m_fetched_at { 0 };
    std::optional<nlohmann::json> m_output;
    int64_t m_result_at { 0 };
    std::optional<MailReaderAnswer> m_last_result;
    int64_t m_succeeded_at { 0 };
};

// The helper's answer judged: a helper failure as it stands; an object whose
// "ok" is exactly true as the answer; anything else a failure sentence (its
// "detail", when a text, logged first, at most 300 characters).
[[nodiscard]] MailReaderAnswer judge_mail_reader_answer(MailReaderAnswer answer);

} // namespace zelvo
