/*
 * Reads a mail from bytes or a file with GMime and fills the plain structs of the header. Bytes go
 * into a GByteArray, parse_message strips NUL bytes from the header block and builds the message,
 * headers_of reads the headers, and content_of walks the MIME tree with visit_part, which collects
 * its findings in a Walk. From that Walk come the message class, the links and the limited body
 * and HTML. read_header_block fetches just the top of a file, and its result can go to
 * read_headers.
 */
#include "mailread/mail_message.hpp"

#include "mailread/auth_results.hpp"
#include "mailread/html_plain.hpp"
#include "mailread/mail_text.hpp"
#include "os/glib_handles.hpp"
#include "os/unique_fd.hpp"
#include "text/plain_text.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <unistd.h>

namespace zelvo::mailread {

namespace {

// Both limits cut rather than fail: read_into stops there and reports success, so a longer file is
// parsed from what was read.
constexpr std::size_t header_block_limit = 256 * 1024;
constexpr std::size_t mail_file_limit = 32 * 1024 * 1024;

// GMimeReferences is no GObject, so GObjectPtr cannot release it.
struct ReferencesFree {
    void operator()(GMimeReferences* references) const { g_mime_references_free(references); }
};
using ReferencesPtr = std::unique_ptr<GMimeReferences, ReferencesFree>;

GMimeParserOptions* parser_options()
{
    // The static's initializer runs once, even with several threads calling, and the options then
    // live until the process ends.
    static GMimeParserOptions* const options = [] {
        g_mime_init();
        GMimeParserOptions* made = g_mime_parser_options_new();
        // Unlabelled 8-bit headers and bodies: UTF-8 when they are, else what Western mail mostly is.
        char const* charsets[] = { "UTF-8", "windows-1252", nullptr };
        g_mime_parser_options_set_fallback_charsets(made, charsets);
        return made;
    }();
    return options;
}

// A text GMime hands over, which may be null.
std::string utf8_of(char const* text)
{
    return text ? valid_utf8(std::string_view(text)) : std::string();
}

std::string trimmed(std::string_view text)
{
    return std::string(trim_white_space(text));
}

// GMime keeps header values as C strings, so a NUL byte there would end the
// value early; the header block loses its NUL bytes and keeps the rest.
void drop_header_nuls(GByteArray* bytes)
{
    std::string_view const mail(reinterpret_cast<char const*>(bytes->data), bytes->len);
    std::size_t const end = header_block_of(mail).size();
    auto* const first = bytes->data;
    // The header bytes close up over the NULs, then the body moves down behind them. With a
    // 100-byte header block holding 2 NULs and 50 bytes after it, `kept` is at 98, the 50 bytes
    // move down by 2 and the length becomes 148. NUL bytes in the body stay.
    auto* const kept = std::remove(first, first + end, guint8 { 0 });
    auto const dropped = static_cast<guint>(first + end - kept);
    if (dropped == 0)
        return;
    std::memmove(kept, first + end, bytes->len - end);
    g_byte_array_set_size(bytes, bytes->len - dropped);
}

// A mail from bytes the function takes over.
GObjectPtr<GMimeMessage> parse_message(GByteArray* bytes)
{
    drop_header_nuls(bytes);
    // The stream takes ownership of the array, so the caller must not free it afterwards.
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(bytes));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    // The bytes are read as one message, not as an mbox with several. The result can be null,
    // which headers_of and content_of both accept.
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    // Parts refer into the bytes instead of copying them.
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    return GObjectPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), parser_options()));
}

// Copies the bytes, because parse_message edits and keeps the array it is given.
GByteArray* byte_array_of(std::string_view bytes)
{
    GByteArray* array = g_byte_array_sized_new(static_cast<guint>(bytes.size()));
    g_byte_array_append(
        array, reinterpret_cast<guint8 const*>(bytes.data()), static_cast<guint>(bytes.size()));
    return array;
}

// The first message id of a References or In-Reply-To header, without brackets.
std::string first_reference(GMimeObject* message, char const* header)
{
    char const* value = g_mime_object_get_header(message, header);
    if (!value)
        return {};
    ReferencesPtr references(g_mime_references_parse(parser_options(), value));
    if (!references || g_mime_references_length(references.get()) == 0)
        return {};
    // The id belongs to `references`, so it is copied before that is freed on return.
    return utf8_of(g_mime_references_get_message_id(references.get(), 0));
}

// An empty id stays empty instead of becoming "<>", since headers_of tests for empty to choose the
// next source of the conversation.
std::string bracketed(std::string const& id)
{
    return id.empty() ? std::string() : "<" + id + ">";
}

// Every mailbox of a list, the members of groups included.
template<typename Each> void each_mailbox(InternetAddressList* list, Each&& each)
{
    if (!list)
        return;
    int const count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        // A group can hold groups in turn, hence the recursion. Entries that are neither mailbox
        // nor group are passed over.
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            each(INTERNET_ADDRESS_MAILBOX(address));
        else if (INTERNET_ADDRESS_IS_GROUP(address))
            each_mailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), each);
    }
}

std::vector<std::string> lower_addresses(InternetAddressList* list)
{
    std::vector<std::string> addresses;
    each_mailbox(list, [&](InternetAddressMailbox* mailbox) {
        addresses.push_back(ascii_lower(utf8_of(internet_address_mailbox_get_addr(mailbox))));
    });
    return addresses;
}

// A header's value with its folding undone, as the sender wrote it.
std::optional<std::string> raw_header(GMimeObject* object, char const* name)
{
    // GMime returns the first header of that name, which is the topmost one that
    // sender_authenticated asks for. A missing header gives nullopt, a header without a value an
    // empty string.
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    if (!header)
        return std::nullopt;
    char const* raw = g_mime_header_get_raw_value(header);
    if (!raw)
        return std::string();
    GCharPtr unfolded(g_mime_utils_header_unfold(raw));
    return trimmed(utf8_of(unfolded.get()));
}

MailHeaders headers_of(GMimeMessage* message)
{
    MailHeaders headers;
    if (!message)
        return headers;
    GMimeObject* object = GMIME_OBJECT(message);
    headers.id = bracketed(utf8_of(g_mime_message_get_message_id(message)));
    headers.conversation = bracketed(first_reference(object, "References"));
    // A reply that has no References still joins the thread by In-Reply-To; a mail with neither
    // starts its own conversation under its own id.
    if (headers.conversation.empty())
        headers.conversation = bracketed(first_reference(object, "In-Reply-To"));
    if (headers.conversation.empty())
        headers.conversation = headers.id;
    headers.subject = utf8_of(g_mime_message_get_subject(message));

    bool first = true;
    each_mailbox(g_mime_message_get_from(message), [&](InternetAddressMailbox* mailbox) {
        // With several From mailboxes the first one counts, both for the name and for the
        // authentication check below.
        if (!first)
            return;
        first = false;
        headers.from = utf8_of(internet_address_mailbox_get_addr(mailbox));
        headers.from_name = trimmed(utf8_of(internet_address_get_name(INTERNET_ADDRESS(mailbox))));
    });

    InternetAddressList* to = g_mime_message_get_to(message);
    if (to && internet_address_list_length(to) > 0) {
        GCharPtr text(internet_address_list_to_string(to, nullptr, FALSE));
        headers.to = utf8_of(text.get());
    }
    headers.to_addresses = lower_addresses(to);
    headers.cc_addresses = lower_addresses(g_mime_message_get_cc(message));
    // Mailboxes are counted, not distinct people: an address in both To and Cc counts twice, and a
    // group counts by its members.
    headers.recipients = static_cast<int>(headers.to_addresses.size() + headers.cc_addresses.size()
        + lower_addresses(g_mime_message_get_bcc(message)).size());

    // Needs headers.from, so it must come after the From mailbox is read. Without the header
    // auth_ok stays false.
    if (auto results = raw_header(object, "Authentication-Results"))
        headers.auth_ok = sender_authenticated(*results, headers.from);
    // "No" in any letter case leaves the field unset; another value, such as "auto-replied", is
    // kept as written.
    if (auto value = raw_header(object, "Auto-Submitted"); value && ascii_lower(*value) != "no")
        headers.auto_submitted = *value;
    headers.list_unsubscribe = raw_header(object, "List-Unsubscribe");
    if (auto precedence = raw_header(object, "Precedence")) {
        std::string const word = ascii_lower(*precedence);
        headers.bulk = word == "bulk" || word == "list" || word == "junk";
    }
    return headers;
}

// A text part's content in UTF-8, from whatever charset it names; unlabelled
// or mislabelled bytes go through the fallback charsets.
std::string part_text(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GObjectPtr<GMimeStream> memory(g_mime_stream_mem_new());
    GObjectPtr<GMimeStream> filtered(g_mime_stream_filter_new(memory.get()));
    char const* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    // UTF-8 and US-ASCII need no conversion. For a charset that has no converter the filter is
    // null and the bytes pass through unchanged, to be sorted out by the validity check below.
    if (charset && g_ascii_strcasecmp(charset, "utf-8") != 0
        && g_ascii_strcasecmp(charset, "us-ascii") != 0) {
        if (GMimeFilter* convert = g_mime_filter_charset_new(charset, "UTF-8")) {
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), convert);
            // The filter stream holds its own reference, so this one is given back.
            g_object_unref(convert);
        }
    }
    g_mime_data_wrapper_write_to_stream(content, filtered.get());
    // Converters may hold back bytes until the flush; without it the end of the text could be
    // missing.
    g_mime_stream_flush(filtered.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    std::string_view const raw(reinterpret_cast<char const*>(bytes->data), bytes->len);
    // Valid UTF-8 is taken as it is, whatever the label said. Otherwise the fallback charsets
    // decide: a lone byte E9 is not valid UTF-8 and becomes "é" through windows-1252.
    if (is_valid_utf8(raw))
        return std::string(raw);
    GCharPtr decoded(g_mime_utils_decode_8bit(parser_options(), raw.data(), raw.size()));
    return utf8_of(decoded.get());
}

// The part written out whole with its own headers, in lower case, so that message_class can look
// for fields with a plain search.
std::string object_text(GMimeObject* object)
{
    GCharPtr text(g_mime_object_to_string(object, nullptr));
    return ascii_lower(utf8_of(text.get()));
}

bool is_type(GMimeObject* object, char const* type, char const* subtype)
{
    GMimeContentType* content_type = g_mime_object_get_content_type(object);
    return content_type && g_mime_content_type_is_type(content_type, type, subtype);
}

// What visit_part gathers in one pass over the tree. The found flags are apart from the texts
// because an empty first part still counts as the first, and a later part must not replace it.
struct Walk {
    std::string plain;
    std::string html;
    bool found_plain = false;
    bool found_html = false;
    bool has_attachments = false;
    std::string calendar_method; // upper case
    std::optional<std::string> delivery_status; // lower case
    std::optional<std::string> disposition; // lower case
};

// The method in lower case, as message_class compares it: from the content type's parameter, else
// from the calendar text itself.
std::string calendar_method(GMimePart* part)
{
    if (char const* method = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "method"))
        return ascii_lower(method);
    std::string const text = ascii_lower(part_text(part));
    // The line break in the pattern ties the match to the start of a line. In
    // "begin:vcalendar\r\nmethod:request\r\n" the match is at 16, the value starts 8 further on at
    // 24 and ends at 31, which leaves "request".
    auto const at = text.find("\nmethod:");
    if (at == std::string::npos)
        return {};
    auto const end = text.find_first_of("\r\n", at + 8);
    return trimmed(text.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8));
}

void visit_part(GMimeObject*, GMimeObject* object, gpointer data)
{
    auto& walk = *static_cast<Walk*>(data);
    // Reports are told by content type before the class checks, so it does not matter which GMime
    // class holds them.
    if (is_type(object, "message", "delivery-status")) {
        walk.delivery_status = object_text(object);
        return;
    }
    if (is_type(object, "message", "disposition-notification")) {
        walk.disposition = object_text(object);
        return;
    }
    // An embedded mail's text is not taken as this mail's text; it counts as an attachment when
    // its disposition says so.
    if (GMIME_IS_MESSAGE_PART(object)) {
        char const* disposition = g_mime_object_get_disposition(object);
        if (disposition && g_ascii_strcasecmp(disposition, "attachment") == 0)
            walk.has_attachments = true;
        return;
    }
    // Containers such as multiparts hold no text themselves and end here.
    if (!GMIME_IS_PART(object))
        return;
    GMimePart* part = GMIME_PART(object);
    char const* disposition = g_mime_object_get_disposition(object);
    bool const is_text = is_type(object, "text", "*");
    // A non-text part without a disposition counts as attached when it has a file name. An image
    // marked inline does not, even with a name.
    bool const attached = g_mime_part_is_attachment(part)
        || (!is_text && !disposition && g_mime_part_get_filename(part) != nullptr);
    // Leaving here keeps an attached text or HTML file from becoming the mail's body.
    if (attached) {
        walk.has_attachments = true;
        return;
    }
    if (is_type(object, "text", "plain") && !walk.found_plain) {
        walk.found_plain = true;
        walk.plain = part_text(part);
    } else if (is_type(object, "text", "html") && !walk.found_html) {
        walk.found_html = true;
        walk.html = part_text(part);
    } else if (is_type(object, "text", "calendar") && walk.calendar_method.empty()) {
        walk.calendar_method = calendar_method(part);
    }
}

std::string message_class(GMimeMessage* message, Walk const& walk)
{
    GMimeObject* top = g_mime_message_get_mime_part(message);
    std::string report_type;
    if (top && is_type(top, "multipart", "report")) {
        if (char const* type = g_mime_object_get_content_type_parameter(top, "report-type"))
            report_type = ascii_lower(type);
    }
    if (walk.delivery_status || report_type == "delivery-status") {
        // One failed recipient makes the whole report a non-delivery, even beside delivered ones.
        // A report with neither action, or a multipart/report without its status part, is also
        // classed as NDR.
        bool const delivered = walk.delivery_status
            && walk.delivery_status->find("action: failed") == std::string::npos
            && walk.delivery_status->find("action: delivered") != std::string::npos;
        return delivered ? "REPORT.IPM.Note.DR" : "REPORT.IPM.Note.NDR";
    }
    if (walk.disposition || report_type == "disposition-notification") {
        // A notification counts as read when its text holds "displayed", or when the report type
        // announces it but no such part was found.
        bool const read = !walk.disposition || walk.disposition->find("displayed") != std::string::npos;
        return read ? "REPORT.IPM.Note.IPNRN" : "REPORT.IPM.Note.IPNNRN";
    }
    if (walk.calendar_method == "request")
        return "IPM.Schedule.Meeting.Request";
    if (walk.calendar_method == "cancel")
        return "IPM.Schedule.Meeting.Canceled";
    if (walk.calendar_method == "reply")
        return "IPM.Schedule.Meeting.Resp";
    return "IPM.Note";
}

std::string without_carriage_returns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

// At most `limit` bytes, cut at the start of a character rather than inside it.
std::string cut_at_character(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t cut = limit;
    // Bytes of the form 10xxxxxx continue a character, so the cut steps back to the byte that
    // starts it. With limit 2, "aé" (61 C3 A9) steps from A9 to C3 and keeps "a".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

MailContent content_of(GMimeMessage* message)
{
    MailContent content;
    content.message_class = "IPM.Note";
    if (!message)
        return content;
    Walk walk;
    g_mime_message_foreach(message, visit_part, &walk);
    content.has_attachments = walk.has_attachments;
    content.message_class = message_class(message, walk);
    std::string plain = without_carriage_returns(std::move(walk.plain));
    // Links are gathered from the full texts, before the limits cut them and before walk.html is
    // moved away below. At this point `plain` is still the mail's own plain part, so links in the
    // HTML are found by their href values.
    content.links = mail_links(walk.html, plain, links_limit);
    // The HTML stands in when the plain part is missing or empty.
    if (plain.empty() && !walk.html.empty())
        plain = html_plain_text(walk.html);
    content.body = first_characters(plain, body_limit);
    content.html = cut_at_character(std::move(walk.html), html_limit);
    return content;
}

std::string system_error(std::filesystem::path const& file)
{
    return file.string() + ": " + std::strerror(errno);
}

// Reads from `fd` into `out` until `done` says so, the end of the file, or `limit` bytes.
template<typename Done>
std::expected<void, std::string> read_into(
    int fd, GByteArray* out, std::size_t limit, std::filesystem::path const& file, Done&& done)
{
    constexpr std::size_t chunk = 16 * 1024;
    while (out->len < limit) {
        std::size_t const before = out->len;
        std::size_t const want = std::min(chunk, limit - before);
        // The array grows by the wanted amount, is read into directly and then shrinks to what
        // arrived. Growing may move its data, so the pointer is taken anew each round.
        g_byte_array_set_size(out, static_cast<guint>(before + want));
        ssize_t count = ::read(fd, out->data + before, want);
        // A signal interrupted the read: the old length is restored, or the next round would leave
        // a hole of unread bytes.
        if (count < 0 && errno == EINTR) {
            g_byte_array_set_size(out, static_cast<guint>(before));
            continue;
        }
        g_byte_array_set_size(out, static_cast<guint>(before + std::max<ssize_t>(count, 0)));
        if (count < 0)
            return std::unexpected(system_error(file));
        // `before` tells the callback where the new bytes start, so it need not search the whole
        // text again.
        if (count == 0 || done(std::string_view(reinterpret_cast<char const*>(out->data), out->len), before))
            return {};
    }
    return {};
}

struct ByteArrayFree {
    void operator()(GByteArray* array) const { g_byte_array_unref(array); }
};
using ByteArrayPtr = std::unique_ptr<GByteArray, ByteArrayFree>;

} // namespace

std::string_view header_block_of(std::string_view mail)
{
    // npos is the largest value, so min picks the earlier match, or the one there is. The block
    // keeps the line break of its last header but not the empty line: in "A: b\n\nx" the match is
    // at 4 and 5 bytes are returned.
    std::size_t const end = std::min(mail.find("\n\n"), mail.find("\n\r\n"));
    return mail.substr(0, end == std::string_view::npos ? mail.size() : end + 1);
}

MailHeaders read_headers(std::string_view header_block)
{
    auto message = parse_message(byte_array_of(header_block));
    return headers_of(message.get());
}

ParsedMail read_mail(std::string_view bytes)
{
    auto message = parse_message(byte_array_of(bytes));
    return { headers_of(message.get()), content_of(message.get()) };
}

std::expected<std::string, std::string> read_header_block(std::filesystem::path const& file)
{
    // O_NOFOLLOW makes the open fail when the file itself is a symbolic link; links in its parent
    // directories are still followed.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::unexpected(system_error(file));
    ByteArrayPtr bytes(g_byte_array_new());
    auto read = read_into(
        fd.get(), bytes.get(), header_block_limit, file, [](std::string_view text, std::size_t from) {
            // The empty line may straddle two reads.
            std::size_t const start = from > 3 ? from - 3 : 0;
            return text.find("\n\n", start) != std::string_view::npos
                || text.find("\n\r\n", start) != std::string_view::npos;
        });
    if (!read)
        return std::unexpected(read.error());
    // The last read usually runs on into the body, so the block is cut out again here.
    return std::string(
        header_block_of(std::string_view(reinterpret_cast<char const*>(bytes->data), bytes->len)));
}

std::expected<ParsedMail, std::string> read_mail_file(std::filesystem::path const& file)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::unexpected(system_error(file));
    ByteArrayPtr bytes(g_byte_array_new());
    // The callback does not stop the reading, so it goes on to the end of the file or the limit.
    auto read = read_into(
        fd.get(), bytes.get(), mail_file_limit, file, [](std::string_view, std::size_t) { return false; });
    if (!read)
        return std::unexpected(read.error());
    // release() hands the array to parse_message, whose stream frees it; keeping it in `bytes` as
    // well would free it twice.
    auto message = parse_message(bytes.release());
    return ParsedMail { headers_of(message.get()), content_of(message.get()) };
}

} // namespace zelvo::mailread
