/*
 * Decides for each fetched mail whether it joins the reader's queue or is held back with a stated
 * reason. queue_mails_for_reader skips mails it already knows, works out the sender's role, then
 * applies ignore rules, the machine mail check and the daily limits. What passes is redacted, cut
 * and pushed as a ReaderItem, with a note when its thread already has an open task. A mail held
 * back gets a ledger row, and that row makes the next sync skip it. Last, advance_mail_since moves
 * the stored mail_since, but not past an item still waiting or in flight.
 */
#include "os/clock.hpp"
#include "reader/json_members.hpp"
#include "reader/reader_queue.hpp"
#include "store/editing.hpp"
#include "store/filtered.hpp"
#include "store/ledger.hpp"
#include "store/local_calendar.hpp"
#include "store/rules.hpp"
#include "store/usage.hpp"
#include "text/body_cleaner.hpp"
#include "text/case_mapping.hpp"
#include "text/clean.hpp"
#include "text/machine_mail.hpp"
#include "text/plain_text.hpp"
#include "text/rfc3339.hpp"
#include "text/secret_redactor.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace zelvo {

namespace {

using nlohmann::json;

constexpr int64_t daily_mail_limit = 400;
constexpr int64_t daily_outside_limit = 300;
constexpr int64_t daily_sender_limit = 20;
// Ten minutes in milliseconds: how far mail_since stays behind the mails already seen, so that one
// arriving late or out of order is still fetched.
constexpr int64_t overlap_ms = 600'000;
constexpr std::size_t subject_characters = 300;
constexpr std::size_t body_characters = 1500;
constexpr std::size_t conversation_characters = 200;

std::optional<std::string> optional_text(json const& object, char const* key)
{
    auto found = object.find(key);
    if (found != object.end() && found->is_string())
        return found->get<std::string>();
    return std::nullopt;
}

// A missing or non-boolean "authOk" counts as false, and sender_role_of then treats the sender as
// external.
bool auth_ok(json const& message)
{
    auto found = message.find("authOk");
    return found != message.end() && found->is_boolean() && found->get<bool>();
}

std::string domain_of(std::string_view address)
{
    auto const at = address.find('@');
    return at == std::string_view::npos ? std::string() : lower_case(address.substr(at + 1));
}

// The comparison is exact, so the sender has to be lower-cased first, as queue_mails_for_reader
// does.
bool is_pm(AiReader const& reader, std::string_view sender)
{
    return std::ranges::find(reader.project_managers(), sender) != reader.project_managers().end();
}

bool is_company_sender(AiReader const& reader, std::string_view sender)
{
    return !reader.mail_domain().empty() && !sender.empty() && sender.find('@') != std::string_view::npos
        && domain_of(sender) == reader.mail_domain();
}

// The daily limits start afresh at local midnight, not at midnight UTC.
int64_t today_start()
{
    return std::max<int64_t>(local_midnight_of(local_date_of(now_ms())), 0);
}

// Dropped rows are left out, so mails that were held back don't use up the outside limit. Answers
// 0 when the statement fails.
int64_t outside_rows_today(Database& database, int64_t since)
{
    auto statement = database.prepare("SELECT count(*) FROM ledger WHERE source = 'mail' AND outside = 1 AND "
                                      "verdict != 'dropped' AND at >= ?");
    if (!statement || !statement->bind_all(since))
        return 0;
    auto row = statement->step();
    return row && *row ? statement->column_int64(0) : 0;
}

// Takes the newest row of the conversation that was judged a task. No such row, a null task id or
// a failed statement all give nullopt.
std::optional<std::string> conversation_task(Database& database, std::string const& conversation)
{
    auto statement = database.prepare("SELECT task_source_id FROM ledger WHERE conversation = ? AND verdict "
                                      "= 'task' ORDER BY at DESC LIMIT 1");
    if (!statement || !statement->bind_all(std::string_view(conversation)))
        return std::nullopt;
    auto row = statement->step();
    if (!row || !*row || statement->column_type(0) != ColumnType::Text)
        return std::nullopt;
    return std::string(statement->column_text(0));
}

// Slack items have no matching "from" in their message and so don't count. The sender must be
// lower-cased, like the "from" of the queued messages.
int64_t queued_from_sender(std::vector<ReaderItem> const& waiting, std::string_view sender)
{
    return std::ranges::count_if(waiting, [&](ReaderItem const& item) {
        auto found = item.message.find("from");
        return found != item.message.end() && found->is_string()
            && found->get_ref<std::string const&>() == sender;
    });
}

struct ThreadNote {
    std::string note;
    std::string task_source_id;
};

// Goes from the mail's conversation to the ledger's newest task row and from there to the task in
// the store. Any missing link, or a task that is done or deleted, means no note, so the reader can
// only be told of a task that is still open.
std::optional<ThreadNote> thread_note(
    Store& store, AiReader const& reader, json const& message, SenderRole const& role)
{
    auto conversation = text_of(message, "conversation");
    if (conversation.empty())
        return std::nullopt;
    auto task_source_id
        = conversation_task(store.connection, clean_line(conversation, conversation_characters));
    if (!task_source_id)
        return std::nullopt;
    auto index = find_source_task(store, "mail", *task_source_id);
    if (!index)
        return std::nullopt;
    auto const& task = store.tasks[*index];
    if (task.done || task.deleted_at)
        return std::nullopt;
    std::string const own_id = task.source_id.value_or(std::string());
    if (role == "external") {
        // An outsider hears of the open task only when it came from an outsider too.
        auto entry = find_ledger_entry(store.connection, "mail", own_id);
        // With no ledger entry or no recorded sender the task's origin is unknown, and its title
        // is withheld just as for a task from a PM or a colleague.
        if (!entry || entry->sender.empty() || is_pm(reader, entry->sender)
            || is_company_sender(reader, entry->sender))
            return std::nullopt;
    }
    return ThreadNote { fmt::format("Earlier in this thread Zelvo made the open task \"{}\"",
                            redact_secrets(task.title)),
        own_id };
}

} // namespace

// The order of the checks matters. The sent folder settles "me" before authentication is looked
// at; a failed authentication then makes even a PM's address "external"; and PMs are matched
// before the company domain, so a PM at another domain is still "PM".
SenderRole sender_role_of(AiReader const& reader, json const& message)
{
    if (text_of(message, "folder") == "sent")
        return "me";
    if (!auth_ok(message))
        return "external";
    auto const sender = text_of(message, "from");
    if (is_pm(reader, sender))
        return "PM";
    if (reader.mail_domain().empty())
        return "external";
    if (is_company_sender(reader, sender))
        return "colleague";
    return "external";
}

// Writes both rows: the ledger row keeps the mail from being queued again, the filtered row keeps
// its subject, sender and reason. A mail from the sent folder is entered in the ledger with an
// empty sender.
void record_filtered_mail(
    Store& store, json const& mail, std::string const& reason, std::optional<int64_t> rule_id)
{
    auto const id = text_of(mail, "id");
    auto const from = text_of(mail, "from");
    auto const conversation = optional_text(mail, "conversation");
    upsert_ledger_entry(store.connection, "mail", id,
        conversation ? std::optional<std::string_view>(*conversation) : std::nullopt, "dropped", std::nullopt,
        text_of(mail, "folder") == "sent" ? std::string() : from, false);
    auto const from_name = text_of(mail, "fromName");
    store_filtered_mail(store.connection, id, text_of(mail, "subject"),
        from_name.empty() ? from : fmt::format("{} <{}>", from_name, from), reason, rule_id);
}

void advance_mail_since(Store& store, ReaderQueue const& queue)
{
    if (!queue.newest_received)
        return;
    // After a full read the start is the newest mail itself: stepping back ten minutes could fetch
    // the same full batch again and never get further. Otherwise, with the newest mail at 10:00,
    // the start is 09:50.
    int64_t start = queue.mail_full ? *queue.newest_received : *queue.newest_received - overlap_ms;
    std::optional<int64_t> oldest;
    auto consider = [&](ReaderItem const& item) {
        if (item.received_at && (!oldest || *item.received_at < *oldest))
            oldest = item.received_at;
    };
    std::ranges::for_each(queue.waiting, consider);
    for (auto const& [key, item] : queue.in_flight)
        consider(item);
    // An item not yet judged exists only in the queue, so mail_since must stay before it to have
    // it fetched again after a restart. With the oldest one at 09:30 the start falls back to
    // 09:20. Items without a received time have no say here.
    if (oldest)
        start = std::min(start, *oldest - overlap_ms);
    int64_t next = std::max<int64_t>(start, 0);
    if (store.mail_since.is_number_integer()) {
        int64_t const stored = store.mail_since.get<int64_t>();
        // The stored value never moves backwards, even when an old waiting item gives an earlier
        // start. An unchanged value saves nothing.
        next = std::max(start, stored);
        if (next == stored)
            return;
    }
    store.mail_since = next;
    save_state(store);
}

bool queue_mails_for_reader(Store& store, AiReader& reader, std::vector<json> const& mail, bool mail_full)
{
    auto const& callbacks = reader.callbacks();
    // An unset std::function throws when called, hence the first test. Leaving here records
    // nothing and keeps mail_since where it is.
    if (!callbacks.mail_enabled_in || !callbacks.mail_enabled_in(store.settings))
        return false;
    return reader.with_queue([&](ReaderQueue& queue) {
        int64_t const since = today_start();
        // Today's usage alone would miss what is queued but not yet answered, so waiting and
        // in-flight items are added. With 380 used, 15 waiting and 5 in flight, the limit of 400
        // is reached.
        int64_t for_claude = usage_summary(store.connection).today.items
            + static_cast<int64_t>(queue.waiting.size() + queue.in_flight.size());
        int64_t outside = outside_rows_today(store.connection, since);
        auto is_outside
            = [](ReaderItem const& item) { return item.sender_role == "external" && !item.slack_part; };
        outside += std::ranges::count_if(queue.waiting, is_outside);
        for (auto const& [key, item] : queue.in_flight)
            outside += is_outside(item) ? 1 : 0;

        int64_t queued = 0;
        for (auto const& element : mail) {
            auto const id = element.is_object() ? text_of(element, "id") : std::string();
            if (id.empty())
                continue;
            std::optional<int64_t> received;
            if (auto text = optional_text(element, "receivedAt"))
                received = parse_rfc3339(*text);
            // Done before the check for known mails, so that a batch of nothing but known or
            // filtered mails still moves mail_since forward.
            if (received)
                queue.newest_received = std::max(queue.newest_received.value_or(*received), *received);
            // Syncs overlap by design, so the same mail comes up repeatedly. It is known if it has
            // a ledger row, is being judged or is waiting.
            if (find_ledger_entry(store.connection, "mail", id) || queue.in_flight.contains(id)
                || std::ranges::any_of(queue.waiting, [&](ReaderItem const& item) { return item.key == id; }))
                continue;

            json message = element;
            auto const sender = lower_case(text_of(element, "from"));
            // Has to come before sender_role_of, the rules and the sender counts, which all work
            // with the lower-cased address.
            message["from"] = sender;
            auto const role = sender_role_of(reader, message);
            // The user's own sent mail skips the ignore rules, the machine mail check and the
            // outside limits; only the overall daily limit applies.
            if (role == "me") {
                if (for_claude >= daily_mail_limit) {
                    record_filtered_mail(store, message,
                        fmt::format("Over today's limit of {} mails for Claude", daily_mail_limit),
                        std::nullopt);
                    continue;
                }
            } else {
                // Rules come before the machine mail check, so a mail that fits both is recorded
                // under the user's rule and counted as a match for it.
                if (auto rule = find_ignore_rule(store.connection, sender, false)) {
                    auto rule_id = rule->find("id");
                    std::optional<int64_t> counted;
                    if (rule_id != rule->end() && rule_id->is_number_integer())
                        counted = rule_id->get<int64_t>();
                    record_filtered_mail(store, message, "Rule: " + text_of(*rule, "text"), counted);
                    if (counted)
                        count_rule_match(store.connection, *counted);
                    continue;
                }
                if (auto reason = classify_machine_mail(message)) {
                    record_filtered_mail(store, message, *reason, std::nullopt);
                    continue;
                }
                if (for_claude >= daily_mail_limit) {
                    record_filtered_mail(store, message,
                        fmt::format("Over today's limit of {} mails for Claude", daily_mail_limit),
                        std::nullopt);
                    continue;
                }
                if (role == "external" && outside >= daily_outside_limit) {
                    record_filtered_mail(store, message,
                        fmt::format(
                            "Over today's limit of {} mails from outside for Claude", daily_outside_limit),
                        std::nullopt);
                    continue;
                }
                // Adds the sender's mails counted since midnight to those still waiting: with 12
                // counted and 8 waiting, the next one is held back.
                if (role == "external"
                    && count_sender_mails_since(store.connection, sender, since)
                            + queued_from_sender(queue.waiting, sender)
                        >= daily_sender_limit) {
                    record_filtered_mail(store, message,
                        fmt::format("More than {} mails from this sender today", daily_sender_limit),
                        std::nullopt);
                    continue;
                }
            }

            auto note = thread_note(store, reader, message, role);
            ReaderItem item;
            item.received_at = received;
            item.key = id;
            item.subject = redact_secrets(first_characters(text_of(element, "subject"), subject_characters));
            item.text = clean_mail_body(redact_secrets(text_of(element, "body")), body_characters);
            if (note) {
                item.thread_note = std::move(note->note);
                item.thread_task_source_id = std::move(note->task_source_id);
            }
            // The message is moved away here, so everything that reads it, such as thread_note and
            // the role, has to come earlier.
            item.message = std::move(message);
            item.sender_role = role;
            queue.waiting.push_back(std::move(item));
            ++queued;
            // Counting along keeps the limits exact within one batch, not just from one sync to
            // the next.
            ++for_claude;
            if (role == "external")
                ++outside;
        }
        // advance_mail_since reads this flag, and it also looks at the items just pushed, so it
        // has to run after both.
        queue.mail_full = mail_full;
        advance_mail_since(store, queue);
        return queued > 0 && !queue.scheduled && !queue.running;
    });
}

} // namespace zelvo
