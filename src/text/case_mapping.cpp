#include "text/case_mapping.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zelvo {

namespace {

icu::UnicodeString to_icu(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(icu::UnicodeString const& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

// The root locale gives the language-neutral default mapping (no Turkish dotless i).
std::string lower_case(std::string_view text)
{
    return to_utf8(to_icu(text).toLower(icu::Locale::getRoot()));
}

std::string upper_case(std::string_view text)
{
    return to_utf8(to_icu(text).toUpper(icu::Locale::getRoot()));
}

} // namespace zelvo
