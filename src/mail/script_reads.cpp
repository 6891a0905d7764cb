/*
 * Reuses the mail helper's answers and reduces each to a good object or a failure sentence.
 * ScriptReadCache::read lets one caller at a time through the gate, looks for an answer to share,
 * and otherwise runs the helper, has the answer judged and stores it. The state lock is not held
 * while the helper runs, so the getters and drop_output do not wait for a slow read.
 */
#include "mail/script_reads.hpp"

#include "os/clock.hpp"
#include "os/log.hpp"
#include "text/plain_text.hpp"

#include <mutex>

namespace zelvo {

MailReaderAnswer judge_mail_reader_answer(MailReaderAnswer answer)
{
    if (!answer)
        return answer;
    auto const& value = *answer;
    if (!value.is_object())
        return std::unexpected(std::string(mail_store_unreadable_text));
    auto ok = value.find("ok");
    if (ok != value.end() && ok->is_boolean() && ok->get<bool>())
        return answer;
    if (auto detail = value.find("detail"); detail != value.end() && detail->is_string())
        diagnostic("Zelvo: Mail reader: {}", first_characters(detail->get_ref<std::string const&>(), 300));
    auto error = value.find("error");
    if (error != value.end() && error->is_string()
        && error->get_ref<std::string const&>() == "outlook-not-running")
        return std::unexpected(std::string(mail_store_missing_text));
    return std::unexpected(std::string(mail_store_unreadable_text));
}

MailReaderAnswer ScriptReadCache::read(ReadMail const& run, std::vector<std::string> const& args)
{
    // Taken before the gate: a read that ended during the wait has m_result_at at or after this
    // time, so its result is shared, a failure included.
    int64_t const asked_at = now_ms();
    std::lock_guard gate(m_gate);
    {
        std::lock_guard state(m_state_mutex);
        // A read that ended while this caller waited at the gate answers it too.
        if (m_last_result && m_result_at >= asked_at)
            return *m_last_result;
        if (m_output && now_ms() - m_fetched_at < script_reuse_ms)
            return *m_output;
    }
    MailReaderAnswer result = judge_mail_reader_answer(run(args));
    std::lock_guard state(m_state_mutex);
    int64_t const now = now_ms();
    if (result) {
        m_last_error.reset();
        m_succeeded_at = now;
        m_fetched_at = now;
        m_output = *result;
    } else {
        // m_fetched_at stays as it was, so a failure is not reused for 20 seconds and a caller who
        // comes later runs the helper again.
        m_last_error = result.error();
    }
    m_last_result = result;
    m_result_at = now;
    return result;
}

std::optional<std::string> ScriptReadCache::last_error() const
{
    std::lock_guard state(m_state_mutex);
    return m_last_error;
}

int64_t ScriptReadCache::succeeded_at() const
{
    std::lock_guard state(m_state_mutex);
    return m_succeeded_at;
}

void ScriptReadCache::drop_output()
{
    std::lock_guard state(m_state_mutex);
    m_output.reset();
}

} // namespace zelvo
