#include "mailread/mail_message.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace zelvo::mailread;
using namespace std::string_literals;

// A subject as written in the header, and what it reads as.
struct SubjectCase {
    char const* name;
    std::string written;
    std::string read;
};

class SubjectWithNul : public testing::TestWithParam<SubjectCase> { };

std::string mail_with_subject(std::string const& subject)
{
    return "From: Alex <alex@example.com>\r\nTo: robin@example.com\r\nSubject: " + subject
        + "\r\nMessage-ID: <nul@example.com>\r\n\r\nBody with a \0 byte.\r\n"s;
}

TEST_P(SubjectWithNul, KeepsTheRestOfTheSubject)
{
    std::string const mail = mail_with_subject(GetParam().written);
    EXPECT_EQ(read_mail(mail).headers.subject, GetParam().read);
    EXPECT_EQ(read_headers(header_block_of(mail)).subject, GetParam().read);
    // The header's NUL byte never costs the headers after it.
    EXPECT_EQ(read_mail(mail).headers.id, "<nul@example.com>");
}

INSTANTIATE_TEST_SUITE_P(Subjects, SubjectWithNul,
    testing::Values(SubjectCase { "Plain", "Nul byte", "Nul byte" },
        SubjectCase { "RawByteInside", "Nul\0byte"s, "Nulbyte" },
        SubjectCase { "RawByteFirst", "\0Nul byte"s, "Nul byte" },
        SubjectCase { "RawBytes", "N\0u\0l\0 byte"s, "Nul byte" },
        // An encoded NUL the decoder itself replaces.
        SubjectCase { "Base64Word", "=?UTF-8?B?TnVsAGJ5dGU=?=", "Nul?byte" },
        SubjectCase { "QuotedWord", "=?UTF-8?Q?Nul=00byte?=", "Nul?byte" }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
