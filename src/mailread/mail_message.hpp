#pragma once

// One mail read with GMime: what its headers say, and, when the whole message
// is read, its text, its HTML and its MIME shape. Every text is valid UTF-8,
// whatever the message's charsets or bytes.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::mailread {

inline constexpr std::size_t body_limit = 20000; // characters; the mail filters read no further
inline constexpr std::size_t html_limit = 400000; // bytes, at a character boundary
inline constexpr std::size_t links_limit = 100;

struct MailHeaders {
    std::string id; // "<local@domain>" from Message-ID; empty when it has none
    // The thread's first message: the first of References, else In-Reply-To, else the mail's own id.
    std::string conversation;
    std::string subject;
    std::string from; // the address as written
    std::string from_name;
    std::string to; // the To list as text
    std::vector<std::string> to_addresses; // in lower case
    std::vector<std::string> cc_addresses; // in lower case
    int recipients = 0; // To, Cc and Bcc
    bool auth_ok = false;
    std::optional<std::string> auto_submitted; // Auto-Submitted, unless "no"
    std::optional<std::string> list_unsubscribe;
    bool bulk = false; // Precedence: bulk, list or junk
};

struct MailContent {
    std::string body; // the plain text; an HTML-only mail's text; at most body_limit characters
    std::string html; // the first HTML part, at most html_limit bytes
    std::string message_class; // "IPM.Note", "IPM.Schedule.Meeting.Request", "REPORT.IPM.Note.NDR", ...
    bool has_attachments = false;
    std::vector<std::string> links; // see mail_links
};

struct ParsedMail {
    MailHeaders headers;
    MailContent content;
};

// The mail's header block: its bytes up to its first empty line (all of them when there is none).
std::string_view header_block_of(std::string_view mail);

// The headers of a mail's header block.
MailHeaders read_headers(std::string_view header_block);

// The whole mail. Bytes that are no mail give empty headers and an "IPM.Note" without text.
ParsedMail read_mail(std::string_view bytes);

// A mail file's header block, read no further than needed (and at most 256 KiB).
[[nodiscard]] std::expected<std::string, std::string> read_header_block(std::filesystem::path const& file);

// A mail file read whole (at most its first 32 MiB).
[[nodiscard]] std::expected<ParsedMail, std::string> read_mail_file(std::filesystem::path const& file);

} // namespace zelvo::mailread
