/*
 * Turns the raw text the Claude Code tool printed into a yes or no about the sign-in, an answer
 * with its token counts, or a failure whose flags decide the reader's pause. Text is parsed
 * without exceptions and members are checked for their type before use, so odd shapes end in a
 * default or a failure. The judging call's text goes through read_claude_answer first; the object
 * it yields then goes to accepted_verdicts, which keeps the entries that fit the batch.
 */
#include "reader/claude_answer.hpp"

#include "reader/json_members.hpp"
#include "text/regex.hpp"

#include <fmt/format.h>
#include <limits>
#include <unordered_set>

namespace zelvo {

namespace {

using nlohmann::json;

constexpr std::size_t cause_characters = 40;

json parsed(std::string_view output)
{
    // With exceptions off, bad input gives a discarded value, which is not an object either, so
    // the callers' shape checks catch it.
    return json::parse(output, nullptr, false);
}

int64_t count_of(json const& usage, char const* key)
{
    auto found = usage.find(key);
    if (found == usage.end())
        return 0;
    // Tested first because an unsigned number also passes is_number_integer, and one above the
    // int64_t maximum would turn negative there; it counts as 0 instead.
    if (found->is_number_unsigned())
        return found->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
            ? static_cast<int64_t>(found->get<uint64_t>())
            : 0;
    return found->is_number_integer() ? found->get<int64_t>() : 0;
}

int64_t saturated_sum(std::initializer_list<int64_t> values)
{
    int64_t sum = 0;
    for (auto value : values) {
        // A sum can only overflow when both sides have the same sign, so the sign of value tells
        // which limit to return.
        if (__builtin_add_overflow(sum, value, &sum))
            return value > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return sum;
}

// The ASCII letters and underscores of a cause word, at most 40.
std::string cause_word(std::string_view word)
{
    std::string kept;
    for (char c : word) {
        if (kept.size() == cause_characters)
            break;
        // "rate-limit 2" becomes "ratelimit"; the cap above counts kept characters, not those
        // read.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
            kept.push_back(c);
    }
    return kept.empty() ? std::string("error") : kept;
}

bool says_usage_limit(std::string_view result)
{
    static Regex const limit(
        R"((?i)\b(usage|rate|session|weekly)\s+limit\b|\bhit your limit\b|\blimit reached\b|\bresets?\s+(at\s+)?\d)");
    auto found = limit.search(result);
    return found && *found;
}

} // namespace

bool signed_in_with_subscription(std::string_view output)
{
    auto const status = parsed(output);
    if (!status.is_object())
        return false;
    auto logged_in = status.find("loggedIn");
    return logged_in != status.end() && logged_in->is_boolean() && logged_in->get<bool>()
        && text_of(status, "authMethod") == "claude.ai" && text_of(status, "apiProvider") == "firstParty";
}

std::expected<ClaudeAnswer, ClaudeFailure> read_claude_answer(std::string_view output)
{
    auto const answer = parsed(output);
    // The empty text run_claude gives for output that is not UTF-8 ends here as well, with both
    // token counts at 0.
    if (answer.is_discarded()) {
        ClaudeFailure unreadable;
        unreadable.message = "Claude returned unreadable output";
        return std::unexpected(std::move(unreadable));
    }
    ClaudeAnswer read;
    if (answer.is_object())
        if (auto usage = answer.find("usage"); usage != answer.end() && usage->is_object()) {
            read.input_tokens = saturated_sum(
                { count_of(*usage, "input_tokens"), count_of(*usage, "cache_creation_input_tokens"),
                    count_of(*usage, "cache_read_input_tokens") });
            read.output_tokens = count_of(*usage, "output_tokens");
        }
    ClaudeFailure failure;
    // Copied before the checks below, so a refused answer still reports the tokens it used.
    failure.input_tokens = read.input_tokens;
    failure.output_tokens = read.output_tokens;

    // JSON that is no object, such as a list, is read as an empty one; it then lacks a subtype and
    // fails as "error".
    json const empty = json::object();
    json const& object = answer.is_object() ? answer : empty;
    auto is_error = object.find("is_error");
    auto subtype = object.find("subtype");
    bool const failed = (is_error != object.end() && is_error->is_boolean() && is_error->get<bool>())
        || subtype == object.end() || !subtype->is_string()
        || subtype->get_ref<std::string const&>() != "success";
    if (failed) {
        // The tool keeps subtype "success" on its error answers and names the
        // cause in api_error; its usage-limit sentence varies, the cause does not.
        auto const cause = text_of(object, "api_error");
        if (cause == "usage_limit_reached" || says_usage_limit(text_of(object, "result"))) {
            failure.message = claude_usage_limit_text;
            failure.usage_limit = true;
        } else if (cause == "no_credential") {
            failure.message = claude_signed_out_text;
            failure.signed_out = true;
        } else {
            std::string const word = subtype != object.end() && subtype->is_string()
                ? subtype->get<std::string>()
                : std::string("error");
            // A subtype of "success" would explain nothing, so the cause takes its place:
            // "success" with "connection_failed" reads "Claude could not answer
            // (connection_failed)".
            bool const says_nothing = word == "success" && !cause.empty();
            failure.message
                = fmt::format("Claude could not answer ({})", cause_word(says_nothing ? cause : word));
            failure.unreachable = cause == "connection_failed";
        }
        return std::unexpected(std::move(failure));
    }
    auto structured = object.find("structured_output");
    if (structured == object.end() || !structured->is_object()) {
        // No flag is set here, so ask_claude counts this against the mails as a failure, not as a
        // deferral.
        failure.message = "Claude did not return the expected answer";
        return std::unexpected(std::move(failure));
    }
    read.structured_output = *structured;
    return read;
}

std::vector<json> accepted_verdicts(
    json const& structured_output, std::size_t batch_size, std::vector<std::size_t>& positions)
{
    std::vector<json> verdicts;
    positions.clear();
    auto items = structured_output.is_object() ? structured_output.find("items") : structured_output.end();
    if (!structured_output.is_object() || items == structured_output.end() || !items->is_array())
        return verdicts;
    std::unordered_set<std::size_t> seen;
    for (auto const& element : *items) {
        if (!element.is_object())
            continue;
        auto const id = text_of(element, "id");
        // Refuses "m", "m0" and "m01", so each number has one spelling.
        if (id.size() < 2 || id[0] != 'm' || id[1] == '0')
            continue;
        std::size_t number = 0;
        bool digits = true;
        for (std::size_t i = 1; i < id.size() && digits; ++i) {
            // Testing number before it grows lets at most four digits through, so a long id cannot
            // overflow into a valid one.
            digits = id[i] >= '0' && id[i] <= '9' && number < 1000;
            number = number * 10 + static_cast<std::size_t>(id[i] - '0');
        }
        if (!digits || number == 0 || number > batch_size || seen.contains(number))
            continue;
        auto is_task = element.find("is_task");
        auto confidence = element.find("confidence");
        if (is_task == element.end() || !is_task->is_boolean() || confidence == element.end()
            || !confidence->is_number())
            continue;
        // Marked only after all checks, so a malformed entry leaves its id free for a later good
        // one. Both lists grow together: "m3" stores position 2 beside its verdict.
        seen.insert(number);
        verdicts.push_back(element);
        positions.push_back(number - 1);
    }
    return verdicts;
}

} // namespace zelvo
