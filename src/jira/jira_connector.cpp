/*
 * Merges two sources of Jira tasks into one list: the mail connector it holds and, when the vault
 * has a Jira entry, JQL searches over MCP. A fetch notes the vault entry and the account
 * generation, reads the mail on a second thread while it searches on the calling one, and joins
 * before it decides which results count. The state mutex guards the cache, the force flag, the
 * last error and the notice; it is taken in short scopes and not held across the searches. The
 * generation is compared after the join, so results gathered before a sign-out are not stored or
 * shown. The free functions turn the raw issue JSON into keys and task items.
 */
#include "jira/jira_connector.hpp"

#include "jira/atlassian_endpoints.hpp"
#include "jira/mcp_session.hpp"
#include "os/clock.hpp"

#include <exception>
#include <fmt/format.h>
#include <map>
#include <set>

namespace zelvo {

namespace {

// Bounds the round trips of one search; issues on later pages are left out without an error.
constexpr int search_pages = 3;
constexpr char const* mail_failed_text = "The mail reader failed";

std::string trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\r\f\v";
    auto start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(blanks);
    return std::string(text.substr(start, end - start + 1));
}

// "ABC-12" gives "ABC", and "burst:ABC:7" gives "ABC" too, because the prefix is cut before the
// next colon is sought. With no separator, find returns npos and substr keeps the whole remaining
// text.
std::string project_of(std::string_view source_id)
{
    if (source_id.starts_with("burst:")) {
        source_id.remove_prefix(6);
        return std::string(source_id.substr(0, source_id.find(':')));
    }
    return std::string(source_id.substr(0, source_id.find('-')));
}

using MailAnswer = std::expected<FetchOutcome, SourceError>;

struct Tickets {
    std::vector<SourceItem> items;
    std::vector<FinishedItem> done;
};

} // namespace

JiraConnector::JiraConnector(std::string site, AtlassianHosts hosts, std::shared_ptr<TokenVault> vault,
    HttpSend http, std::shared_ptr<Connector> jira_mail, JiraCallbacks callbacks)
    : m_account(std::make_shared<JiraAccount>())
    , m_jira_mail(std::move(jira_mail))
    , m_callbacks(std::move(callbacks))
{
    m_account->site = std::move(site);
    m_account->hosts = std::move(hosts);
    m_account->vault = std::move(vault);
    m_account->http = std::move(http);
}

// Clearing the vector joins its threads, so destruction waits until revocation requests still
// running have returned.
JiraConnector::~JiraConnector()
{
    std::lock_guard lock(m_revocations_mutex);
    m_revocations.clear();
}

bool is_issue_key(std::string_view key)
{
    auto dash = key.find('-');
    // The index of the first dash is also the project's length. For "ABC-12", dash is 3 and 6 - 3
    // - 1 leaves 2 digits. A second dash ends up in the digit loop and is refused there.
    if (dash == std::string_view::npos || dash < 2 || dash > 10 || key.size() - dash - 1 < 1
        || key.size() - dash - 1 > 7)
        return false;
    if (key[0] < 'A' || key[0] > 'Z')
        return false;
    for (std::size_t i = 1; i < dash; ++i) {
        char const c = key[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    for (std::size_t i = dash + 1; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9')
            return false;
    }
    return true;
}

std::string issue_key_of(nlohmann::json const& issue)
{
    if (auto key = first_string_field({ "key" }, issue))
        return *key;
    return first_string_field({ "issueKey" }, issue).value_or("");
}

// Follows the page token until the answer has none, says it is the last page, or the round limit
// is reached. An error on a later page discards the pages already read, so a caller gets no
// partial list that looks like a finished one.
std::expected<std::vector<nlohmann::json>, AtlassianError> search_jira_issues(
    JiraAccount& account, std::string const& jql)
{
    std::vector<nlohmann::json> issues;
    std::optional<std::string> page;
    for (int round = 0; round < search_pages; ++round) {
        nlohmann::json arguments { { "cloudId", account.site }, { "jql", jql },
            { "fields", { "summary", "reporter" } }, { "maxResults", 100 }, { "view", "evidence" } };
        if (page)
            arguments["nextPageToken"] = *page;
        auto answer = call_mcp_tool(account, "searchJiraIssuesUsingJql", arguments);
        if (!answer)
            return std::unexpected(answer.error());
        if (answer->is_object()) {
            auto found = answer->find("issues");
            if (found != answer->end() && found->is_array()) {
                for (auto const& issue : *found)
                    issues.push_back(issue);
            }
        }
        // An answer that is no object yields no token, which ends the loop below.
        page = first_string_field({ "nextPageToken" }, *answer);
        auto last = answer->is_object() ? answer->find("isLast") : answer->end();
        bool const is_last
            = answer->is_object() && last != answer->end() && last->is_boolean() && last->get<bool>();
        if (!page || is_last)
            break;
    }
    // Callers build links and task ids from these keys without testing them again, so issues with
    // an unusable key are dropped here.
    std::erase_if(issues, [](nlohmann::json const& issue) { return !is_issue_key(issue_key_of(issue)); });
    return issues;
}

// Expects an issue that passed the key filter, since the key becomes the id and part of the link.
// Summary and reporter are looked up under "fields" first, then on the issue itself, so both
// nested and flat answers work.
SourceItem jira_issue_item(
    nlohmann::json const& issue, std::string const& site, std::string const& account_id)
{
    auto const key = issue_key_of(issue);
    // An empty object stands in for missing fields, so the lookups below need no test of their
    // own. It is a named local because the reference may bind to it.
    nlohmann::json const no_fields = nlohmann::json::object();
    auto fields_at = issue.find("fields");
    auto const& fields = fields_at != issue.end() && fields_at->is_object() ? *fields_at : no_fields;
    auto summary = trimmed(first_string_field({ "summary" }, fields)
                               .or_else([&] { return first_string_field({ "summary" }, issue); })
                               .value_or(""));
    nlohmann::json reporter = nullptr;
    if (auto found = fields.find("reporter"); found != fields.end() && !found->is_null())
        reporter = *found;
    else if (auto own = issue.find("reporter"); own != issue.end())
        reporter = *own;

    bool self_reported = false;
    // With no known account id, nothing counts as self-reported; otherwise a reporter given as
    // empty text would match.
    if (!account_id.empty()) {
        // A reporter given as plain text is compared as an id. It does not become a sender name
        // below, which needs the object form.
        auto reporter_id = reporter.is_string()
            ? std::optional(reporter.get<std::string>())
            : first_string_field({ "accountId", "account_id", "id" }, reporter);
        self_reported = reporter_id == account_id;
    }
    std::optional<std::string> sender;
    if (reporter.is_object()) {
        if (auto named = first_string_field({ "emailAddress", "displayName", "name" }, reporter)) {
            if (auto text = trimmed(*named); !text.empty())
                sender = std::move(text);
        }
    }
    SourceItem item;
    item.source = "jira";
    item.source_id = key;
    item.group = self_reported ? "suggested" : "tasks";
    item.url = fmt::format("https://{}/browse/{}", site, key);
    // Key "ABC-12" with summary "Fix login" gives "ABC-12 Fix login"; a blank summary leaves the
    // key alone as the title.
    item.title = summary.empty() ? key : fmt::format("{} {}", key, summary);
    if (self_reported)
        item.reason = "Assigned to you; you reported it yourself";
    if (sender && !self_reported) {
        item.sender = std::move(sender);
        if (!summary.empty())
            item.source_text = summary;
    }
    return item;
}

// Starts no read itself: the flag makes the next fetch search even when the cache is recent. The
// lock is released before the mail connector is called.
void JiraConnector::force_fetch()
{
    {
        std::lock_guard lock(m_account->state_mutex);
        m_account->state.force = true;
    }
    m_jira_mail->force_fetch();
}

std::expected<FetchOutcome, SourceError> JiraConnector::fetch()
{
    auto& account = *m_account;
    auto const entry = vault_entry(*account.vault, jira_vault_key);
    // sign_out raises this number. Reading it before the searches lets the code after the join
    // notice a sign-out that happened in between.
    uint64_t const generation = account.generation.load();
    bool search = false;
    if (entry) {
        std::lock_guard lock(account.state_mutex);
        auto const& state = account.state;
        // A cache fetched at 1,000,000 ms is used until 1,900,000 ms, when the difference reaches
        // the interval. A forced fetch or a missing cache searches at once.
        search = state.force || !state.cache || now_ms() - state.cache->fetched_at >= jira_search_interval_ms;
        // The request is used up before the search starts, so one made while the search runs stays
        // set for the next fetch.
        if (search)
            account.state.force = false;
    }
    std::string const account_id = entry ? first_string_field({ "accountId" }, *entry).value_or("") : "";

    // The mail-client read and the network searches run side by side.
    std::optional<MailAnswer> mail;
    // The thread writes to mail by reference, so mail must not be read before the join and has to
    // be declared ahead of the thread. If the search throws, the jthread is then destroyed, and so
    // joined, before mail is.
    std::jthread mail_thread([&mail, source = m_jira_mail] {
        // An exception leaving a thread function would end the process, so it becomes an error
        // that can be retried.
        try {
            mail = source->fetch();
        } catch (...) {
            mail = std::unexpected(SourceError { FailureKind::retry_later, mail_failed_text });
        }
    });

    std::optional<std::expected<Tickets, AtlassianError>> searched;
    if (search) {
        // Runs as a lambda so that its early error returns land in searched and fetch still goes
        // on to merge the mail.
        searched = [&]() -> std::expected<Tickets, AtlassianError> {
            auto assigned = search_jira_issues(account, assigned_issues_jql);
            if (!assigned)
                return std::unexpected(assigned.error());
            Tickets tickets;
            std::set<std::string> found;
            for (auto const& issue : *assigned) {
                tickets.items.push_back(jira_issue_item(issue, account.site, account_id));
                found.insert(*tickets.items.back().source_id);
            }
            // Open tasks that the assigned search did not return are candidates for closing. With
            // ABC-1 and ABC-2 open and ABC-1 found, just ABC-2 is looked for in the finished
            // search. If that does not list it either, its task stays open, since absence alone
            // does not prove it done. With no candidates the second search is skipped.
            std::set<std::string> missing;
            if (m_callbacks.open_jira_keys) {
                for (auto& key : m_callbacks.open_jira_keys()) {
                    if (is_issue_key(key) && !found.contains(key))
                        missing.insert(std::move(key));
                }
            }
            if (missing.empty())
                return tickets;
            auto finished = search_jira_issues(account, finished_issues_jql);
            if (!finished)
                return std::unexpected(finished.error());
            for (auto const& issue : *finished) {
                auto key = issue_key_of(issue);
                if (missing.contains(key))
                    tickets.done.push_back({ "jira", std::move(key) });
            }
            return tickets;
        }();
    }
    mail_thread.join();
    if (!mail)
        mail = std::unexpected(SourceError { FailureKind::retry_later, mail_failed_text });

    std::optional<Tickets> tickets;
    std::optional<AtlassianError> search_error;
    bool const unchanged = account.generation.load() == generation;
    if (!entry) {
        // Signed out: the mail side alone.
    } else if (!searched) {
        // Between searches the cached items and finished keys are handed out again; after a
        // sign-out the mail stands alone.
        std::lock_guard lock(account.state_mutex);
        if (account.state.cache && unchanged)
            tickets = Tickets { account.state.cache->items, account.state.cache->done };
    } else if (*searched) {
        if (unchanged) {
            std::lock_guard lock(account.state_mutex);
            // The cache takes copies before the result is moved out below; in the other order it
            // would store emptied lists.
            account.state.cache = JiraCache { (*searched)->items, now_ms(), (*searched)->done };
            account.state.last_error.reset();
            tickets = std::move(**searched);
        }
    } else if (unchanged) {
        auto const& error = searched->error();
        if (error.signed_out) {
            auto const seen = first_string_field({ "refreshToken" }, *entry);
            {
                // Comparing and erasing happen under one hold of the vault mutex. If the stored
                // refresh token differs from the one seen at the start, the entry was renewed
                // meanwhile and stays.
                std::lock_guard lock(account.vault->mutex);
                auto stored = account.vault->entries.find(jira_vault_key);
                if (stored != account.vault->entries.end()
                    && (!seen || first_string_field({ "refreshToken" }, stored->second) == seen)) {
                    account.vault->entries.erase(stored);
                    (void)write_vault(*account.vault);
                }
            }
            drop_mcp_session(account);
            std::lock_guard lock(account.state_mutex);
            account.state.cache.reset();
            // With the entry gone, status shows this notice in place of the usual sign-in hint.
            account.state.notice = jira_notice_text;
            account.state.last_error.reset();
        } else {
            std::lock_guard lock(account.state_mutex);
            account.state.last_error = error.message;
        }
        search_error = error;
    }

    // One working side is enough for a result. When both give nothing, the search error is
    // reported ahead of the mail error.
    if (!tickets && !*mail) {
        if (search_error)
            return std::unexpected(jira_source_error(*search_error));
        return std::unexpected(mail->error());
    }

    // Mail goes in first and tickets second, so a ticket replaces the mail item with the same id
    // but keeps its place. Mail ABC-1, ABC-2 and tickets ABC-2, ABC-3 give ABC-1, ABC-2, ABC-3,
    // with ABC-2 taken from the ticket. Items without an id share the empty one, so the last of
    // them wins.
    std::map<std::string, SourceItem> by_id;
    std::vector<std::string> order;
    auto put = [&](std::vector<SourceItem>& items) {
        for (auto& item : items) {
            auto id = item.source_id.value_or("");
            if (!by_id.contains(id))
                order.push_back(id);
            by_id.insert_or_assign(std::move(id), std::move(item));
        }
    };
    if (*mail)
        put((*mail)->items);
    if (tickets)
        put(tickets->items);

    // Muting hides items by project, those with a burst id included; finished keys still pass
    // through so that their tasks can close.
    std::set<std::string> muted;
    if (m_callbacks.muted_jira_projects) {
        for (auto& project : m_callbacks.muted_jira_projects())
            muted.insert(std::move(project));
    }
    FetchOutcome outcome;
    for (auto const& id : order) {
        if (muted.contains(project_of(id)))
            continue;
        outcome.items.push_back(std::move(by_id.at(id)));
    }
    if (tickets)
        outcome.done = std::move(tickets->done);
    return outcome;
}

} // namespace zelvo
