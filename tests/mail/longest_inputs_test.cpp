// Every expression of the mail filters on the longest input its caller hands
// over, under the JIT and under the interpreter: each answers what it should,
// never the careful answer a failed search would give (a refused rule, a text
// hidden whole, a mail from a person, a cut body).

#include "mail/html_text.hpp"
#include "mail/rule_parser.hpp"
#include "text/body_cleaner.hpp"
#include "text/machine_mail.hpp"
#include "text/regex.hpp"
#include "text/secret_redactor.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace zelvo;

enum class Engine { jit, interpreter };

// `piece` repeated up to `size` bytes, whole pieces only.
std::string repeated(std::string_view piece, std::size_t size)
{
    std::string out;
    while (out.size() + piece.size() <= size)
        out += piece;
    return out;
}

struct LongCase {
    char const* name;
    std::function<void()> check;
};

void PrintTo(LongCase const& c, std::ostream* out)
{
    *out << c.name;
}

class LongestInput : public ::testing::TestWithParam<std::tuple<Engine, LongCase>> {
protected:
    void SetUp() override
    {
        set_regex_thread_mode({ .jit = std::get<0>(GetParam()) == Engine::jit, .fail_search = {} });
    }
    void TearDown() override { set_regex_thread_mode({}); }
};

TEST_P(LongestInput, GivesTheAnswer)
{
    std::get<1>(GetParam()).check();
}

std::string case_name(::testing::TestParamInfo<std::tuple<Engine, LongCase>> const& info)
{
    return std::string(std::get<1>(info.param).name)
        + (std::get<0>(info.param) == Engine::jit ? "_jit" : "_interpreter");
}

auto const both_engines = ::testing::Values(Engine::jit, Engine::interpreter);

// Rule sentences are cut at 200 characters; the panel cuts a priority target
// at 200 too, but the address and domain shapes must finish up to the bound.
constexpr std::size_t sentence = 200;
constexpr std::size_t bound = regex_subject_bound;

void expect_rule(std::string const& text, std::string const& kind, std::string const& value)
{
    auto rule = parse_rule(text);
    ASSERT_TRUE(rule) << "refused";
    EXPECT_EQ(rule->kind, kind);
    EXPECT_EQ(rule->value, value);
}

void expect_note(std::string const& text)
{
    expect_rule(text, "note", text);
}

void expect_target(std::string const& text, std::string const& value)
{
    auto target = parse_priority_target(text);
    ASSERT_TRUE(target) << "refused";
    EXPECT_EQ(target->value, value);
}

// "a.a.a…com" of about `size` bytes.
std::string labels(std::size_t size)
{
    return repeated("a.", size - 3) + "com";
}

INSTANTIATE_TEST_SUITE_P(Rules, LongestInput,
    ::testing::Combine(both_engines,
        ::testing::Values(LongCase { "mute_key_too_long",
                              [] { expect_note("mute jira project " + std::string(sentence - 18, 'K')); } },
            LongCase { "stated_priority_with_many_is",
                [] { expect_note("from " + repeated("x is ", sentence - 25) + "bob is top priority"); } },
            LongCase { "prioritised_domain",
                [] {
                    std::string const domain = labels(sentence - 11);
                    expect_rule("prioritise " + domain, "priority", "@" + domain);
                } },
            LongCase { "prioritised_long_word_is_no_name",
                [] { expect_note("prioritise A" + std::string(sentence - 12, 'b')); } },
            LongCase { "routed_address",
                [] {
                    std::string const address = "b@" + labels(sentence - 30);
                    expect_rule(
                        "put mails from " + address + " in to do", "route-sender", address + "|tasks");
                } },
            LongCase { "routed_into_deliveries",
                [] {
                    std::string const address = "b@" + labels(sentence - 35);
                    expect_rule("put mails from " + address + " into deliveries", "route-sender",
                        address + "|weekly");
                } },
            LongCase { "ignored_address_in_brackets",
                [] {
                    std::string const address = "b@" + labels(sentence - 60);
                    expect_rule("ignore mails from " + std::string(20, '<') + address + std::string(20, '>'),
                        "ignore-sender", address);
                } },
            LongCase { "ignored_domain",
                [] {
                    std::string const domain = labels(sentence - 18);
                    expect_rule("ignore mails from " + domain, "ignore-domain", domain);
                } },
            LongCase { "sentence_cut_before_the_tests",
                [] {
                    expect_rule(std::string(sentence, 'w') + std::string(bound, ' ') + "x", "note",
                        std::string(sentence, 'w'));
                } },
            LongCase {
                "target_address", [] { expect_target("B@" + labels(bound - 2), "b@" + labels(bound - 2)); } },
            LongCase {
                "target_domain", [] { expect_target("@" + labels(bound - 1), "@" + labels(bound - 1)); } },
            LongCase { "target_in_quotes_and_brackets",
                [] {
                    std::string const address = "b@" + labels(bound / 2);
                    expect_target(
                        std::string(bound / 4, '<') + address + std::string(bound / 4, '>'), address);
                } },
            LongCase { "target_name",
                [] { expect_target("Anna " + std::string(54, 'b'), "anna " + std::string(54, 'b')); } })),
    case_name);

// The redactor reads 20000 characters.
constexpr std::size_t characters = 20000;

void expect_redacted(std::string const& text, std::string const& expected)
{
    EXPECT_EQ(redact_secrets(text), expected);
}

void expect_kept(std::string const& text)
{
    expect_redacted(text, text);
}

INSTANTIATE_TEST_SUITE_P(Redactor, LongestInput,
    ::testing::Combine(both_engines,
        ::testing::Values(LongCase { "private_key_without_end",
                              [] {
                                  expect_redacted("Key:\n-----BEGIN RSA PRIVATE KEY-----\n"
                                          + repeated("MIIEpAIBAAKCAQEA\n", characters - 40),
                                      "Key:\n[hidden]");
                              } },
            LongCase { "access_key_ids",
                [] {
                    expect_redacted(repeated("id AKIAIOSFODNN7EXAMPLE ", characters),
                        repeated("id [hidden] ", characters / 24 * 12));
                } },
            LongCase { "ai_key",
                [] { expect_redacted("key sk-" + std::string(characters - 7, 'k'), "key [hidden]"); } },
            LongCase { "slack_token",
                [] { expect_redacted("t xoxb-" + std::string(characters - 7, '1'), "t [hidden]"); } },
            LongCase { "github_token",
                [] { expect_redacted("t ghp_" + std::string(characters - 6, 'G'), "t [hidden]"); } },
            LongCase { "gitlab_token",
                [] { expect_redacted("t glpat-" + std::string(characters - 8, 'g'), "t [hidden]"); } },
            LongCase { "web_token",
                [] {
                    std::string const segment(characters / 3 - 4, 'a');
                    expect_redacted("t eyJ" + segment + "." + segment + "." + segment, "t [hidden]");
                } },
            LongCase {
                "web_token_without_dots", [] { expect_kept("t eyJ" + std::string(characters - 5, 'a')); } },
            LongCase { "password_in_a_link",
                [] {
                    expect_redacted("https://ann:" + std::string(characters - 20, 'p') + "@host.x",
                        "https://ann:[hidden]@host.x");
                } },
            LongCase { "bearer_value",
                [] { expect_redacted("Bearer " + repeated("aB1", characters - 7), "Bearer [hidden]"); } },
            LongCase { "password_line",
                [] {
                    expect_redacted("password: " + repeated("x ", characters - 10), "password: [hidden]");
                } },
            LongCase { "pins",
                [] {
                    expect_redacted(
                        repeated("pin 1234 ", characters), repeated("pin [hidden] ", characters / 9 * 13));
                } },
            LongCase { "token_value",
                [] { expect_redacted("token=" + std::string(characters - 6, 'v'), "token=[hidden]"); } },
            LongCase { "password_word_before_long_space",
                [] { expect_kept("password" + std::string(characters - 9, ' ') + "x"); } },
            LongCase { "code_phrase",
                [] {
                    expect_redacted(
                        "the code word is " + std::string(characters - 17, 'v'), "the code word is [hidden]");
                } },
            LongCase { "hex_run",
                [] {
                    expect_redacted("sha " + repeated("0123456789abcdef", characters - 4), "sha [hidden]");
                } },
            LongCase {
                "hex_run_ending_in_a_letter", [] { expect_kept(std::string(characters - 1, 'a') + "g"); } },
            LongCase { "mixed_run",
                [] { expect_redacted("run " + repeated("aB3", characters - 4), "run [hidden]"); } },
            LongCase { "four_byte_characters",
                [] {
                    std::string text = repeated("\xF0\x9D\x92\x9C", 4 * characters);
                    expect_kept(text);
                } })),
    case_name);

// The body cleaner reads 20000 characters; the limit here keeps them all.
std::string cleaned(std::string const& body)
{
    return clean_mail_body(body, 2 * characters);
}

INSTANTIATE_TEST_SUITE_P(BodyCleaner, LongestInput,
    ::testing::Combine(both_engines,
        ::testing::Values(LongCase { "near_original_message",
                              [] {
                                  EXPECT_EQ(cleaned("Hi\n--" + std::string(characters - 20, ' ')
                                                + "original messag"),
                                      "Hi\n-- original messag");
                              } },
            LongCase { "underscores_then_a_letter",
                [] {
                    std::string const line = std::string(characters - 4, '_') + "x";
                    EXPECT_EQ(cleaned("Hi\n" + line), "Hi\n" + line);
                } },
            LongCase { "attribution_too_long",
                [] {
                    std::string const line = "On " + std::string(characters - 20, 'x') + " wrote:";
                    EXPECT_EQ(cleaned("Hi\n" + line), "Hi\n" + line);
                } },
            LongCase { "from_without_sent",
                [] {
                    std::string const line = "From: " + std::string(characters - 20, 'x');
                    EXPECT_EQ(cleaned("Hi\n" + line + "\nok"), "Hi\n" + line + "\nok");
                } },
            LongCase { "near_sign_off",
                [] {
                    EXPECT_EQ(cleaned("Hi\nBest" + std::string(characters - 20, ' ') + "regard"),
                        "Hi\nBest regard");
                } },
            LongCase { "near_signature",
                [] {
                    std::string const line = "this email " + std::string(characters - 20, 'x');
                    EXPECT_EQ(cleaned("Hi\n" + line), "Hi\n" + line);
                } },
            LongCase {
                "blanks", [] { EXPECT_EQ(cleaned("a" + repeated(" \t", characters - 2) + "b"), "a b"); } },
            LongCase { "blank_lines",
                [] { EXPECT_EQ(cleaned("a" + std::string(characters - 2, '\n') + "b"), "a\n\nb"); } })),
    case_name);

// The classifier reads what the mail reader reports, uncut.
void expect_reason(nlohmann::json const& mail, std::string const& reason)
{
    EXPECT_EQ(classify_machine_mail(mail).value_or("<nothing>"), reason);
}

INSTANTIATE_TEST_SUITE_P(Classifier, LongestInput,
    ::testing::Combine(both_engines,
        ::testing::Values(
            LongCase { "meeting",
                [] {
                    expect_reason({ { "messageClass", "IPM.Schedule.Meeting." + std::string(bound, 'x') } },
                        "Calendar invite");
                } },
            LongCase { "report",
                [] {
                    expect_reason(
                        { { "messageClass", "REPORT." + std::string(bound, 'x') } }, "Delivery report");
                } },
            LongCase { "machine_sender",
                [] {
                    expect_reason({ { "from", "noreply." + std::string(bound, 'a') + "@example.com" } },
                        "Sent by a machine");
                } },
            LongCase { "automatic_subject",
                [] {
                    expect_reason(
                        { { "subject", "Out of office " + repeated("x ", bound) } }, "Automatic reply");
                } },
            LongCase { "code_after_many_near_misses",
                [] {
                    expect_reason({ { "subject", repeated("security ", bound) + "security code" } },
                        "Login or security code");
                } })),
    case_name);

// Cell text comes from HTML cut at 400000 bytes.
INSTANTIATE_TEST_SUITE_P(HtmlText, LongestInput,
    ::testing::Combine(both_engines,
        ::testing::Values(LongCase { "references",
            [] {
                auto lines = html_to_text(repeated("&#x41;&amp;", bound));
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0], repeated("A&", bound / 11 * 2));
            } })),
    case_name);

// A search the engine cannot finish, at every point of each filter's work:
// the answer is the right one or the careful one, never a wrong one.
class FailedSearch : public ::testing::Test {
protected:
    void TearDown() override { set_regex_thread_mode({}); }

    // Runs `each` with the first search failing, then the second, and so on,
    // past the last search of the work.
    template<typename Each> void at_every_point(Each&& each)
    {
        for (std::size_t search = 0; search < 600; ++search) {
            SCOPED_TRACE(search);
            set_regex_thread_mode({ .jit = true, .fail_search = search });
            each(search);
        }
        set_regex_thread_mode({});
    }
};

TEST_F(FailedSearch, TheRedactorHidesWhatItCouldNotCheck)
{
    std::vector<std::string> const secrets = { "AKIAIOSFODNN7EXAMPLE", "S3cr3t!pass", "4821",
        "xoxb-2210583745-4457382910-aB3dE5fG7hJ9kL1mN3", "0123456789abcdef0123456789abcdef" };
    std::string const text = "Hi Anna,\nkey " + secrets[0] + ", https://deploy:" + secrets[1]
        + "@ci.example.com/job\nthe PIN " + secrets[2] + " and token " + secrets[3] + "\nsha " + secrets[4]
        + "\nthanks";
    std::string const normal = redact_secrets(text);
    std::string last;
    bool kept_words_before_a_failure = false;
    at_every_point([&](std::size_t search) {
        last = redact_secrets(text);
        for (auto const& secret : secrets) {
            EXPECT_EQ(last.find(secret), std::string::npos) << secret << " in " << last;
        }
        if (search == 0) {
            EXPECT_EQ(last, "[hidden]");
        }
        kept_words_before_a_failure
            = kept_words_before_a_failure || (last.starts_with("Hi Anna,\nkey [hidden]") && last != normal);
    });
    EXPECT_TRUE(kept_words_before_a_failure);
    EXPECT_EQ(last, normal);
}

TEST_F(FailedSearch, TheRuleParsersRefuseWhatTheyCouldNotRead)
{
    for (std::string const sentence : { "ignore mails from bob@x.com", "put mails from bob@x.com in reply",
             "prioritise Anna Berg", "mute jira project ops", "lunch is at noon" }) {
        SCOPED_TRACE(sentence);
        auto const normal = parse_rule(sentence);
        ASSERT_TRUE(normal);
        std::optional<ParsedRule> last;
        at_every_point([&](std::size_t search) {
            last = parse_rule(sentence);
            if (search == 0) {
                EXPECT_FALSE(last);
            }
            if (last) {
                EXPECT_EQ(last->kind, normal->kind);
                EXPECT_EQ(last->value, normal->value);
            }
        });
        EXPECT_TRUE(last);
    }
    std::optional<PriorityTarget> last;
    at_every_point([&](std::size_t search) {
        last = parse_priority_target("@Example.com");
        if (search == 0) {
            EXPECT_FALSE(last);
        }
        if (last) {
            EXPECT_EQ(last->value, "@example.com");
        }
    });
    EXPECT_TRUE(last);
}

TEST_F(FailedSearch, TheClassifierTakesUnreadMailForAPersons)
{
    nlohmann::json const mail = { { "from", "anna@example.com" }, { "subject", "Your security code is 1234" },
        { "messageClass", "IPM.Note" } };
    std::optional<FilterReason> last;
    at_every_point([&](std::size_t search) {
        last = classify_machine_mail(mail);
        if (search == 0) {
            EXPECT_FALSE(last);
        }
        if (last) {
            EXPECT_EQ(*last, "Login or security code");
        }
    });
    EXPECT_TRUE(last);
}

TEST_F(FailedSearch, TheBodyCleanerKeepsOnlyWhatItCouldCheck)
{
    std::string const body = "Hi Anna,\n\nthe   figures\tplease.\n\n\n\nBest regards,\nTom\n\nOn Mon, Anna "
                             "wrote:\n> old question";
    std::string const normal = clean_mail_body(body, 1500);
    EXPECT_EQ(normal, "Hi Anna,\n\nthe figures please.");
    std::string last;
    at_every_point([&](std::size_t search) {
        last = clean_mail_body(body, 1500);
        EXPECT_EQ(last.find("old question"), std::string::npos) << last;
        EXPECT_EQ(last.find("Tom"), std::string::npos) << last;
        if (search == 0) {
            EXPECT_EQ(last, "");
        }
    });
    EXPECT_EQ(last, normal);
}

TEST_F(FailedSearch, CellTextLeavesWhatItCouldNotDecodeAsWritten)
{
    std::vector<std::string> last;
    at_every_point([&](std::size_t search) {
        last = html_to_text("Q3&nbsp;report &amp; budget");
        if (search == 0) {
            EXPECT_EQ(last, std::vector<std::string> { "Q3&nbsp;report &amp; budget" });
        }
        if (search == 1) {
            EXPECT_EQ(last, std::vector<std::string> { "Q3 report &amp; budget" });
        }
    });
    EXPECT_EQ(last, std::vector<std::string> { "Q3 report & budget" });
}

} // namespace
