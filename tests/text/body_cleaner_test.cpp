/*
 * Checks that clean_mail_body keeps the new part of a mail and drops quoted history and
 * signatures, tidies white space and cuts long text. Three tables of cases feed one parameterised
 * test that compares whole strings, with a limit too high to matter. Cases ending in "stays" pin
 * the other side of a rule, where similar text must survive. Two plain tests at the end cover the
 * lengths, which need bodies built in code.
 */
#include "support/case_name.hpp"
#include "text/body_cleaner.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

// One row of a table: body goes in and expected must come out exactly. gtest needs each name to be
// unique within its table.
struct CleanCase {
    char const* name;
    std::string body;
    std::string expected;
};

// gtest finds this through the namespace of CleanCase, so it must stay beside the struct; without
// it a failure would print the raw parameter instead of the name.
void PrintTo(CleanCase const& c, std::ostream* out)
{
    *out << c.name;
}

class Clean : public ::testing::TestWithParam<CleanCase> { };

// Runs once per row of every table below. In History, a "From:" line starts a cut only with
// "Sent:" or "Date:" close below it: four lines down is cut, five lines down stays.
TEST_P(Clean, KeepsTheNewPart)
{
    EXPECT_EQ(zelvo::clean_mail_body(GetParam().body, 1500), GetParam().expected);
}

using zelvo::testing::case_name;

// The new part in most History and Signature rows, expected back unchanged once what follows is
// cut. Its own blank line shows that a single one survives.
std::string const ask = "Hi Anna,\n\nCould you send the Q3 figures by Friday?";

// Quoted history as the common mail programs write it.
INSTANTIATE_TEST_SUITE_P(History, Clean,
    ::testing::Values(
        CleanCase { "gmail_attribution",
            ask + "\n\nOn Mon, 3 Jun 2024 at 10:12, Tom Meyer <tom@example.com> wrote:\n> Any news?", ask },
        CleanCase {
            "thunderbird_attribution", ask + "\n\nOn 03.06.24 10:12, Tom Meyer wrote:\n> Any news?", ask },
        CleanCase { "apple_mail_attribution_indented",
            ask + "\n\n   On 3 Jun 2024, at 10:12, Tom <t@example.com> wrote:   \n\n> x", ask },
        CleanCase { "attribution_over_two_lines_stays_until_the_quote",
            ask + "\n\nOn Mon, 3 Jun 2024 at 10:12, Tom Meyer <tom@example.com>\nwrote:\n> Any news?",
            ask + "\n\nOn Mon, 3 Jun 2024 at 10:12, Tom Meyer <tom@example.com>\nwrote:" },
        CleanCase { "german_attribution_cut_at_the_quote",
            ask + "\n\nAm 03.06.2024 um 10:12 schrieb Tom Meyer:\n> Gibt es News?",
            ask + "\n\nAm 03.06.2024 um 10:12 schrieb Tom Meyer:" },
        CleanCase { "french_attribution_cut_at_the_quote",
            ask
                + "\n\nLe lun. 3 juin 2024, Tom a \xC3\xA9"
                  "crit :\n> Des nouvelles ?",
            ask
                + "\n\nLe lun. 3 juin 2024, Tom a \xC3\xA9"
                  "crit :" },
        CleanCase { "outlook_original_message",
            ask + "\n\n-----Original Message-----\nFrom: Tom\nSent: Monday\nAny news?", ask },
        CleanCase { "original_message_lower_case_spaced", ask + "\n-- original message --\nold", ask },
        CleanCase { "outlook_header_block",
            ask
                + "\n\nFrom: Tom Meyer <tom@example.com>\nTo: Anna\nSent: Monday, 3 June 2024 "
                  "10:12\nSubject: Q3",
            ask },
        CleanCase { "date_header_four_lines_later", ask + "\nFrom: Tom\na\nb\nc\nDate: Mon\nold", ask },
        CleanCase { "from_without_sent_stays", ask + "\nFrom: the finance team\nThey need it.",
            ask + "\nFrom: the finance team\nThey need it." },
        CleanCase { "from_glued_by_mongolian_vowel_separator_stays", ask + "\nFrom:\u180ETom\nSent: Monday",
            ask + "\nFrom:\u180ETom\nSent: Monday" },
        CleanCase { "sent_five_lines_later_stays", ask + "\nFrom: Tom\na\nb\nc\nd\nSent: Monday",
            ask + "\nFrom: Tom\na\nb\nc\nd\nSent: Monday" },
        CleanCase { "underscore_separator", ask + "\n________________________________\nFrom: Tom", ask },
        CleanCase { "forwarded_with_underscores",
            "FYI, see below.\n\n__________\nFrom: Lisa\nDate: Tue\nSubject: Fwd", "FYI, see below." },
        CleanCase { "nested_quotes", ask + "\n> > > deep\n> > deeper\n>top", ask },
        CleanCase { "starts_with_a_quote", "> quoted first\nnew text", "" }),
    case_name);

// Sign-off words count only near the end and alone on their line: "Regards" with eight lines after
// it stays, and so does "Best wishes for the launch". A first line is kept even if it is a
// sign-off, or "Cheers\nline two" would come back empty. The double hyphen reaches further up,
// here with eleven lines below it.
INSTANTIATE_TEST_SUITE_P(Signature, Clean,
    ::testing::Values(CleanCase { "regards_at_the_end", ask + "\n\nBest regards,\nAnna Berg\nFinance", ask },
        CleanCase { "cheers", ask + "\nCheers!\nT.", ask },
        CleanCase { "double_hyphen", ask + "\n-- \nAnna Berg | Finance | +49 30 123", ask },
        CleanCase {
            "double_hyphen_twelve_lines_from_the_end", ask + "\n--\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11", ask },
        CleanCase { "sent_from_my_phone", ask + "\n\nSent from my iPhone", ask },
        CleanCase { "get_outlook", ask + "\nGet Outlook for Android", ask },
        CleanCase { "legal_footer", ask + "\n\nThis email and any attachments are confidential.", ask },
        CleanCase { "confidentiality_notice",
            ask + "\nCONFIDENTIALITY NOTICE: the information in this message...", ask },
        CleanCase { "disclaimer", ask + "\nDisclaimer: views are my own", ask },
        CleanCase { "sign_off_on_the_last_line", "Thanks\nBest", "Thanks" },
        CleanCase { "sign_off_first_line_never_cut", "Cheers\nline two", "Cheers\nline two" },
        CleanCase { "sign_off_far_from_the_end_stays", "a\nRegards\n1\n2\n3\n4\n5\n6\n7\n8",
            "a\nRegards\n1\n2\n3\n4\n5\n6\n7\n8" },
        CleanCase { "sign_off_with_words_stays", ask + "\nBest wishes for the launch",
            ask + "\nBest wishes for the launch" }),
    case_name);

// CR LF is one line break and a lone CR is one too, so "b\r\rc" holds one blank line. Lines of
// only blanks and tabs count as empty before runs of empty lines shrink to one.
INSTANTIATE_TEST_SUITE_P(Spacing, Clean,
    ::testing::Values(CleanCase { "windows_line_endings", "a\r\nb\r\n", "a\nb" },
        CleanCase { "old_mac_line_endings", "a\rb\r\rc", "a\nb\n\nc" },
        CleanCase { "three_blank_lines_become_one", "a\n\n\n\nb", "a\n\nb" },
        CleanCase { "blank_lines_with_spaces", "a\n \t \n   \n\t\nb", "a\n\nb" },
        CleanCase { "runs_of_spaces_and_tabs", "  a \t\t b  ", "a b" }, CleanCase { "empty", "", "" }),
    case_name);

// Plain tests can share the name Clean because the table tests run under prefixed names such as
// History/Clean.
TEST(Clean, CutsAtTheLimitInCharacters)
{
    std::string const exact(600, 'x');
    EXPECT_EQ(zelvo::clean_mail_body(exact, 600), exact);
    // 602 characters against a limit of 600: the first 600 are the 599 letters and the blank. That
    // blank goes before " ..." is added, or two would stand in a row. The marker comes on top of
    // the limit, giving 603 characters.
    std::string const body = std::string(599, 'x') + " \xC3\xA9\xC3\xA9";
    EXPECT_EQ(zelvo::clean_mail_body(body, 600), std::string(599, 'x') + " ...");
    std::string accents;
    for (int i = 0; i < 10; ++i)
        accents += "\xC3\xA9";
    // Ten characters in twenty bytes fit a limit of ten, so a count in bytes would fail here. One
    // more letter makes eleven and brings the marker.
    EXPECT_EQ(zelvo::clean_mail_body(accents, 10), accents);
    EXPECT_EQ(zelvo::clean_mail_body(accents + "a", 10), accents + " ...");
}

TEST(Clean, ReadsOnlyTheFirstTwentyThousandCharacters)
{
    // 20009 characters, below the limit of 30000 passed next, so the expected text has no " ..."
    // at its end.
    std::string const body = std::string(20000, 'a') + "\n> quoted";
    EXPECT_EQ(zelvo::clean_mail_body(body, 30000), std::string(20000, 'a'));
}

} // namespace
