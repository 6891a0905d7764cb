/*
 * Turns the verdicts on a batch into tasks, retitles, ledger rows and done signals, then records
 * the rows and closes the batch. verdicts_to_items collects its results in BatchLists, though
 * filtered mails and rule matches go to the database at once. record_verdicts looks at the outcome
 * of the store's last save, so it has to follow the save of the collected tasks. finish_batch
 * comes last: it requeues what must be judged again and takes the whole batch out of flight.
 */
#include "reader/verdicts.hpp"

#include "reader/json_members.hpp"
#include "reader/reader_queue.hpp"
#include "store/filtered.hpp"
#include "store/ledger.hpp"
#include "store/rules.hpp"
#include "text/plain_text.hpp"
#include "text/white_space.hpp"

#include <chrono>
#include <fmt/format.h>

namespace zelvo {

namespace {

using nlohmann::json;

constexpr double sure_confidence = 0.8;
constexpr std::size_t short_text_characters = 120;
constexpr std::size_t slack_title_characters = 100;
constexpr std::string_view route_groups[] = { "tasks", "reply", "weekly", "suggested" };

// A `conversation` that is null or not a string counts as none.
std::optional<std::string> conversation_of(json const& message)
{
    auto found = message.find("conversation");
    if (found != message.end() && found->is_string())
        return found->get<std::string>();
    return std::nullopt;
}

// " (due Wed 5 Mar)" for a due date written exactly as YYYY-MM-DD.
std::string due_suffix(json const& verdict)
{
    auto const due = text_of(verdict, "due");
    // Length, dashes and digits are checked first, so the substr and stoi calls below cannot
    // throw.
    if (due.size() != 10 || due[4] != '-' || due[7] != '-')
        return {};
    int year = 0;
    unsigned month = 0, day = 0;
    for (std::size_t i : { 0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u })
        if (due[i] < '0' || due[i] > '9')
            return {};
    year = std::stoi(due.substr(0, 4));
    month = static_cast<unsigned>(std::stoi(due.substr(5, 2)));
    day = static_cast<unsigned>(std::stoi(due.substr(8, 2)));
    std::chrono::year_month_day const date { std::chrono::year(year), std::chrono::month(month),
        std::chrono::day(day) };
    // 30 February has the right shape but is no date, so the title gets no suffix.
    if (!date.ok())
        return {};
    static constexpr char const* weekdays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static constexpr char const* months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    std::chrono::weekday const weekday { std::chrono::sys_days(date) };
    // Weekdays count from Sunday as 0 and months from 1: a Wednesday in March gives weekdays[3]
    // and months[2].
    return fmt::format(" (due {} {} {})", weekdays[weekday.c_encoding()], day, months[month - 1]);
}

// The group a route-sender rule names for this sender; every matching rule
// is counted, even one whose group is not known.
std::optional<std::string> routed_group(Store& store, std::string const& sender)
{
    for (auto const& rule : list_rules(store.connection)) {
        if (text_of(rule, "kind") != "route-sender" || is_true(rule, "paused"))
            continue;
        auto value = rule.find("value");
        if (value == rule.end() || !value->is_string())
            continue;
        std::string_view const text = value->get_ref<std::string const&>();
        // A value reads sender|group, with anything after a second bar ignored: "ann|reply|x"
        // sends mail from "ann" to "reply". Without a bar the whole value is the sender. The
        // comparison is exact, and the first unpaused rule that matches ends the search.
        auto const bar = text.find('|');
        if (text.substr(0, bar) != sender)
            continue;
        int64_t id = 0;
        // A missing, non-integer or negative id is counted as 0.
        if (auto found = rule.find("id"); found != rule.end() && found->is_number_integer())
            id = std::max<int64_t>(found->get<int64_t>(), 0);
        count_rule_match(store.connection, id);
        if (bar == std::string_view::npos)
            return std::nullopt;
        auto const rest = text.substr(bar + 1);
        auto const group = rest.substr(0, rest.find('|'));
        // A group outside route_groups gives no route, and mail_verdict falls back to its own
        // choice.
        for (auto known : route_groups)
            if (group == known)
                return std::string(group);
        return std::nullopt;
    }
    return std::nullopt;
}

void mail_verdict(ReaderItem const& item, json const& verdict, BatchLists& lists, Store& store)
{
    json const& message = item.message;
    auto const conversation = conversation_of(message);
    auto const sender = text_of(message, "from");
    // Mail the user sent is entered in the ledger without a sender.
    std::string const ledger_sender = item.sender_role == "me" ? std::string() : sender;

    if (!is_true(verdict, "is_task")) {
        // A PM's mail judged not to be a task is also listed as filtered, so that a wrong verdict
        // can be noticed. Mail in other roles gets just the ledger row.
        if (item.sender_role == "PM") {
            auto const from_name = text_of(message, "fromName");
            store_filtered_mail(store.connection, item.key, text_of(message, "subject"),
                from_name.empty() ? sender : fmt::format("{} <{}>", from_name, sender),
                "Claude: not a task (from a PM, so listed here to check)", std::nullopt);
        }
        lists.rows.push_back(
            { "mail", item.key, "not-task", conversation, std::nullopt, ledger_sender, item });
        return;
    }

    auto const confidence = verdict.find("confidence");
    // Exactly 0.8 is sure; a missing or non-numeric confidence is not.
    bool const sure = confidence != verdict.end() && confidence->is_number()
        && confidence->get<double>() >= sure_confidence;
    std::optional<std::string> group;
    // The user's own mail is only ever suggested, whatever the rules say. For other mail a route
    // rule is consulted only when authOk is true, and a group it names overrides the confidence.
    if (item.sender_role == "me")
        group = "suggested";
    else if (is_true(message, "authOk"))
        group = routed_group(store, sender);
    // Without a route, "tasks" needs a sure verdict, and from an external sender also the kind
    // "backend_request". A PM's mail at 0.9 goes to "tasks"; an external one at 0.9 of another
    // kind is suggested.
    if (!group) {
        if (item.sender_role == "PM")
            group = sure ? "tasks" : "suggested";
        else
            group = sure && item.sender_role == "external" && text_of(verdict, "kind") == "backend_request"
                ? "tasks"
                : "suggested";
    }

    std::string title = short_text(text_of(verdict, "title"));
    if (title.empty())
        title = short_text(item.subject);
    if (title.empty())
        title = "Mail to check";
    // Added after the cut to 120 characters, so a long title cannot push the due date out.
    title += due_suffix(verdict);

    // The task's source id is the mail's own key unless the thread already has a task or an
    // earlier mail of the conversation in these lists set one.
    std::string link = item.key;
    bool linked = false;
    if (item.thread_task_source_id) {
        link = *item.thread_task_source_id;
        linked = true;
    } else if (conversation) {
        if (auto found = lists.conversation_links.find(*conversation);
            found != lists.conversation_links.end()) {
            link = found->second;
            linked = true;
        }
    }
    // try_emplace keeps the first link: if mail m1 opens a conversation, a later m2 in it also
    // gets source id m1 and so points to the same task.
    if (conversation)
        lists.conversation_links.try_emplace(*conversation, link);

    std::optional<std::string> reason;
    if (*group == "suggested") {
        if (item.sender_role == "me")
            reason = "You promised this in a mail you sent";
        else if (auto given = short_text(text_of(verdict, "reason")); !given.empty())
            reason = std::move(given);
        else
            reason = sure ? "Claude found a request in this mail" : "Claude is not sure this is for you";
    }

    SourceItem task;
    task.source = "mail";
    task.source_id = link;
    task.title = std::move(title);
    task.group = *group;
    task.reason = std::move(reason);
    // Only a mail tied to an earlier link can promote, and only when it earns "tasks"; a
    // suggestion never does.
    task.promote = linked && *group == "tasks";
    auto entry_id = message.find("entryId");
    // Opens this very mail, even when source_id points to an earlier one.
    task.open_ref = json { { "kind", "outlook" },
        { "entryId", entry_id == message.end() ? json(nullptr) : *entry_id }, { "messageId", item.key } };
    if (item.sender_role != "me" && is_true(message, "authOk"))
        task.sender = sender;
    lists.ingest.push_back(std::move(task));
    lists.rows.push_back({ "mail", item.key, "task", conversation, link, ledger_sender, item });
}

} // namespace

std::string short_text(std::string_view text)
{
    return first_characters(fold_white_space(text), short_text_characters);
}

void verdicts_to_items(std::vector<VerdictPair> const& pairs, BatchLists& lists, Store& store)
{
    for (auto const& [item, verdict] : pairs) {
        if (item.slack_part) {
            auto title = first_characters(short_text(text_of(verdict, "title")), slack_title_characters);
            // An empty title changes nothing, yet the "titled" row is still added: once in the
            // ledger it keeps queue_slack_for_reader from queueing the text again.
            if (!title.empty())
                lists.retitles.push_back(
                    { item.slack_part->task_source_id, title, item.slack_part->full_text });
            lists.rows.push_back(
                { "slack-title", item.slack_part->text_key, "titled", std::nullopt, std::nullopt, "", item });
        } else {
            mail_verdict(item, verdict, lists, store);
        }
        // Independent of is_task: a mail can bring a new request and still show the thread's task
        // finished.
        if (is_true(verdict, "done_signal") && item.thread_task_source_id)
            lists.maybe_done.push_back(*item.thread_task_source_id);
    }
}

void record_verdicts(std::vector<VerdictRow> const& rows, std::vector<ReaderItem>& handed_back, Store& store)
{
    // One commit for the batch's rows instead of one each; without the
    // transaction each row still commits on its own.
    bool const batched = rows.size() > 1 && store.connection.exec("BEGIN IMMEDIATE").has_value();
    for (auto const& row : rows) {
        // A ledger row for a task that was not saved would mark the mail as handled and lose the
        // task. "not-task" has nothing to lose, so it is written regardless.
        if (!store.last_save_ok && row.verdict != "not-task") {
            handed_back.push_back(row.item);
            continue;
        }
        auto opt = [](std::optional<std::string> const& text) {
            return text ? std::optional<std::string_view>(*text) : std::nullopt;
        };
        upsert_ledger_entry(store.connection, row.source, row.source_id, opt(row.conversation), row.verdict,
            opt(row.task_source_id), row.sender, row.source == "mail" && row.item.sender_role == "external");
    }
    // A failed COMMIT can leave the transaction open; ROLLBACK ends it so that later writes do not
    // land inside it.
    if (batched && !store.connection.exec("COMMIT"))
        (void)store.connection.exec("ROLLBACK");
}

void finish_batch(AiReader& reader, std::vector<ReaderItem> const& handed_back,
    std::vector<ReaderItem> const& going_back, std::vector<ReaderItem> const& batch, Store& store)
{
    // Requeueing and leaving flight happen under one lock, so nobody finds a returned item in
    // neither place and queues it twice.
    reader.with_queue([&](ReaderQueue& queue) {
        queue.waiting.insert(queue.waiting.end(), handed_back.begin(), handed_back.end());
        queue.waiting.insert(queue.waiting.end(), going_back.begin(), going_back.end());
        for (auto const& item : batch)
            queue.in_flight.erase(item.key);
        // Last, so that it sees the returned items waiting and the batch gone from flight.
        advance_mail_since(store, queue);
    });
}

} // namespace zelvo
