// mail-read's reading of a mail file with GMime, on any bytes: it never fails,
// every text it gives is valid UTF-8 within its limit, and the header block
// read alone (how mail is chosen) gives the headers of the whole mail (what is
// printed).

#include "fuzz_check.hpp"
#include "mailread/auth_results.hpp"
#include "mailread/mail_message.hpp"
#include "text/utf8.hpp"

#include <cstdint>
#include <string_view>

namespace {

using namespace zelvo::mailread;

bool valid(std::string const& text)
{
    return zelvo::is_valid_utf8(text);
}

std::size_t characters(std::string const& text)
{
    std::size_t count = 0;
    zelvo::for_each_code_point(text, [&](char32_t) { return ++count, true; });
    return count;
}

bool same(MailHeaders const& a, MailHeaders const& b)
{
    return a.id == b.id && a.conversation == b.conversation && a.subject == b.subject && a.from == b.from
        && a.from_name == b.from_name && a.to == b.to && a.to_addresses == b.to_addresses
        && a.cc_addresses == b.cc_addresses && a.recipients == b.recipients && a.auth_ok == b.auth_ok
        && a.auto_submitted == b.auto_submitted && a.list_unsubscribe == b.list_unsubscribe
        && a.bulk == b.bulk;
}

void check_headers(MailHeaders const& headers)
{
    for (auto const* text : { &headers.id, &headers.conversation, &headers.subject, &headers.from,
             &headers.from_name, &headers.to })
        FUZZ_CHECK(valid(*text));
    for (auto const& address : headers.to_addresses)
        FUZZ_CHECK(valid(address));
    for (auto const& address : headers.cc_addresses)
        FUZZ_CHECK(valid(address));
    FUZZ_CHECK(!headers.auto_submitted || valid(*headers.auto_submitted));
    FUZZ_CHECK(!headers.list_unsubscribe || valid(*headers.list_unsubscribe));
    FUZZ_CHECK(headers.recipients >= 0);
    FUZZ_CHECK(headers.id.empty() || (headers.id.front() == '<' && headers.id.back() == '>'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    std::string_view const bytes = zelvo::fuzz::as_text(data, size);
    ParsedMail const mail = read_mail(bytes);
    check_headers(mail.headers);
    FUZZ_CHECK(same(read_headers(header_block_of(bytes)), mail.headers));

    MailContent const& content = mail.content;
    FUZZ_CHECK(valid(content.body) && characters(content.body) <= body_limit);
    FUZZ_CHECK(valid(content.html) && content.html.size() <= html_limit);
    FUZZ_CHECK(content.message_class.starts_with("IPM.") || content.message_class.starts_with("REPORT.IPM."));
    FUZZ_CHECK(content.links.size() <= links_limit);
    for (auto const& link : content.links)
        FUZZ_CHECK(valid(link) && (link.starts_with("http") || link.starts_with("HTTP") || link.size() > 7));

    // The same bytes as a header's value, and as the From address it vouches for.
    (void)sender_authenticated(bytes, bytes);
    return 0;
}
