/*
 * Answers fetches and changes with what a test has scripted, and records the calls that arrive.
 * One mutex guards the script and the records, and the getters here return copies taken under it.
 * A fetch counts itself, waits on the program's clock, blocks while held, and only then picks up
 * the scripted answer or throw. Its start and end are announced on one condition variable, which
 * the wait methods watch and which `release` also uses to free held fetches.
 */
#include "support/fake_connector.hpp"

#include "os/clock.hpp"

#include <stdexcept>
#include <stop_token>

namespace zelvo::testing {

// `m_id` is declared before `m_label`, so it is already set when an empty label falls back to it.
FakeConnector::FakeConnector(std::string id, std::string label)
    : m_id(std::move(id))
    , m_label(label.empty() ? m_id : std::move(label))
{
    m_status.state = ConnectorState::connected;
}

bool FakeConnector::is_ready() const
{
    std::lock_guard lock(m_mutex);
    return m_ready;
}

ConnectorStatus FakeConnector::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::expected<FetchOutcome, SourceError> FakeConnector::fetch()
{
    int64_t until = 0;
    {
        std::lock_guard lock(m_mutex);
        // Counted after the start is taken: a test that sees the call may move the clock.
        until = now_ms() + m_take_ms;
        ++m_fetch_calls;
    }
    // Announced before the delay, so a test in `wait_fetch_calls` learns of the fetch while it is
    // still busy.
    m_changed.notify_all();
    (void)wait_on_clock(std::stop_token {}, until);
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_held; });
    // A fetch that is about to throw counts as ended too.
    ++m_fetches_ended;
    // Read only after the delay and the hold, so an answer or throw scripted while the fetch hangs
    // is the one it ends with.
    auto answer = m_answer;
    auto thrown = m_throw;
    lock.unlock();
    m_changed.notify_all();
    if (thrown)
        throw std::runtime_error(*thrown);
    return answer;
}

std::expected<void, ChangeError> FakeConnector::apply_change(
    std::string const& source_id, ChangeStatus status)
{
    // The callback is copied out and run without the lock, so it may call back into this source;
    // the mutex is not recursive. The change is recorded first, even if the callback then refuses
    // it.
    ChangeAnswer answer;
    {
        std::lock_guard lock(m_mutex);
        m_changes.push_back({ source_id, status });
        answer = m_change_answer;
    }
    if (!answer)
        return {};
    return answer(source_id, status);
}

void FakeConnector::force_fetch()
{
    std::lock_guard lock(m_mutex);
    ++m_force_fetch_calls;
}

void FakeConnector::answer(FetchAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}

void FakeConnector::fail(std::string text, FailureKind kind)
{
    answer(FetchAnswer(std::unexpected(SourceError { kind, std::move(text) })));
}

void FakeConnector::take_ms(int64_t ms)
{
    std::lock_guard lock(m_mutex);
    m_take_ms = ms;
}

void FakeConnector::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void FakeConnector::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

void FakeConnector::throw_on_fetch(std::string what)
{
    std::lock_guard lock(m_mutex);
    m_throw = std::move(what);
}

void FakeConnector::set_ready(bool ready)
{
    std::lock_guard lock(m_mutex);
    m_ready = ready;
}

void FakeConnector::set_status(ConnectorStatus status)
{
    std::lock_guard lock(m_mutex);
    m_status = std::move(status);
}

void FakeConnector::take_changes(ChangeAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_takes_changes = true;
    m_change_answer = std::move(answer);
}

void FakeConnector::refuse_changes_of(std::string prefix)
{
    std::lock_guard lock(m_mutex);
    m_refused_prefix = std::move(prefix);
}

bool FakeConnector::takes_changes_of(std::string_view source_id) const
{
    std::lock_guard lock(m_mutex);
    // With the prefix "a:", the item "a:1" is refused and "b:1" is taken, provided `take_changes`
    // was called before.
    return m_takes_changes && !(m_refused_prefix && source_id.starts_with(*m_refused_prefix));
}

int FakeConnector::fetch_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_fetch_calls;
}

int FakeConnector::fetches_ended() const
{
    std::lock_guard lock(m_mutex);
    return m_fetches_ended;
}

int FakeConnector::force_fetch_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_force_fetch_calls;
}

std::vector<AppliedChange> FakeConnector::changes() const
{
    std::lock_guard lock(m_mutex);
    return m_changes;
}

bool FakeConnector::wait_fetch_calls(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_fetch_calls >= count; });
}

bool FakeConnector::wait_fetches_ended(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_fetches_ended >= count; });
}

void FakeConnector::sign_in_lost(std::string const& reason)
{
    std::lock_guard lock(m_mutex);
    m_lost_sign_ins.push_back(reason);
}

std::vector<std::string> FakeConnector::lost_sign_ins() const
{
    std::lock_guard lock(m_mutex);
    return m_lost_sign_ins;
}

void FakeConnector::clear_lost_sign_ins()
{
    std::lock_guard lock(m_mutex);
    m_lost_sign_ins.clear();
}

} // namespace zelvo::testing
