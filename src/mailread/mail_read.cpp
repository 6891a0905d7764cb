/*
 * Answers one mail request over a Maildir store as JSON. answer_request scans the store once,
 * wraps the scan in a Reading and dispatches on the request's type: a full read, a mail-only read,
 * or opening one message. The reads choose mails by file name, folder and time first, consult
 * header blocks where a sender or subject matters, and parse whole files just for mails whose text
 * is returned. Reading keeps the scan, the header cache and the user's own address for the length
 * of one request, and a mail that cannot be read any more is left out of a list instead of failing
 * the answer.
 */
#include "mailread/mail_read.hpp"

#include "mailread/mail_message.hpp"
#include "mailread/mail_text.hpp"
#include "mailread/maildir.hpp"
#include "text/case_mapping.hpp"
#include "text/rfc3339.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

namespace zelvo::mailread {

namespace {

using Json = nlohmann::json;

// Typed as 64 bits so that products of days and milliseconds are worked in 64 bits.
constexpr int64_t ms_per_day = 86'400'000;

std::string sender_domain(std::string_view address)
{
    auto const at = address.rfind('@');
    return at == std::string_view::npos ? std::string() : lower_case(address.substr(at + 1));
}

// A store read once: its files, and the headers of those looked at, each read once.
class Reading {
public:
    explicit Reading(MaildirScan scan)
        : m_scan(std::move(scan))
    {
    }

    MaildirScan const& scan() const { return m_scan; }
    // The index is not checked: it must be a position in the scan's files, as select returns them.
    MailFile const& file(std::size_t index) const { return m_scan.files[index]; }

    // None when the file went (a flag change renames it) or cannot be read.
    MailHeaders const* headers(std::size_t index)
    {
        // A stored nullopt marks a failed read, so that file is not tried again in this request.
        // Entries are not erased, and unordered_map leaves its elements in place when it grows, so
        // a returned pointer stays good for as long as this Reading, even while later calls add
        // headers.
        auto found = m_headers.find(index);
        if (found == m_headers.end()) {
            std::optional<MailHeaders> read;
            if (auto block = read_header_block(m_scan.path_of(file(index))))
                read = read_headers(*block);
            found = m_headers.emplace(index, std::move(read)).first;
        }
        return found->second ? &*found->second : nullptr;
    }

    // Reads and parses the file on each call; nothing is kept, so callers filter on headers()
    // first.
    std::optional<ParsedMail> whole(std::size_t index)
    {
        auto read = read_mail_file(m_scan.path_of(file(index)));
        if (!read)
            return std::nullopt;
        return std::move(*read);
    }

    // Messages that are neither trashed nor drafts, of the received or sent folders, the
    // oldest first.
    std::vector<std::size_t> select(auto&& wanted) const
    {
        std::vector<std::size_t> chosen;
        for (std::size_t i = 0; i < m_scan.files.size(); ++i) {
            MailFile const& mail = m_scan.files[i];
            // The flags are tested besides the folder, because a mail marked trashed or draft can
            // still lie in the inbox.
            if (m_scan.kind_of(mail) == FolderKind::set_aside || has_flag(mail.name, 'T')
                || has_flag(mail.name, 'D'))
                continue;
            if (wanted(mail))
                chosen.push_back(i);
        }
        // Folder index and file name settle equal times, so the order does not depend on the order
        // in which the directory listed the files.
        std::ranges::sort(chosen, [&](std::size_t a, std::size_t b) {
            MailFile const& x = m_scan.files[a];
            MailFile const& y = m_scan.files[b];
            return std::tie(x.received_ms, x.folder, x.name) < std::tie(y.received_ms, y.folder, y.name);
        });
        return chosen;
    }

    // The user's own address: the sender of the newest sent mail.
    std::string const& me()
    {
        // The empty string is set before the search, so a store without a readable sent mail gives
        // an empty address and is not searched again.
        if (!m_me) {
            m_me.emplace();
            auto sent
                = select([&](MailFile const& mail) { return m_scan.kind_of(mail) == FolderKind::sent; });
            // select puts the oldest first, so the walk goes from the back; sent mails that are
            // unreadable or name no sender are passed over.
            for (auto index = sent.rbegin(); index != sent.rend(); ++index) {
                if (MailHeaders const* read = headers(*index); read && !read->from.empty()) {
                    *m_me = read->from;
                    break;
                }
            }
        }
        return *m_me;
    }

    // The user's address as the recipients' are compared, in lower case.
    std::string const& my_address()
    {
        if (!m_me_lower)
            m_me_lower = lower_case(me());
        return *m_me_lower;
    }

    Json mail_object(std::size_t index, MailHeaders const& headers)
    {
        MailFile const& mail = file(index);
        std::string const id = headers.id.empty()
            ? "<" + valid_utf8(unique_name(mail.name)) + "@maildir.invalid>"
            : headers.id;
        std::string const& me_lower = my_address();
        // An unknown own address must match nothing, even if a list holds an empty entry. The
        // comparison is exact and relies on the lists being in lower case.
        auto holds_me = [&](std::vector<std::string> const& addresses) {
            return !me_lower.empty() && std::ranges::find(addresses, me_lower) != addresses.end();
        };
        // ccOnly needs the user in Cc and not in To, so an address in both gives false. A mail
        // that names no conversation forms one of its own under its id.
        Json object = {
            { "id", id },
            { "conversation", headers.conversation.empty() ? id : headers.conversation },
            { "receivedAt", rfc3339_utc(mail.received_ms) },
            { "subject", headers.subject },
            { "from", headers.from },
            { "fromName", headers.from_name },
            { "to", headers.to },
            { "recipients", headers.recipients },
            { "ccOnly", holds_me(headers.cc_addresses) && !holds_me(headers.to_addresses) },
            { "flagged", has_flag(mail.name, 'F') },
            { "authOk", headers.auth_ok },
            { "folder", m_scan.kind_of(mail) == FolderKind::sent ? "sent" : "inbox" },
            { "bulk", headers.bulk },
        };
        // From here on a key is left out, not set to null, when there is no value for it. With
        // both the R and P flags set, replied wins.
        if (auto entry_id = entry_id_of(m_scan, mail))
            object["entryId"] = *entry_id;
        // The mail client's codes for the last action on a mail: replied, forwarded.
        if (has_flag(mail.name, 'R'))
            object["verb"] = 102;
        else if (has_flag(mail.name, 'P'))
            object["verb"] = 104;
        if (headers.auto_submitted)
            object["autoSubmitted"] = *headers.auto_submitted;
        if (headers.list_unsubscribe)
            object["listUnsubscribe"] = *headers.list_unsubscribe;
        return object;
    }

    // The mail with its text and MIME shape; none when it cannot be read.
    std::optional<std::pair<Json, MailContent>> whole_object(std::size_t index)
    {
        // Headers and text come from the same parse, not from the cache. The content is returned
        // beside the object so that callers can add its links or HTML.
        auto read = whole(index);
        if (!read)
            return std::nullopt;
        Json object = mail_object(index, read->headers);
        object["body"] = read->content.body;
        object["messageClass"] = read->content.message_class;
        object["hasAttachments"] = read->content.has_attachments;
        return std::pair { std::move(object), std::move(read->content) };
    }

    Json whole_objects(std::vector<std::size_t> const& indexes)
    {
        Json list = Json::array();
        for (std::size_t index : indexes) {
            // An unreadable mail is dropped, so the list can be shorter than `indexes`.
            if (auto object = whole_object(index))
                list.push_back(std::move(object->first));
        }
        return list;
    }

    // Flagged mail, the newest first, read from the headers alone.
    Json flagged()
    {
        // No time limit applies, and flagged mail of the sent folders counts too. The flag is part
        // of the file name, so choosing opens no file.
        auto chosen = select([](MailFile const& mail) { return has_flag(mail.name, 'F'); });
        Json list = Json::array();
        for (auto index = chosen.rbegin(); index != chosen.rend(); ++index) {
            if (MailHeaders const* read = headers(*index))
                list.push_back(mail_object(*index, *read));
        }
        return list;
    }

    // The bound is inclusive. The result keeps select's order, oldest first, which
    // deliverables_mail relies on when it walks from the back.
    std::vector<std::size_t> received_since(int64_t since_ms) const
    {
        return select([&](MailFile const& mail) {
            return m_scan.kind_of(mail) == FolderKind::received && mail.received_ms >= since_ms;
        });
    }

    std::vector<std::size_t> sent_since(int64_t since_ms) const
    {
        return select([&](MailFile const& mail) {
            return m_scan.kind_of(mail) == FolderKind::sent && mail.received_ms >= since_ms;
        });
    }

private:
    MaildirScan m_scan;
    // Keyed by position in m_scan.files, so the scan must not change once headers are cached.
    std::unordered_map<std::size_t, std::optional<MailHeaders>> m_headers;
    // Unset means not looked for yet; set but empty means that no sent mail gave a sender.
    std::optional<std::string> m_me;
    std::optional<std::string> m_me_lower;
};

// Goes back in spans of 24 hours from `now_ms`, not to midnight: 2 days are 172,800,000 ms.
int64_t days_before(int64_t now_ms, int days)
{
    return now_ms - static_cast<int64_t>(days) * ms_per_day;
}

// The issue tracker's mails: from an address at the site itself, with their links.
Json tracker_mails(Reading& reading, FullRead const& read, int64_t now_ms)
{
    Json list = Json::array();
    std::string const site = lower_case(read.jira_domain);
    // An empty site would equal the empty domain of a sender without '@' and let such mails
    // through.
    if (site.empty())
        return list;
    for (std::size_t index : reading.received_since(days_before(now_ms, read.jira_days))) {
        MailHeaders const* headers = reading.headers(index);
        if (!headers || sender_domain(headers->from) != site)
            continue;
        if (auto object = reading.whole_object(index)) {
            object->first["links"] = object->second.links;
            list.push_back(std::move(object->first));
        }
    }
    return list;
}

// The newest Deliverables mail, with its HTML; null when there is none.
Json deliverables_mail(Reading& reading, FullRead const& read, int64_t now_ms)
{
    std::string const sender = lower_case(read.deliverables_from);
    std::string const subject = lower_case(read.deliverables_subject);
    // The sender is required, but the subject is not: an empty subject is found at position 0 of
    // any text, so the sender alone then decides.
    if (sender.empty())
        return nullptr;
    auto chosen = reading.received_since(days_before(now_ms, read.deliverables_days));
    for (auto index = chosen.rbegin(); index != chosen.rend(); ++index) {
        MailHeaders const* headers = reading.headers(*index);
        if (!headers || lower_case(headers->from) != sender
            || lower_case(headers->subject).find(subject) == std::string::npos)
            continue;
        // When the newest match cannot be read whole, the loop goes on to the next older one.
        if (auto object = reading.whole_object(*index)) {
            object->first["html"] = object->second.html;
            return std::move(object->first);
        }
    }
    return nullptr;
}

// Per conversation, when the user last wrote in it.
Json sent_in_thread(Reading& reading, int64_t since_ms)
{
    std::map<std::string, int64_t> latest;
    for (std::size_t index : reading.sent_since(since_ms)) {
        MailHeaders const* headers = reading.headers(index);
        if (!headers || headers->conversation.empty())
            continue;
        // A conversation met for the first time starts at 0, and the scan gives no time below 0,
        // so the maximum is right from the first mail on.
        int64_t& at = latest[headers->conversation];
        at = std::max(at, reading.file(index).received_ms);
    }
    // Made an object up front, so that no sent mail gives {} and not null.
    Json object = Json::object();
    for (auto const& [conversation, at] : latest)
        object[conversation] = rfc3339_utc(at);
    return object;
}

Json full_read(Reading& reading, FullRead const& read, int64_t now_ms)
{
    Json answer = {
        { "ok", true },
        { "me", reading.me() },
        { "flagged", reading.flagged() },
        { "jira", tracker_mails(reading, read, now_ms) },
        { "deliverables", deliverables_mail(reading, read, now_ms) },
    };
    // Without replies_days both keys are absent, not empty. With it, the two share one time bound
    // and so cover the same span.
    if (read.replies_days) {
        int64_t const since = days_before(now_ms, *read.replies_days);
        answer["replies"] = reading.whole_objects(reading.received_since(since));
        answer["sentInThread"] = sent_in_thread(reading, since);
    }
    return answer;
}

// Received and sent mail since a time, the oldest first, at most `max` of them.
Json mail_only_read(Reading& reading, MailOnlyRead const& read)
{
    auto chosen = reading.select([&](MailFile const& mail) { return mail.received_ms >= read.since_ms; });
    // Taken before the cut and counted in files chosen, not files read: with max 50, exactly 50
    // chosen mails give true, and "mail" may still hold fewer if some cannot be read. An empty
    // choice is not full, even when max is 0.
    bool const full = !chosen.empty() && chosen.size() >= static_cast<std::size_t>(read.max);
    // The oldest are kept, so the cut drops the newest mails.
    chosen.resize(std::min(chosen.size(), static_cast<std::size_t>(read.max)));
    return {
        { "ok", true },
        { "mail", reading.whole_objects(chosen) },
        { "mailFull", full },
        { "flagged", reading.flagged() },
    };
}

std::optional<std::size_t> find_by_message_id(Reading& reading, std::string_view message_id)
{
    // The id as the header holds it, to pass by most files without parsing them.
    std::string_view bare = message_id;
    // Both "<a@b>" and "a@b" are accepted and searched for as "a@b".
    if (bare.size() >= 2 && bare.front() == '<' && bare.back() == '>')
        bare = bare.substr(1, bare.size() - 2);
    // An empty id would be found in any header block.
    if (bare.empty())
        return std::nullopt;
    for (std::size_t index = 0; index < reading.scan().files.size(); ++index) {
        auto block = read_header_block(reading.scan().path_of(reading.file(index)));
        // Finding the text is just a hint, since a reply names the same id in its In-Reply-To or
        // References header; the parsed id below decides.
        if (!block || block->find(bare) == std::string::npos)
            continue;
        if (read_headers(*block).id == "<" + std::string(bare) + ">")
            return index;
    }
    return std::nullopt;
}

Json open_mail(Reading& reading, OpenMail const& open, MailOpener const& opener)
{
    std::optional<MailFile> found;
    if (open.entry_id)
        found = find_by_entry_id(reading.scan(), *open.entry_id);
    // The entry id goes first because it is matched against the scan alone, while this search
    // reads header blocks file by file. It also serves when the entry id finds nothing, as after a
    // move to another folder, since that id holds the folder's name.
    if (!found && open.message_id) {
        if (auto index = find_by_message_id(reading, *open.message_id))
            found = reading.file(*index);
    }
    if (!found)
        return failure_answer("mail-not-found", "no such mail in the store");
    auto opened = opener(reading.scan().path_of(*found));
    if (!opened)
        return failure_answer("mail-not-opened", opened.error());
    return { { "ok", true } };
}

} // namespace

// The detail may quote a path with arbitrary bytes, so it is made valid UTF-8; `error` is taken as
// it is and must be valid already.
Json failure_answer(std::string_view error, std::string_view detail)
{
    return { { "ok", false }, { "error", std::string(error) }, { "detail", valid_utf8(detail) } };
}

Json answer_request(std::expected<std::filesystem::path, std::string> const& store,
    MailRequest const& request, int64_t now_ms, MailOpener const& open)
{
    if (!store)
        return failure_answer(no_store_error, store.error());
    // Set-aside folders are scanned just for opening, so an archived mail can be opened although
    // the reads do not list it.
    bool const opening = std::holds_alternative<OpenMail>(request);
    auto scan = scan_maildir(*store, opening);
    if (!scan)
        return failure_answer("mail-store-unreadable", scan.error());
    Reading reading(std::move(*scan));
    return std::visit(
        [&](auto const& asked) -> Json {
            using Asked = std::decay_t<decltype(asked)>;
            // The last branch takes whatever is neither kind of read, so a new request type needs
            // its own branch before it.
            if constexpr (std::is_same_v<Asked, FullRead>)
                return full_read(reading, asked, now_ms);
            else if constexpr (std::is_same_v<Asked, MailOnlyRead>)
                return mail_only_read(reading, asked);
            else
                return open_mail(reading, asked, open);
        },
        request);
}

} // namespace zelvo::mailread
