#include "mail/outlook_reader.hpp"

#include "os/run_child.hpp"
#include "text/utf8.hpp"

namespace zelvo {

MailReaderAnswer run_mail_reader(OutlookReader const& reader, std::vector<std::string> const& args)
{
    ChildSpec spec;
    spec.program = reader.program;
    spec.args = args;
    auto run = run_child(spec, reader.deadline);
    if (!run)
        return std::unexpected(std::string(mail_reader_failed_text));
    // A complete answer printed just before the deadline is dropped too: the
    // helper was not done.
    if (run->timed_out)
        return std::unexpected(std::string(mail_reader_slow_text));
    return read_mail_reader_output(run->out);
}

MailReaderAnswer read_mail_reader_output(std::string_view bytes)
{
    std::string text = valid_utf8(bytes);
    std::string_view rest = text;
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    while (rest.starts_with(byte_order_mark))
        rest.remove_prefix(byte_order_mark.size());
    // Strict: text after the value, a second value included, is unreadable.
    auto value = nlohmann::json::parse(rest, nullptr, false);
    if (value.is_discarded())
        return std::unexpected(std::string(mail_reader_unreadable_text));
    return value;
}

} // namespace zelvo
