/*
 * Turns one helper answer into items and finished ids. A fresh replies list is stored in the
 * pipeline first; then a copy of the stored scan is grouped into threads, each standing for its
 * latest mail. An answered thread gives a finished id, and the others go through the filters of
 * reply_item. Flagged mail comes straight from the answer and is not kept between calls.
 */
#include "mail/reply_threads.hpp"

#include "mail/mail_members.hpp"
#include "os/clock.hpp"
#include "store/task.hpp"
#include "text/body_cleaner.hpp"
#include "text/case_mapping.hpp"
#include "text/machine_mail.hpp"
#include "text/regex.hpp"
#include "text/rfc3339.hpp"
#include "text/secret_redactor.hpp"

#include <cmath>
#include <fmt/format.h>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace zelvo {

namespace {

// In `request` a "?" counts anywhere, while the words need a boundary on both sides, so "please"
// is found but "pleased" is not.
struct Expressions {
    Regex request {
        R"((?i)\?|\b(please|pls|plz|kindly|can you|could you|would you|will you|let me know|lmk|confirm|need you to|waiting (for|on) (your|you)|your (feedback|input|thoughts|approval|opinion|review)|any updates?|follow(ing)?[- ]up|asap|urgent)\b)"
    };
    Regex tags_and_links { R"(<[^>\n]*>|https?://\S+)" };
    Regex attachment_notes { R"((?i)\bplease (find|see) (attached|below|the attached)\b)" };
    Regex subject_prefixes { R"((?i)^\s*((re|fw|fwd|aw|tr)\s*:\s*)+)" };
    Regex outer_space { R"(^\s+|\s+$)" };
};

// Compiled on the first call and then shared; the language initialises a local static once even
// when threads race.
Expressions const& expressions()
{
    static Expressions const compiled;
    return compiled;
}

constexpr std::size_t body_limit = 600;
constexpr double many_recipients = 15;

// Marks the ids of reply items: conversation C1 becomes "reply:C1". The prefix comes off again
// when open ids are compared with thread keys.
std::string const reply_prefix = "reply:";

std::unordered_set<std::string> flagged_ids(nlohmann::json const* flagged)
{
    std::unordered_set<std::string> ids;
    if (flagged) {
        for (auto const& mail : *flagged) {
            if (auto id = text_member(mail, "id"))
                ids.insert(std::move(*id));
        }
    }
    return ids;
}

// A missing member counts as false, and so does 1 or the text "true". The type test must come
// before get<bool>(), which throws on other types.
bool is_true(nlohmann::json const& mail, std::string_view key)
{
    if (!mail.is_object())
        return false;
    auto found = mail.find(key);
    return found != mail.end() && found->is_boolean() && found->get<bool>();
}

std::optional<double> number_member(nlohmann::json const& mail, std::string_view key)
{
    if (!mail.is_object())
        return std::nullopt;
    auto found = mail.find(key);
    if (found == mail.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

// The user's last sent mail in a conversation (Unix ms); 0 when unknown.
int64_t sent_at(nlohmann::json const& sent_in_thread, std::string const& conversation)
{
    return time_member(sent_in_thread, conversation).value_or(0);
}

// " RE: Fw: Budget " loses its prefixes in one match, then its outer space, and gives "Budget".
// "Re:" alone ends up empty and gives "(no subject)". A failed prefix search leaves the prefixes
// in place.
std::string cleaned_subject(std::string const& subject)
{
    auto const& re = expressions();
    std::string text = subject;
    if (auto prefix = re.subject_prefixes.find(text); prefix && *prefix)
        text.erase((*prefix)->begin(), (*prefix)->end() - (*prefix)->begin());
    text = rest_as_written(re.outer_space.replace_all_with(text, ""), text);
    return text.empty() ? "(no subject)" : text;
}

// Whether the mail asks the user something; an unfinished search counts as no.
bool asks_something(std::string const& subject, std::string const& body)
{
    auto const& re = expressions();
    std::string text = subject + "\n" + body;
    // Links go before the search because a "?" inside one would count as a question. The space put
    // in their place keeps the words around them apart.
    text = rest_as_written(re.tags_and_links.replace_all_with(text, " "), text);
    // Otherwise the "please" of "please find attached" would make the mail a request.
    text = rest_as_written(re.attachment_notes.replace_all_with(text, " "), text);
    auto found = re.request.search(text);
    return found && *found;
}

std::string sender_name(nlohmann::json const& mail)
{
    for (auto key : { "fromName", "from" }) {
        if (auto name = text_member(mail, key); name && !name->empty())
            return *name;
    }
    return "someone";
}

std::optional<std::string> optional_text(std::string text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

OpenRef open_ref_of(nlohmann::json const& mail)
{
    return outlook_open_ref(text_member(mail, "entryId"), text_member(mail, "id"));
}

SourceItem flagged_item(nlohmann::json const& mail)
{
    SourceItem item;
    item.source = "outlook";
    item.source_id = text_member(mail, "id");
    item.group = "tasks";
    auto subject = text_or_empty(mail, "subject");
    item.title = subject.empty() ? "(no subject)" : subject;
    item.open_ref = open_ref_of(mail);
    return item;
}

// `mail` points into the caller's copy of the scan, so a Thread must not outlive that copy.
// `received_at` is 0 when the mail has no readable time.
struct Thread {
    std::string key;
    nlohmann::json const* mail;
    int64_t received_at;
};

// The reply item of a thread's latest mail, when it waits for the user.
std::optional<SourceItem> reply_item(MailPipeline& pipeline, Thread const& thread,
    std::string const& me_lower, std::unordered_set<std::string> const& flagged)
{
    auto const& mail = *thread.mail;
    auto const id = text_or_empty(mail, "id");
    // Flagged mail already gives a To do item. The id is looked up as well because the stored scan
    // can be older than the flagged list, and its own "flagged" member then out of date.
    if (is_true(mail, "flagged") || flagged.contains(id))
        return std::nullopt;
    auto const& callbacks = pipeline.callbacks;
    // The callback may be unset, and then no mail is held back here.
    if (callbacks.mail_verdict_is_task && callbacks.mail_verdict_is_task(id))
        return std::nullopt;
    auto const from = lower_case(text_or_empty(mail, "from"));
    // Without the test for an empty `me_lower`, a mail with no sender would count as the user's
    // own when the user's address is unknown.
    if (!me_lower.empty() && from == me_lower)
        return std::nullopt;
    if (classify_machine_mail(mail))
        return std::nullopt;
    // A priority sender counts only when "authOk" is true. Priority then lifts two filters, the
    // recipient limit and the need for a question, but none of those above.
    bool const trusted = is_true(mail, "authOk");
    bool const priority
        = trusted && callbacks.matches_priority_sender && callbacks.matches_priority_sender(from);
    if (!priority) {
        // 15 recipients still pass and 16 do not; a missing count passes too.
        if (auto recipients = number_member(mail, "recipients"); recipients && *recipients > many_recipients)
            return std::nullopt;
    }
    // Secrets are redacted before the limit applies, so that one lying across the cut is still
    // whole when it is looked for. The question test below works on this cleaned body, not on the
    // full one.
    auto const body = clean_mail_body(redact_secrets(text_or_empty(mail, "body")), body_limit);
    auto const subject = text_or_empty(mail, "subject");
    if (!priority && !asks_something(subject, body))
        return std::nullopt;

    SourceItem item;
    item.source = "outlook";
    item.source_id = reply_prefix + thread.key;
    item.group = "reply";
    item.title = fmt::format("Reply to {}: {}", sender_name(mail), cleaned_subject(subject));
    item.open_ref = open_ref_of(mail);
    // The sender is filled in only for mail with "authOk"; the title names the sender either way.
    item.sender = trusted && !from.empty() ? std::optional<std::string>(from) : std::nullopt;
    item.source_text = optional_text(body);
    item.priority = priority;
    item.arrived_at = thread.received_at;
    return item;
}

// Fractions are cut off before comparing, so 103.9 counts as 103. Missing, non-numeric and
// non-finite values count as not answered.
bool answered_verb(nlohmann::json const& mail)
{
    auto verb = number_member(mail, "verb");
    if (!verb || !std::isfinite(*verb))
        return false;
    double const whole = std::trunc(*verb);
    return whole == 102 || whole == 103 || whole == 104;
}

} // namespace

FetchOutcome collect_flagged_and_replies(MailPipeline& pipeline, nlohmann::json const& answer)
{
    // Static, so that the pointer below can refer to it; from here on `flagged_list` is never
    // null.
    static nlohmann::json const empty_list = nlohmann::json::array();
    nlohmann::json const* flagged_list = list_member(answer, "flagged");
    if (!flagged_list)
        flagged_list = &empty_list;

    if (auto const* replies = list_member(answer, "replies")) {
        RepliesScan scan;
        scan.scanned_at = now_ms();
        scan.replies = *replies;
        // `answer` is known to be an object here, since list_member found a list in it. Without
        // the member, `sent_in_thread` stays null and each send time reads as 0.
        if (auto found = answer.find("sentInThread"); found != answer.end())
            scan.sent_in_thread = *found;
        scan.me = text_or_empty(answer, "me");
        // The new scan is built before locking, so the mutex covers just the move.
        std::lock_guard lock(pipeline.replies_mutex);
        pipeline.replies_scan = std::move(scan);
    }

    std::vector<std::string> open_ids;
    // Called with no lock held, because the callback takes a lock of its own.
    if (pipeline.callbacks.open_outlook_reply_ids)
        open_ids = pipeline.callbacks.open_outlook_reply_ids();
    std::unordered_set<std::string> const open_set(open_ids.begin(), open_ids.end());
    auto const flagged = flagged_ids(flagged_list);

    // A copy, so that the callbacks below run without the mutex and another thread may store a
    // newer scan meanwhile. The threads point into it, so it must stay unchanged until they are
    // used up.
    RepliesScan scan;
    {
        std::lock_guard lock(pipeline.replies_mutex);
        scan = pipeline.replies_scan;
    }

    FetchOutcome outcome;
    std::vector<std::string> done_ids;
    std::vector<SourceItem> reply_items;
    if (scan.replies) {
        std::vector<Thread> threads;
        std::unordered_map<std::string, std::size_t> thread_of;
        for (auto const& mail : *scan.replies) {
            auto id = text_member(mail, "id");
            if (!id)
                continue;
            auto conversation = text_or_empty(mail, "conversation");
            // A mail without a conversation forms a thread of its own under its id.
            std::string key = conversation.empty() ? *id : conversation;
            int64_t const received = time_member(mail, "receivedAt").value_or(0);
            // `thread_of` maps a key to its index in `threads`, which stays valid while the vector
            // grows. A later mail replaces the entry in place; on equal times the first one listed
            // stays.
            auto [found, added] = thread_of.try_emplace(key, threads.size());
            if (added)
                threads.push_back({ std::move(key), &mail, received });
            else if (received > threads[found->second].received_at)
                threads[found->second] = { std::move(key), &mail, received };
        }

        auto const& sent = scan.sent_in_thread;
        if (sent.is_object() && !sent.empty()) {
            for (auto const& id : open_ids) {
                std::string key = id.starts_with(reply_prefix) ? id.substr(reply_prefix.size()) : id;
                // An open reply whose thread is no longer in the scan is finished if the user has
                // sent something in that conversation. With no known send time it stays open.
                if (!thread_of.contains(key) && sent_at(sent, key) > 0)
                    done_ids.push_back(id);
            }
        }

        auto const me_lower = lower_case(scan.me);
        for (auto const& thread : threads) {
            auto const& mail = *thread.mail;
            std::string id = reply_prefix + thread.key;
            // Looked up by conversation, not by key, as the send times are listed per
            // conversation.
            int64_t const sent_time = sent_at(sent, text_or_empty(mail, "conversation"));
            // Received at 1000 and sent at 2000 means answered. Equal times do not, so the thread
            // can still become a Reply item.
            if (answered_verb(mail) || thread.received_at < sent_time) {
                done_ids.push_back(std::move(id));
                continue;
            }
            if (auto item = reply_item(pipeline, thread, me_lower, flagged))
                reply_items.push_back(std::move(*item));
        }
    }

    for (auto const& mail : *flagged_list)
        outcome.items.push_back(flagged_item(mail));
    std::size_t const replies = reply_items.size();
    for (auto& item : reply_items)
        outcome.items.push_back(std::move(item));

    // One flagged mail and two replies read "1 flagged mail · 2 to reply"; with none of either the
    // note is "0 flagged mails".
    std::size_t const count = flagged_list->size();
    outcome.note = fmt::format("{} flagged {}{}", count, count == 1 ? "mail" : "mails",
        replies > 0 ? fmt::format(" · {} to reply", replies) : std::string());
    // `done_ids` holds each answered thread, also those that never became an item; only ids that
    // are open now are reported.
    for (auto& id : done_ids) {
        if (open_set.contains(id))
            outcome.done.push_back({ "outlook", std::move(id) });
    }
    return outcome;
}

} // namespace zelvo
