// HTML mail bodies: the tokenizer's text runs cover the input outside tags,
// comments and skipped elements, in order, and text that stands together is
// one run; the cell lines are valid UTF-8, non-empty and trimmed.

#include "fuzz_check.hpp"
#include "mail/html_text.hpp"
#include "mail/html_tokens.hpp"
#include "text/utf8.hpp"

#include <cstdint>
#include <string_view>

namespace {

bool is_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':';
}

void check_tokens(std::string_view html)
{
    char const* covered = html.data();
    bool after_text = false;
    for (auto const& token : zelvo::tokenize_html(html)) {
        if (token.kind == zelvo::HtmlToken::Kind::tag) {
            std::string const name = token.name();
            FUZZ_CHECK(!name.empty() && name.size() <= 31);
            for (char c : name)
                FUZZ_CHECK(is_name_character(c));
            FUZZ_CHECK(token.text().empty());
            after_text = false;
            continue;
        }
        std::string_view const text = token.text();
        FUZZ_CHECK(!text.empty() && token.attributes().empty());
        FUZZ_CHECK(text.data() >= covered && text.data() + text.size() <= html.data() + html.size());
        // What lies between two runs was dropped: a tag, comment or skipped element, from "<" to ">".
        if (text.data() > covered) {
            FUZZ_CHECK(*covered == '<');
            FUZZ_CHECK(text.data()[-1] == '>');
        } else {
            FUZZ_CHECK(!after_text);
        }
        covered = text.data() + text.size();
        after_text = true;
    }
    if (covered < html.data() + html.size())
        FUZZ_CHECK(*covered == '<');
}

void check_lines(std::string_view text)
{
    for (auto const& line : zelvo::html_to_text(text)) {
        FUZZ_CHECK(!line.empty());
        FUZZ_CHECK(zelvo::is_valid_utf8(line));
        FUZZ_CHECK(line.front() != ' ' && line.back() != ' ' && line.find("  ") == std::string::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const input = zelvo::fuzz::as_text(data, size);
    check_tokens(input);
    check_lines(input);
    return 0;
}
