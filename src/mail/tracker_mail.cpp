/*
 * Turns notification mails into items, either one per issue or one for many issues of a project
 * that changed close together. read_mail reduces a mail to a Record, or drops it when it yields no
 * issue key. group_jira_mails sorts the records by time, clears old entries from the stored
 * object, and writes into it for each new mail whether it belongs to a burst. Items are built only
 * after that, since burst_item counts its issues from the stored entries and needs every new mail
 * recorded first.
 */
#include "mail/tracker_mail.hpp"

#include "mail/mail_members.hpp"
#include "text/https_url.hpp"
#include "text/regex.hpp"
#include "text/url_parts.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <set>

namespace zelvo {

namespace {

struct TrackerExpressions {
    Regex skipped { R"((?i)weekly update|invited you)" };
    Regex key_in_subject { R"(\(([A-Z][A-Z0-9]{1,9}-\d{1,7})\))" };
    Regex issue_key { R"(^[A-Z][A-Z0-9]{1,9}-\d{1,7}$)" };
    Regex prefixes { R"((?i)^\s*((re|fw|fwd)\s*:\s*)+)" };
    Regex tracker_tag { R"((?i)\[jira\])" };
    Regex white_space { R"(\s+)" };
    Regex outer_space { R"(^\s+|\s+$)" };
};

TrackerExpressions const& tracker_expressions()
{
    static TrackerExpressions const compiled;
    return compiled;
}

constexpr int64_t remembered_ms = 864'000'000; // 10 days
constexpr int64_t wave_ms = 1'800'000; // 30 minutes
constexpr std::size_t burst_size = 10; // more keys than this make a burst
constexpr std::size_t search_keys = 100;

struct Record {
    std::string id;
    std::string key;
    std::string project;
    std::string title;
    int64_t received_at { 0 };
};

bool is_issue_key(std::string_view text)
{
    auto found = tracker_expressions().issue_key.search(text);
    return found && *found;
}

// The host must equal the site exactly, and all of the path after /browse/ must be a key:
// /browse/ABC-12 gives ABC-12, while /browse/ABC-12/x is passed over and the next link is tried.
std::optional<std::string> key_from_links(nlohmann::json const& mail, std::string_view site)
{
    auto const* links = list_member(mail, "links");
    if (!links || site.empty())
        return std::nullopt;
    for (auto const& link : *links) {
        if (!link.is_string())
            continue;
        auto url = parse_https_url(link.get_ref<std::string const&>());
        if (!url)
            continue;
        auto parts = split_url(*url);
        constexpr std::string_view browse = "/browse/";
        if (!parts || parts->scheme != "https" || parts->host != site || !parts->path.starts_with(browse))
            continue;
        auto key = parts->path.substr(browse.size());
        if (is_issue_key(key))
            return std::string(key);
    }
    return std::nullopt;
}

std::optional<std::string> key_from_subject(std::string const& subject)
{
    auto match = tracker_expressions().key_in_subject.find(subject);
    if (!match || !*match)
        return std::nullopt;
    return std::string((*match)->group(1));
}

// With key ABC-12, "Re: [JIRA] (ABC-12) Fix login" loses the reply prefix, the tag and the first
// mention of the key with its brackets, and comes out as "ABC-12 Fix login". A subject with
// nothing left gives the key alone.
std::string title_of(std::string const& subject, std::string const& key)
{
    auto const& re = tracker_expressions();
    std::string text = subject;
    if (auto prefix = re.prefixes.find(text); prefix && *prefix)
        text.erase((*prefix)->begin(), (*prefix)->end() - (*prefix)->begin());
    text = rest_as_written(re.tracker_tag.replace_all_with(text, ""), text);
    // The key is plain capitals, digits and a hyphen; \Q..\E keeps it literal all the same.
    Regex const key_mark(fmt::format(R"(\(?\b\Q{}\E\b\)?\s*:?)", key));
    if (auto mark = key_mark.find(text); mark && *mark)
        text.erase((*mark)->begin(), (*mark)->end() - (*mark)->begin());
    text = rest_as_written(re.white_space.replace_all_with(text, " "), text);
    text = rest_as_written(re.outer_space.replace_all_with(text, ""), text);
    return text.empty() ? key : fmt::format("{} {}", key, text);
}

std::optional<Record> read_mail(nlohmann::json const& mail, std::string_view site)
{
    auto const& re = tracker_expressions();
    std::string const subject = text_or_empty(mail, "subject");
    // An engine failure drops the mail just as a match does, so a subject that could not be
    // checked makes no item.
    if (auto skip = re.skipped.search(subject); !skip || *skip)
        return std::nullopt;
    auto key = key_from_links(mail, site);
    if (!key)
        key = key_from_subject(subject);
    if (!key || !is_issue_key(*key))
        return std::nullopt;
    Record record;
    // The id is the mail's name in the stored object. Without one, subject and time together serve
    // as the id, so the same mail is known again at the next read.
    if (auto id = text_member(mail, "id"))
        record.id = std::move(*id);
    else
        record.id = fmt::format("{}|{}", subject, text_or_empty(mail, "receivedAt"));
    record.project = key->substr(0, key->find('-'));
    record.title = title_of(subject, *key);
    record.key = std::move(*key);
    record.received_at = time_member(mail, "receivedAt").value_or(0);
    return record;
}

std::optional<int64_t> seen_at(nlohmann::json const& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    auto at = entry.find("at");
    if (at == entry.end() || !at->is_number_integer())
        return std::nullopt;
    return at->get<int64_t>();
}

std::string entry_text(nlohmann::json const& entry, std::string_view key)
{
    return text_or_empty(entry, key);
}

// The two times may come in either order, and a gap of exactly 30 minutes still counts.
bool within_wave(int64_t a, int64_t b)
{
    return (a > b ? a - b : b - a) <= wave_ms;
}

// Byte by byte: letters, digits and !'()*-._~ stay, every other byte is %XX.
std::string percent_encoded(std::string_view text)
{
    std::string out;
    // Read as unsigned char, so a byte above 127 also gives two hex digits. "key in (AB-1,AB-2)"
    // becomes "key%20in%20(AB-1%2CAB-2)".
    for (unsigned char c : text) {
        bool const alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum)
            out += static_cast<char>(c);
        else if (std::string_view("!'()*-._~").find(static_cast<char>(c)) != std::string_view::npos)
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

SourceItem burst_item(
    Record const& record, std::string const& burst, nlohmann::json const& seen, std::string_view site)
{
    // A set, so an issue with several mails counts once. It is filled from the stored entries and
    // not from the current mails, so issues of the same burst from earlier reads count too.
    std::set<std::string> keys;
    for (auto const& [id, entry] : seen.items()) {
        auto burst_of = entry.find("burst");
        if (burst_of != entry.end() && burst_of->is_string()
            && burst_of->get_ref<std::string const&>() == burst)
            keys.insert(entry_text(entry, "key"));
    }
    std::string listed;
    std::size_t count = 0;
    for (auto const& key : keys) {
        // Limits the link to the first 100 keys in text order; the title still gives the full
        // count.
        if (count++ == search_keys)
            break;
        listed += (listed.empty() ? "" : ",") + key;
    }
    SourceItem item;
    item.source = "jira";
    item.source_id = fmt::format("burst:{}:{}", record.project, burst);
    item.title = fmt::format("{}: {} Jira tickets updated at once", record.project, keys.size());
    if (!site.empty())
        item.url = fmt::format("https://{}/issues/?jql={}", site,
            percent_encoded(fmt::format("key in ({}) ORDER BY updated DESC", listed)));
    item.group = "suggested";
    item.reason = "Many tickets from one project at once";
    return item;
}

SourceItem issue_item(Record const& record, std::string_view site)
{
    SourceItem item;
    item.source = "jira";
    item.source_id = record.key;
    item.title = record.title;
    if (!site.empty())
        item.url = fmt::format("https://{}/browse/{}", site, record.key);
    item.group = "suggested";
    return item;
}

} // namespace

std::vector<SourceItem> group_jira_mails(
    nlohmann::json const& mails, std::string_view site, nlohmann::json& seen, int64_t now_ms)
{
    std::vector<Record> records;
    if (mails.is_array()) {
        for (auto const& mail : mails) {
            if (auto record = read_mail(mail, site))
                records.push_back(std::move(*record));
        }
    }
    // Oldest first, because later records overwrite earlier ones when the items are built, and so
    // the latest mail gives the title. Mails of the same time keep their given order.
    std::stable_sort(records.begin(), records.end(),
        [](Record const& a, Record const& b) { return a.received_at < b.received_at; });

    if (!seen.is_object())
        seen = nlohmann::json::object();
    // Entries without a whole-number time go, as do those 10 days old or older. What remains are
    // objects, which the loops below can search.
    for (auto entry = seen.begin(); entry != seen.end();) {
        auto at = seen_at(*entry);
        if (!at || *at <= now_ms - remembered_ms)
            entry = seen.erase(entry);
        else
            ++entry;
    }

    // Holds pointers into records, which must not grow or be reordered from here on.
    std::vector<Record const*> fresh;
    for (auto const& record : records) {
        if (!seen.contains(record.id))
            fresh.push_back(&record);
    }
    for (auto const* record : fresh) {
        if (seen.contains(record->id))
            continue; // the same id twice in one read
        // Collects the project's issues within 30 minutes of this mail, from stored entries and
        // new mails alike, its own included. With 11 new issues a minute apart, the first mail
        // already counts 11 and names the burst after its own id; the second finds that entry in
        // seen and takes over the name, and so do the rest.
        std::set<std::string> keys;
        std::optional<std::string> burst;
        for (auto const& [id, entry] : seen.items()) {
            auto at = seen_at(entry);
            if (!at || entry_text(entry, "project") != record->project
                || !within_wave(*at, record->received_at))
                continue;
            keys.insert(entry_text(entry, "key"));
            if (auto burst_of = entry.find("burst");
                !burst && burst_of != entry.end() && burst_of->is_string())
                burst = burst_of->get<std::string>();
        }
        for (auto const* other : fresh) {
            if (other->project == record->project && within_wave(other->received_at, record->received_at))
                keys.insert(other->key);
        }
        nlohmann::json burst_value = nullptr;
        // The 11th key makes a burst; below that count a burst found nearby is not joined. The
        // entry then stores null, and it is not judged again while it is remembered.
        if (keys.size() > burst_size)
            burst_value = burst.value_or(record->id);
        seen[record->id] = { { "key", record->key }, { "project", record->project },
            { "at", record->received_at }, { "burst", burst_value } };
    }

    std::vector<SourceItem> items;
    std::map<std::string, std::size_t> slot_of;
    for (auto const& record : records) {
        SourceItem item;
        std::string item_key;
        auto entry = seen.find(record.id);
        auto burst = entry != seen.end() ? entry->find("burst") : entry;
        if (entry != seen.end() && burst != entry->end() && burst->is_string()) {
            item = burst_item(record, burst->get<std::string>(), seen, site);
            // Issue keys hold no colon, so a burst and an issue cannot land in the same slot.
            item_key = "burst:" + burst->get<std::string>();
        } else {
            item = issue_item(record, site);
            item_key = record.key;
        }
        auto [slot, added] = slot_of.try_emplace(item_key, items.size());
        if (added)
            items.push_back(std::move(item));
        else
            items[slot->second] = std::move(item);
    }
    return items;
}

} // namespace zelvo
