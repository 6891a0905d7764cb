#include "mail/mail_source.hpp"

#include "mail/deliverables_reader.hpp"
#include "mail/mail_members.hpp"
#include "mail/reply_threads.hpp"
#include "mail/tracker_mail.hpp"
#include "os/clock.hpp"
#include "text/case_mapping.hpp"
#include "text/rfc3339.hpp"

#include <fmt/format.h>
#include <mutex>

namespace zelvo {

namespace {

constexpr char const* idle_detail = "Reads your Maildir on this computer";

std::string plural(std::size_t count, char const* one, char const* many)
{
    return count == 1 ? one : many;
}

bool json_true(nlohmann::json const& answer, std::string_view key)
{
    if (!answer.is_object())
        return false;
    auto found = answer.find(key);
    return found != answer.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

std::vector<nlohmann::json> mails_for_reader(MailPipeline const& pipeline, nlohmann::json const& mails,
    std::unordered_set<std::string> const& flagged_ids)
{
    std::vector<nlohmann::json> accepted;
    if (!mails.is_array())
        return accepted;
    auto const& settings = pipeline.settings;
    std::string const deliverables_from = lower_case(settings.deliverables_from);
    std::string const deliverables_subject = lower_case(settings.deliverables_subject);
    std::string const site_suffix = "@" + lower_case(settings.tracker_site);
    for (auto const& mail : mails) {
        auto const id = text_or_empty(mail, "id");
        if (id.empty())
            continue;
        auto const from = lower_case(text_or_empty(mail, "from"));
        bool const deliverables = from == deliverables_from
            && lower_case(text_or_empty(mail, "subject")).find(deliverables_subject) != std::string::npos;
        if (deliverables || flagged_ids.contains(id) || from.ends_with(site_suffix))
            continue;
        accepted.push_back(mail);
    }
    return accepted;
}

MailSource::MailSource(std::shared_ptr<MailPipeline> pipeline, std::string id)
    : m_pipeline(std::move(pipeline))
    , m_kind(std::move(id))
{
}

std::string MailSource::id() const
{
    return m_kind == "jira-mail" ? "jira" : m_kind;
}

std::string MailSource::label() const
{
    if (m_kind == "outlook")
        return "Maildir";
    if (m_kind == "deliverables")
        return "Deliverables email";
    if (m_kind == "jira-mail")
        return "Jira";
    return "Mail read by Claude";
}

ScriptReadCache& MailSource::cache() const
{
    return m_kind == "mail" ? m_pipeline->mail_read : m_pipeline->full_read;
}

void MailSource::force_fetch()
{
    cache().drop_output();
}

ConnectorStatus MailSource::status() const
{
    SourceStatusText entry;
    {
        std::lock_guard lock(m_pipeline->status_mutex);
        if (auto found = m_pipeline->status_texts.find(m_kind); found != m_pipeline->status_texts.end())
            entry = found->second;
    }
    ConnectorStatus status;
    status.local = true;
    auto& read = cache();
    if (auto error = read.last_error()) {
        status.state = ConnectorState::error;
        status.detail = std::move(error);
    } else if (entry.error) {
        status.state = ConnectorState::error;
        status.detail = std::move(entry.error);
    } else {
        status.state = read.succeeded_at() > 0 ? ConnectorState::connected : ConnectorState::ready;
        status.detail = entry.detail.value_or(idle_detail);
    }
    return status;
}

std::expected<FetchOutcome, std::string> MailSource::read_new_mail()
{
    auto& pipeline = *m_pipeline;
    auto const& callbacks = pipeline.callbacks;
    std::optional<int64_t> since = callbacks.mail_since ? callbacks.mail_since() : std::nullopt;
    std::vector<std::string> args { "-MailOnly", "-MailSince", rfc3339_utc(since.value_or(now_ms())),
        "-MailMax", std::to_string(mail_only_max) };
    auto answer = pipeline.mail_read.read(pipeline.script_runner, args);
    if (!answer)
        return std::unexpected(answer.error());

    std::unordered_set<std::string> flagged;
    if (callbacks.outlook_enabled && callbacks.outlook_enabled()) {
        if (auto const* list = list_member(*answer, "flagged")) {
            for (auto const& mail : *list) {
                if (auto id = text_member(mail, "id"))
                    flagged.insert(std::move(*id));
            }
        }
    }
    static nlohmann::json const none = nlohmann::json::array();
    auto const* mails = list_member(*answer, "mail");
    FetchOutcome outcome;
    outcome.mail = mails_for_reader(pipeline, mails ? *mails : none, flagged);
    outcome.note
        = fmt::format("{} new {}", outcome.mail->size(), plural(outcome.mail->size(), "mail", "mails"));
    outcome.mail_full = json_true(*answer, "mailFull");
    return outcome;
}

std::expected<FetchOutcome, std::string> MailSource::read()
{
    if (m_kind == "mail")
        return read_new_mail();
    auto& pipeline = *m_pipeline;
    auto answer = pipeline.full_read.read(pipeline.script_runner, outlook_read_args(pipeline));
    if (!answer)
        return std::unexpected(answer.error());
    if (m_kind == "outlook")
        return collect_flagged_and_replies(pipeline, *answer);
    if (m_kind == "deliverables")
        return read_deliverables_mail(pipeline, *answer);

    static nlohmann::json const none = nlohmann::json::array();
    auto const* listed = list_member(*answer, "jira");
    auto const& mails = listed ? *listed : none;
    std::vector<SourceItem> items;
    if (pipeline.callbacks.update_jira_seen) {
        std::string const site = pipeline.settings.tracker_site;
        pipeline.callbacks.update_jira_seen(
            [&](nlohmann::json& seen) { items = group_jira_mails(mails, site, seen, now_ms()); });
    }
    FetchOutcome outcome;
    outcome.note = mails.empty() ? std::string("No Jira emails this week: turn on Jira email notifications")
                                 : fmt::format("{} from {} Jira {} this week", items.size(), mails.size(),
                                     plural(mails.size(), "mail", "mails"));
    outcome.items = std::move(items);
    return outcome;
}

std::expected<FetchOutcome, SourceError> MailSource::fetch()
{
    auto outcome = read();
    auto& pipeline = *m_pipeline;
    bool const read_failed = cache().last_error().has_value();
    std::lock_guard lock(pipeline.status_mutex);
    auto& entry = pipeline.status_texts[m_kind];
    if (outcome) {
        entry.detail = outcome->note;
        entry.error.reset();
        return std::move(*outcome);
    }
    // The read's own failure is shown from its cache, for all three full-read sources alike.
    entry.error = read_failed ? std::nullopt : std::optional<std::string>(outcome.error());
    return std::unexpected(SourceError { FailureKind::retry_later, std::move(outcome.error()) });
}

} // namespace zelvo
