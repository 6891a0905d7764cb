/*
 * Looks in the background for Slack messages that still await the user's reply and turns them into
 * source items. start_reply_scan starts one thread at a time, with a pause between starts; the
 * thread runs scan_slack_replies, which goes through mentions and then direct messages. Both
 * passes gather items, answered keys and sender names in one Scan. The results replace the shared
 * ones, under the scan's mutex, only when both passes succeed, so a failed scan leaves the
 * previous results in place.
 */
#include "slack/reply_scan.hpp"

#include "os/clock.hpp"
#include "os/log.hpp"
#include "text/https_url.hpp"
#include "text/percent_decoding.hpp"
#include "text/regex.hpp"
#include "text/secret_redactor.hpp"
#include "text/slack_permalink.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <set>

namespace zelvo {

namespace {

constexpr std::size_t most_mentions = 20;
constexpr int most_list_pages = 3;
constexpr std::size_t most_conversations = 15;
// Both text limits count code points and include the closing dots. The "Reply to ...: " lead of a
// title comes on top of its 90.
constexpr std::size_t title_text_limit = 90;
constexpr std::size_t source_text_limit = 600;

// A Slack ts ("1718000000.000100") as seconds; 0 when it does not parse.
double ts_seconds(nlohmann::json const& value)
{
    if (!value.is_string())
        return 0;
    auto const& text = value.get_ref<std::string const&>();
    // A double near 1718000000 has steps of about 0.00000024, fine enough to keep two ts values
    // apart that differ by one microsecond.
    double seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars also reads "inf" and "nan", which would upset the later comparisons and sorting,
    // so they count as unparsable too.
    if (error != std::errc() || !std::isfinite(seconds))
        return 0;
    return seconds;
}

// Goes through the JSON overload so that both forms follow the same parsing rules.
double ts_seconds(std::string const& text)
{
    return ts_seconds(nlohmann::json(text));
}

// Returns a reference into `object`, or to one shared empty array when the key is missing or holds
// something else, so callers can loop without checks. The object must outlive the reference.
nlohmann::json const& array_member(nlohmann::json const& object, char const* key)
{
    static nlohmann::json const none = nlohmann::json::array();
    if (!object.is_object())
        return none;
    auto found = object.find(key);
    return found != object.end() && found->is_array() ? *found : none;
}

// Seconds as the shortest decimal that reads back the same, without exponent.
std::string seconds_text(int64_t ms)
{
    std::string text = fmt::format("{}", ms / 1000);
    if (auto rest = ms % 1000; rest != 0) {
        // Padding to three digits keeps the place value: 5 ms becomes ".005", and 120 ms becomes
        // ".120" and then ".12". The remainder is not zero here, so the trimming stops at a digit.
        auto fraction = fmt::format("{:03}", rest < 0 ? -rest : rest);
        while (fraction.ends_with('0'))
            fraction.pop_back();
        text += "." + fraction;
    }
    return text;
}

std::string utc_date(int64_t ms)
{
    // floor rounds towards the past, so a time before the epoch also lands on the day it belongs
    // to.
    auto days = std::chrono::floor<std::chrono::days>(
        std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms)));
    std::chrono::year_month_day date(days);
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

// The thread a permalink names in its query ("thread_ts"), when it does.
std::optional<std::string> permalink_thread(std::string const& permalink)
{
    auto url = parse_https_url(permalink);
    if (!url)
        return std::nullopt;
    auto query_at = url->find('?');
    if (query_at == std::string::npos)
        return std::nullopt;
    std::string_view query(*url);
    // Keeps what lies between '?' and '#'. Without a '#', find gives npos, and the huge count that
    // results makes substr run to the end.
    query = query.substr(query_at + 1, query.find('#', query_at) - query_at - 1);
    while (!query.empty()) {
        auto pair = query.substr(0, query.find('&'));
        auto equals = pair.find('=');
        if (form_decoded(pair.substr(0, equals)) == "thread_ts")
            return equals == std::string_view::npos ? std::string() : form_decoded(pair.substr(equals + 1));
        // The last pair has no '&' after it, so removing its size plus one would go past the end
        // of the view.
        if (pair.size() == query.size())
            break;
        query.remove_prefix(pair.size() + 1);
    }
    return std::nullopt;
}

// The working state of one scan. The first four members refer to the caller's objects, which must
// outlive it; the rest is filled as the passes run. `names` doubles as a cache, so a sender met in
// both passes is looked up once.
struct Scan {
    std::stop_token const& stop;
    SlackAccount& account;
    std::string const& token;
    std::string const& user_id;
    SlackNames names;
    std::vector<SourceItem> items;
    std::vector<std::string> answered;

    std::expected<nlohmann::json, SlackError> call(std::string_view method, FormPairs const& params)
    {
        // Checked before each request, so a stop takes effect between requests. The error ends the
        // pass like a failed call would.
        if (stop.stop_requested())
            return std::unexpected(SlackError { "stopped", std::nullopt });
        return call_slack(account, method, params, token);
    }
};

// Looks a user up once per scan. A failed lookup is cached as "someone" as well, so it neither
// ends the scan nor gets repeated. The result refers to the entry in `names`.
SlackSender const& sender_of(Scan& scan, std::string const& user)
{
    if (auto found = scan.names.find(user); found != scan.names.end())
        return found->second;
    SlackSender sender { "someone", std::nullopt, false };
    if (auto answer = scan.call("users.info", { { "user", user } })) {
        auto found = answer->find("user");
        if (found != answer->end() && found->is_object()) {
            auto const& person = *found;
            auto profile = person.find("profile");
            auto non_empty = [](std::optional<std::string> text) {
                return text && !text->empty() ? text : std::nullopt;
            };
            // Takes the first name that is not empty: the profile's real_name, the user's own
            // real_name, then name. An empty string counts as absent, so it cannot hide a later
            // choice.
            std::optional<std::string> name;
            if (profile != person.end())
                name = non_empty(slack_text(*profile, "real_name"));
            if (!name)
                name = non_empty(slack_text(person, "real_name"));
            if (!name)
                name = non_empty(slack_text(person, "name"));
            sender.name = name.value_or("someone");
            if (profile != person.end())
                sender.email = slack_text(*profile, "email");
            auto bot = person.find("is_bot");
            sender.is_bot = bot != person.end() && bot->is_boolean() && bot->get<bool>();
        }
    }
    return scan.names.emplace(user, std::move(sender)).first->second;
}

std::expected<void, SlackError> scan_mentions(Scan& scan, int64_t oldest)
{
    double const oldest_s = static_cast<double>(oldest) / 1000.0;
    // The query carries only a day, so the loop below compares each ts with the exact start of the
    // window again.
    auto search = scan.call("search.messages",
        { { "query", fmt::format("<@{}> after:{}", scan.user_id, utc_date(oldest)) }, { "sort", "timestamp" },
            { "sort_dir", "desc" }, { "count", "20" } });
    if (!search)
        return std::unexpected(search.error());
    auto messages = search->find("messages");
    // Passing null yields the shared empty array, so `matches` never refers to the temporary made
    // for the argument.
    auto const& matches
        = messages == search->end() ? array_member(nullptr, "") : array_member(*messages, "matches");
    std::set<std::string> seen;
    std::string const own_mention = fmt::format("<@{}>", scan.user_id);
    for (std::size_t i = 0; i < matches.size() && i < most_mentions; ++i) {
        auto const& match = matches[i];
        auto channel_object = match.is_object() ? match.find("channel") : match.end();
        auto channel = channel_object != match.end() ? slack_text(*channel_object, "id") : std::nullopt;
        auto ts = slack_text(match, "ts");
        auto user = slack_text(match, "user");
        // Skips incomplete matches, the user's own messages and those before the window. A ts that
        // does not parse reads as 0 and so normally falls out as too old.
        if (!channel || !ts || !user || *user == scan.user_id || ts_seconds(*ts) < oldest_s)
            continue;
        // Channel and ts together identify a message; a repeated match would otherwise cost more
        // requests and give a second item.
        if (!seen.insert(*channel + ":" + *ts).second)
            continue;
        auto text = slack_text(match, "text").value_or("");
        // A search hit alone is not enough: the text must contain the mention token itself.
        if (text.find(own_mention) == std::string::npos)
            continue;
        auto permalink = slack_text(match, "permalink");
        auto thread = slack_text(match, "thread_ts");
        if (!thread && permalink)
            thread = permalink_thread(*permalink);

        // Asks for the thread the mention stands in, or for replies to the mention itself when it
        // is in none. An error here ends the whole scan, since a missed reply would make an
        // answered message look open.
        auto replies = scan.call("conversations.replies",
            { { "channel", *channel }, { "ts", thread.value_or(*ts) }, { "oldest", *ts },
                { "limit", "50" } });
        if (!replies)
            return std::unexpected(replies.error());
        bool answered = slack_replied_after(array_member(*replies, "messages"), scan.user_id, *ts);
        // Outside a thread, people may also answer in the channel itself, so its later messages
        // are searched too. For a mention inside a thread only that thread counts.
        if (!answered && !thread) {
            auto history = scan.call(
                "conversations.history", { { "channel", *channel }, { "oldest", *ts }, { "limit", "50" } });
            if (!history)
                return std::unexpected(history.error());
            answered = slack_replied_after(array_member(*history, "messages"), scan.user_id, *ts);
        }
        if (answered) {
            scan.answered.push_back(slack_reply_key(*channel, *ts));
            continue;
        }
        auto const sender = sender_of(scan, *user);
        build_slack_reply_item(
            scan.items, scan.names, sender, *channel, *ts, text, permalink, SlackReplyKind::mention);
    }
    return {};
}

std::expected<void, SlackError> scan_direct_messages(Scan& scan, int64_t oldest)
{
    double const oldest_s = static_cast<double>(oldest) / 1000.0;
    std::vector<nlohmann::json> conversations;
    std::string cursor;
    // Reads at most 3 pages of 200, so up to 600 conversations are considered; an empty
    // next_cursor ends the loop sooner.
    for (int page = 0; page < most_list_pages; ++page) {
        FormPairs params { { "types", "im,mpim" }, { "exclude_archived", "true" }, { "limit", "200" } };
        if (page > 0)
            params.emplace_back("cursor", cursor);
        auto list = scan.call("conversations.list", params);
        if (!list)
            return std::unexpected(list.error());
        for (auto const& channel : array_member(*list, "channels"))
            conversations.push_back(channel);
        auto metadata = list->find("response_metadata");
        cursor = metadata == list->end() ? "" : slack_text(*metadata, "next_cursor").value_or("");
        if (cursor.empty())
            break;
    }

    struct Recent {
        std::string id;
        int64_t updated;
    };
    std::vector<Recent> recent;
    for (auto const& conversation : conversations) {
        auto id = slack_text(conversation, "id");
        if (!id)
            continue;
        auto updated = conversation.find("updated");
        // A conversation without an update time is kept, since it may still be recent. It gets
        // time 0 and therefore sorts behind the dated ones, and is the first to go when the list
        // is cut.
        bool const missing = updated == conversation.end() || updated->is_null();
        int64_t const at = missing ? 0 : slack_millis(*updated);
        if (missing || static_cast<double>(at) >= oldest_s * 1000.0)
            recent.push_back({ *id, at });
    }
    // Newest first, and stable so that equal times keep Slack's order. Each conversation left
    // costs at least one more request, so the sort must come before the cut to 15.
    std::ranges::stable_sort(recent, std::greater<> {}, &Recent::updated);
    if (recent.size() > most_conversations)
        recent.resize(most_conversations);

    for (auto const& conversation : recent) {
        auto history = scan.call("conversations.history",
            { { "channel", conversation.id }, { "oldest", seconds_text(oldest) }, { "limit", "20" } });
        if (!history)
            return std::unexpected(history.error());
        // Only messages from people count, so a bot post or a system line can neither answer a
        // message nor stand as the latest one.
        std::vector<nlohmann::json> people;
        for (auto const& message : array_member(*history, "messages")) {
            if (is_person_message(message))
                people.push_back(message);
        }
        if (people.empty())
            continue;
        // Compares ts as numbers, newest first. Reading message["ts"] directly relies on
        // is_person_message, which lets through only messages that have it as text.
        std::ranges::stable_sort(people, std::greater<> {},
            [](nlohmann::json const& message) { return ts_seconds(message["ts"]); });
        // Only the latest message can still await a reply. With messages at 30, 20 and 10, those
        // at 20 and 10 are marked answered, whoever wrote them, and the one at 30 is examined
        // below.
        for (std::size_t i = 1; i < people.size(); ++i)
            scan.answered.push_back(slack_reply_key(conversation.id, people[i]["ts"].get<std::string>()));
        auto const& latest = people.front();
        auto const ts = latest["ts"].get<std::string>();
        auto user = slack_text(latest, "user").value_or("");
        // The user had the last word, so nothing in this conversation is waiting.
        if (user == scan.user_id)
            continue;
        // The link is optional: if this call fails, the item is built without it, while a failed
        // list or history request ends the scan.
        std::optional<std::string> permalink;
        if (auto link
            = scan.call("chat.getPermalink", { { "channel", conversation.id }, { "message_ts", ts } }))
            permalink = slack_text(*link, "permalink");
        auto const sender = sender_of(scan, user);
        build_slack_reply_item(scan.items, scan.names, sender, conversation.id, ts,
            slack_text(latest, "text").value_or(""), permalink, SlackReplyKind::direct_message);
    }
    return {};
}

Regex const& user_mention()
{
    // Group 1 is the user id; the label after '|' may be missing and is not used. The pattern is
    // compiled once, on first use, as are those below.
    static Regex const pattern(R"(<@([A-Z0-9]+)(?:\|([^>]*))?>)");
    return pattern;
}

Regex const& channel_reference()
{
    static Regex const pattern(R"(<#[A-Z0-9]+\|([^>]*)>)");
    return pattern;
}

Regex const& labelled_link()
{
    static Regex const pattern(R"(<(https?://[^|>]+)\|([^>]+)>)");
    return pattern;
}

Regex const& bare_link()
{
    // Would also match a labelled link and take "address|label" as one address, so it has to run
    // after labelled_link().
    static Regex const pattern(R"(<(https?://[^>]+)>)");
    return pattern;
}

Regex const& special_mention()
{
    // The part after the name is swallowed, so <!here> and <!here|label> both leave "here" in
    // group 1.
    static Regex const pattern(R"(<!(here|channel|everyone)[^>]*>)");
    return pattern;
}

// Replaces each match by `before` and the text of one group: with "#" and group 1, <#C1|general>
// becomes #general.
std::string replace_group(
    Regex const& pattern, std::string const& text, std::string_view before, std::size_t group)
{
    return rest_as_written(pattern.replace_all(text,
                               [&](RegexMatch const& match) {
                                   return std::optional<std::string>(
                                       std::string(before) + std::string(match.group(group)));
                               }),
        text);
}

// Works in one pass from left to right and does not search the inserted text again. `from` must
// not be empty, or the search would stay at the same place forever.
void replace_all_text(std::string& text, std::string_view from, std::string_view to)
{
    std::string out;
    std::size_t at = 0;
    for (auto found = text.find(from); found != std::string::npos; found = text.find(from, at)) {
        out.append(text, at, found - at);
        out += to;
        at = found + from.size();
    }
    out.append(text, at);
    text = std::move(out);
}

} // namespace

std::string slack_reply_key(std::string const& conversation, std::string const& ts)
{
    return fmt::format("reply:{}:{}", conversation, ts);
}

// Turns Slack's markup into plain text. The order matters: markup is replaced while real tokens
// still differ from escaped ones, so a typed "&lt;@U1&gt;" ends as the text <@U1> and is not taken
// for a mention.
std::string clean_slack_message(std::string const& raw, SlackNames const& names)
{
    std::string text = valid_utf8(raw);
    // Names come only from those the scan already knows, without a request; an unknown id becomes
    // "@someone".
    text
        = rest_as_written(user_mention().replace_all(text,
                              [&](RegexMatch const& match) {
                                  auto found = names.find(std::string(match.group(1)));
                                  return std::optional<std::string>("@"
                                      + (found == names.end() ? std::string("someone") : found->second.name));
                              }),
            text);
    text = replace_group(channel_reference(), text, "#", 1);
    text = replace_group(labelled_link(), text, "", 2);
    text = replace_group(bare_link(), text, "", 1);
    text = replace_group(special_mention(), text, "@", 1);
    replace_all_text(text, "&lt;", "<");
    replace_all_text(text, "&gt;", ">");
    // Must be the last of the three: "&amp;lt;" stands for the text "&lt;", and decoding the
    // ampersand first would turn it into "<".
    replace_all_text(text, "&amp;", "&");
    // Redaction sees the whole message, before build_slack_reply_item shortens it, as a cut could
    // leave part of a secret that no longer matches a pattern.
    return redact_secrets(fold_white_space(text));
}

void build_slack_reply_item(std::vector<SourceItem>& items, SlackNames const& names,
    SlackSender const& sender, std::string const& conversation, std::string const& ts,
    std::string const& text, std::optional<std::string> const& permalink, SlackReplyKind kind)
{
    // A message from a bot account needs no reply, so it gives no item.
    if (sender.is_bot)
        return;
    // The link is used only in the form is_slack_permalink accepts; otherwise the item goes
    // without a URL and an open reference.
    auto accepted = permalink ? is_slack_permalink(*permalink) : std::nullopt;
    auto cleaned = clean_slack_message(text, names);
    SourceItem item;
    item.source = "slack";
    item.source_id = slack_reply_key(conversation, ts);
    item.group = "reply";
    char const* label = kind == SlackReplyKind::mention ? "a mention" : "a direct message";
    // A message that is empty after cleaning, such as one with only an attachment, is titled by
    // its kind, as in "Reply to someone: a mention", and has no source text.
    item.title = fmt::format("Reply to {}: {}", sender.name,
        cleaned.empty() ? std::string(label) : cut_with_ellipsis(cleaned, title_text_limit));
    if (accepted) {
        item.url = *accepted;
        item.open_ref = slack_open_ref(*accepted);
    }
    item.sender = sender.email;
    if (!cleaned.empty())
        item.source_text = cut_with_ellipsis(cleaned, source_text_limit);
    items.push_back(std::move(item));
}

bool slack_replied_after(nlohmann::json const& messages, std::string const& user_id, std::string const& ts)
{
    // The comparison is strict, so a message at `ts` itself does not count as its own reply.
    double const after = ts_seconds(ts);
    for (auto const& message : messages) {
        if (slack_text(message, "user") == user_id && message.is_object() && message.contains("ts")
            && ts_seconds(message["ts"]) > after)
            return true;
    }
    return false;
}

// Slack marks joins and other system lines with a subtype and bot posts with a bot_id; a null
// value counts as absent.
bool is_person_message(nlohmann::json const& message)
{
    if (!slack_text(message, "ts"))
        return false;
    auto absent = [&](char const* key) {
        auto found = message.find(key);
        return found == message.end() || found->is_null();
    };
    return absent("subtype") && absent("bot_id");
}

// Cuts to `count` code points, dots included. With count 5, "abcdefg" keeps 2 and becomes "ab...",
// while "abcde" is returned whole. A count below 3 keeps nothing and still gives the three dots.
std::string cut_with_ellipsis(std::string const& text, std::size_t count)
{
    std::size_t const keep = count < 3 ? 0 : count - 3;
    std::size_t characters = 0;
    std::size_t cut_at = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        // Remembers the byte position of the cut while the loop goes on to find out whether the
        // text is too long at all.
        if (characters == keep)
            cut_at = pos;
        (void)next_code_point(text, pos);
        if (++characters > count)
            break;
    }
    if (characters <= count)
        return text;
    // Trailing white space goes before the dots.
    std::string kept = text.substr(0, cut_at);
    while (!kept.empty()) {
        std::size_t start = kept.size() - 1;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the last character,
        // so white space of several bytes is removed whole.
        while (start > 0 && (static_cast<unsigned char>(kept[start]) & 0xC0) == 0x80)
            --start;
        std::size_t pos = start;
        if (!is_white_space(next_code_point(kept, pos)))
            break;
        kept.resize(start);
    }
    return kept + "...";
}

void start_reply_scan(SlackAccount& account, std::string token, std::string user_id, SlackReplyScan& scan)
{
    std::lock_guard lock(scan.mutex);
    // The pause runs from start to start, and a start is allowed once slack_scan_every_ms have
    // passed in full. A failed scan waits as long as a successful one.
    if (scan.running || now_ms() - scan.last_start <= slack_scan_every_ms - 1)
        return;
    scan.last_start = now_ms();
    scan.running = true;
    // The last scan ended (running was clear): its thread only returns now.
    if (scan.thread.joinable())
        scan.thread.join();
    try {
        // The thread refers to `account` and `scan`, which must outlive it, but owns its token and
        // user id. It needs scan.mutex only to publish, so it can begin while this function still
        // holds the lock.
        scan.thread = std::jthread(
            [&account, &scan, token = std::move(token), user_id = std::move(user_id)](
                std::stop_token stop) { scan_slack_replies(stop, account, token, user_id, scan); });
    } catch (std::system_error const&) {
        scan.running = false; // no thread: the next fetch may try again after the pause
    }
}

void scan_slack_replies(std::stop_token const& stop, SlackAccount& account, std::string const& token,
    std::string const& user_id, SlackReplyScan& scan)
{
    Scan work { stop, account, token, user_id, {}, {}, {} };
    // Entered beforehand so that a mention of the user reads "@you" without a request.
    work.names.emplace(user_id, SlackSender { "you", std::nullopt, false });
    int64_t const oldest = now_ms() - slack_scan_window_ms;
    std::expected<void, SlackError> done;
    // An exception leaving the thread's function would end the process, so it becomes an ordinary
    // error here, and the code below still clears `running`.
    try {
        done = scan_mentions(work, oldest);
        if (done)
            done = scan_direct_messages(work, oldest);
    } catch (std::exception const& error) {
        done = std::unexpected(SlackError { error.what(), std::nullopt });
    }
    // A requested stop also arrives as an error, but it is expected and not logged.
    if (!done && !stop.stop_requested())
        diagnostic("Zelvo: Slack replies: {}", done.error().message);
    std::lock_guard lock(scan.mutex);
    // Items and answered keys are replaced together under the lock, so a reader holding it sees
    // both from the same scan.
    if (done) {
        scan.items = std::move(work.items);
        scan.answered = std::move(work.answered);
    }
    // Cleared whatever the outcome, or no later scan could start.
    scan.running = false;
}

} // namespace zelvo
