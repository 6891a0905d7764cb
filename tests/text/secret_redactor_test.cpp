#include "support/case_name.hpp"
#include "text/secret_redactor.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

struct RedactCase {
    char const* name;
    std::string text;
    std::string expected;
};

void PrintTo(RedactCase const& c, std::ostream* out)
{
    *out << c.name;
}

class Redact : public ::testing::TestWithParam<RedactCase> { };

TEST_P(Redact, HidesOnlyTheSecret)
{
    std::string const once = zelvo::redact_secrets(GetParam().text);
    EXPECT_EQ(once, GetParam().expected);
    EXPECT_EQ(zelvo::redact_secrets(once), once) << "a second pass changed the text";
}

using zelvo::testing::case_name;

std::string const slack_token = "xoxb-2210583745-4457382910-aB3dE5fG7hJ9kL1mN3pQ5rS7";
std::string const github_token = "ghp_A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8";
std::string const jwt
    = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";

INSTANTIATE_TEST_SUITE_P(KeysAndTokens, Redact,
    ::testing::Values(RedactCase { "aws_key_in_running_text", "The key AKIAIOSFODNN7EXAMPLE was rotated.",
                          "The key [hidden] was rotated." },
        RedactCase {
            "aws_key_glued_to_a_word_is_caught_as_a_run", "xAKIAIOSFODNN7EXAMPLE1234567890ABCD", "[hidden]" },
        RedactCase {
            "ai_service_key_at_line_start", "sk-ant-api03-Zx81kLmQpR7vN2wT4yU6\nthanks", "[hidden]\nthanks" },
        RedactCase { "slack_token_after_colon", "token:" + slack_token, "token:[hidden]" },
        RedactCase { "slack_token_in_parentheses", "(" + slack_token + ")", "([hidden])" },
        RedactCase { "github_token_at_line_end", "Use this one: " + github_token, "Use this one: [hidden]" },
        RedactCase { "gitlab_token_in_german", "Hier ist der Zugang glpat-xR4sT7uV9wY2zA5bC8dE fürs Repo.",
            "Hier ist der Zugang [hidden] fürs Repo." },
        RedactCase {
            "jwt_in_french", "Voici le jeton " + jwt + ", merci.", "Voici le jeton [hidden], merci." },
        RedactCase { "slack_token_in_japanese",
            "\xE3\x83\x88\xE3\x83\xBC\xE3\x82\xAF\xE3\x83\xB3\xE3\x81\xAF" + slack_token
                + "\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82",
            "\xE3\x83\x88\xE3\x83\xBC\xE3\x82\xAF\xE3\x83\xB3\xE3\x81\xAF[hidden]"
            "\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82" },
        RedactCase { "short_slack_token_glued_to_kana", "\xE3\x81\xAFxoxb-1234567890-abc\xE3\x81\xA7",
            "\xE3\x81\xAF[hidden]\xE3\x81\xA7" },
        RedactCase { "hex_run_glued_to_kana",
            "\xE3\x81\xAF" + std::string(40, 'a').replace(0, 1, "9") + "\xE3\x81\xA7",
            "\xE3\x81\xAF[hidden]\xE3\x81\xA7" },
        RedactCase { "pem_block_with_end",
            "Key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA\nabc\n-----END RSA PRIVATE "
            "KEY-----\nBye",
            "Key:\n[hidden]\nBye" },
        RedactCase { "pem_block_without_end",
            "Here:\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\nmore text", "Here:\n[hidden]" },
        RedactCase { "public_key_block_stays", "-----BEGIN PUBLIC KEY-----", "-----BEGIN PUBLIC KEY-----" }),
    case_name);

INSTANTIATE_TEST_SUITE_P(WithContext, Redact,
    ::testing::Values(RedactCase { "link_password", "Open https://deploy:S3cr3tPw@ci.example.com/job now",
                          "Open https://deploy:[hidden]@ci.example.com/job now" },
        RedactCase { "link_password_with_slash_hidden_as_a_run", "Be://u:pbp4ssgFP4ryJ3jV+NH6b5-1137292/u:E@",
            "Be://u:[hidden]@" },
        RedactCase {
            "bearer_credential", "Authorization: Bearer abc123XYZ.def", "Authorization: Bearer [hidden]" },
        RedactCase { "bearer_seven_characters_stay", "Bearer abc1234 here", "Bearer abc1234 here" },
        RedactCase {
            "basic_credential", "Authorization: basic dXNlcjpwYXNz", "Authorization: basic [hidden]" },
        RedactCase { "password_phrase_hides_rest_of_line", "Password: correct horse battery staple\nSee you",
            "Password: [hidden]\nSee you" },
        RedactCase { "password_is", "the wifi password is Blue Lagoon 42", "the wifi password is [hidden]" },
        RedactCase { "password_after_dash_with_space", "pw - tulip88", "pw - [hidden]" },
        RedactCase { "password_after_en_dash", "Passcode\u2013 4471 9921", "Passcode\u2013 [hidden]" },
        RedactCase { "password_quoted", "\"password\": \"hunter2\"", "\"password\": \"[hidden]" },
        RedactCase { "password_in_spanish_mail", "Hola, password: abrete-sesamo. Saludos",
            "Hola, password: [hidden]" },
        RedactCase { "pin_digits", "PIN 4821", "PIN [hidden]" },
        RedactCase { "pin_three_digits_stay", "PIN 482 please", "PIN 482 please" },
        RedactCase { "pin_after_colon", "PIN: 12", "PIN: [hidden]" },
        RedactCase { "otp_with_hash", "OTP#774411.", "OTP#[hidden]." },
        RedactCase { "api_key_equals", "api_key=ZXY987abc;", "api_key=[hidden];" },
        RedactCase { "client_secret_colon_comma", "client secret: q9-Wz, then restart",
            "client secret: [hidden], then restart" },
        RedactCase { "code_is_phrase", "The door code for the office is 7781#, ok?",
            "The door code for the office is [hidden], ok?" },
        RedactCase { "code_phrase_writes_is_in_lower_case", "The code IS 9911ab", "The code is [hidden]" },
        RedactCase { "code_phrase_after_a_hidden_pin", "PIN 1234, and the code for B is 5678",
            "PIN [hidden], and the code for B is [hidden]" },
        RedactCase { "pin_is_ready_keeps_the_word", "Your PIN 4821 is ready", "Your PIN [hidden] is ready" },
        RedactCase { "hex_run_32", "digest 0123456789abcdef0123456789abcdef end", "digest [hidden] end" },
        RedactCase {
            "hex_run_401", "id " + std::string(401, 'a').replace(0, 1, "0") + " end", "id [hidden] end" },
        RedactCase { "hex_run_31_stays", "digest 0123456789abcdef0123456789abcde end",
            "digest 0123456789abcdef0123456789abcde end" }),
    case_name);

INSTANTIATE_TEST_SUITE_P(Runs, Redact,
    ::testing::Values(
        RedactCase { "mixed_case_with_digits", "key Zk4pQ9wX2mN7rT1yB6vC3sD8fG5hJ0aL ok", "key [hidden] ok" },
        RedactCase {
            "with_slash_and_high_entropy", "x 9fK/2mQ+7vX1zR4tY8wB3nC6hJ0pL5dS/aE end", "x [hidden] end" },
        RedactCase { "with_slash_and_low_entropy", "see a1/a1/a1/a1/a1/a1/a1/a1/a1/a1/a1/a1 end",
            "see a1/a1/a1/a1/a1/a1/a1/a1/a1/a1/a1/a1 end" },
        RedactCase { "letters_only_never", "Donaudampfschifffahrtsgesellschaftskapitaen",
            "Donaudampfschifffahrtsgesellschaftskapitaen" },
        RedactCase {
            "long_run_judged_whole", "z" + std::string(380, 'A') + "b9" + std::string(60, 'c'), "[hidden]" }),
    case_name);

// Look-alikes: ordinary text that the patterns must not take for a secret.
INSTANTIATE_TEST_SUITE_P(LookAlikes, Redact,
    ::testing::Values(RedactCase { "dates", "Due 2024-05-31, moved to 31.05.2024 and 05/31/2024.",
                          "Due 2024-05-31, moved to 31.05.2024 and 05/31/2024." },
        RedactCase { "amounts", "Invoice total: EUR 12,450.00 ($13,210.75)",
            "Invoice total: EUR 12,450.00 ($13,210.75)" },
        RedactCase { "ticket_keys", "See PROJ-1234 and OPS-77 in Jira", "See PROJ-1234 and OPS-77 in Jira" },
        RedactCase { "phone_numbers", "Call +49 30 1234 5678 or (555) 010-9999",
            "Call +49 30 1234 5678 or (555) 010-9999" },
        RedactCase { "basic_understanding", "A basic understanding.", "A basic understanding." },
        RedactCase { "bearer_as_a_word", "Bearer instruments matter.", "Bearer instruments matter." },
        // U+180E is no white space, so nothing here follows the word Bearer.
        RedactCase { "bearer_glued_by_mongolian_vowel_separator", "Bearer\u180Eabc123XYZdef",
            "Bearer\u180Eabc123XYZdef" },
        RedactCase { "password_protected", "The file is password-protected, ask Tom.",
            "The file is password-protected, ask Tom." },
        RedactCase { "pw_protected_en_dash", "pw\u2013protected archive", "pw\u2013protected archive" },
        RedactCase { "passwords_plural", "Passwords: rotate them yearly", "Passwords: rotate them yearly" },
        RedactCase { "uuid", "request 123e4567-e89b-12d3-a456-426614174000 failed",
            "request 123e4567-e89b-12d3-a456-426614174000 failed" },
        RedactCase { "link_without_password", "https://example.com/a/b?x=1", "https://example.com/a/b?x=1" },
        RedactCase { "japanese_text",
            "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAF\xE6\x98\x8E\xE6\x97\xA5\xE3\x81\xA7\xE3\x81\x99",
            "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAF\xE6\x98\x8E\xE6\x97\xA5\xE3\x81\xA7\xE3\x81\x99" }),
    case_name);

TEST(Redact, CutsAtTwentyThousandCharacters)
{
    std::string text;
    for (int i = 0; i < 25000; ++i)
        text += "\xC3\xA9"; // two bytes, one character
    EXPECT_EQ(zelvo::redact_secrets(text).size(), 40000u);
}

TEST(Redact, InvalidUtf8ComesBackValid)
{
    EXPECT_EQ(zelvo::redact_secrets("a\xFF"
                                    "b"),
        "a\xEF\xBF\xBD"
        "b");
}

} // namespace
