/*
 * Reads a typed sentence as a rule. parse_rule folds and cuts the text, then read_rule tries mute,
 * priority, route and ignore in that order; the first fit wins, and a sentence that fits none
 * becomes a note. priority_rule and parse_priority_target share one reader for the target. Inside,
 * a step ends in an engine failure, no fit or a result, and the two public functions turn a
 * failure into no result.
 */
#include "mail/rule_parser.hpp"

#include "text/case_mapping.hpp"
#include "text/plain_text.hpp"
#include "text/regex.hpp"
#include "text/white_space.hpp"

#include <fmt/format.h>

namespace zelvo {

namespace {

// The sentence patterns are anchored at both ends, so one unexpected word makes a sentence miss
// its rule and go on to the next reader.
struct RuleExpressions {
    Regex mute {
        R"((?i)^(?:mute|ignore|drop)\s+(?:the\s+)?jira\s+project\s+([A-Za-z][A-Za-z0-9]{1,9})\s*$)"
    };
    Regex priority_stated {
        R"((?i)^(?:(?:all\s+)?(?:mails?|e-?mails?|messages?|tasks?|anything)\s+)?from\s+(.{2,200}?)\s+(?:is|are)\s+(?:always\s+)?(?:a\s+)?(?:top|high|highest|urgent|important)(?:\s+priority)?\s*$)"
    };
    Regex priority_command {
        R"((?i)^(?:always\s+)?prioriti[sz]e\s+(?:(?:all\s+)?(?:mails?|e-?mails?|messages?|tasks?)\s+from\s+)?(.{2,200}?)\s*$)"
    };
    Regex route {
        R"((?i)^(?:(?:always\s+)?(?:put|send|move)\s+)?(?:(?:all\s+)?(?:mails?|e-?mails?|messages?|tasks?)\s+)?from\s+(\S{3,200})\s+(?:(?:should\s+)?(?:always\s+)?(?:goes?|go)\s+)?(?:in|into|to)\s+(?:the\s+)?(weekly|deliver(?:y|ies)|tasks|to\s?do|reply|suggested)(?:\s+deliverables)?\s*$)"
    };
    Regex ignore {
        R"((?i)^(?:always\s+)?(?:ignore|drop|skip|mute)\s+(?:all\s+)?(?:(?:the\s+)?(?:mails?|e-?mails?|messages?)\s+)?from\s+(\S{3,200})\s*$)"
    };
    Regex address { R"((?i)^[^@\s]{1,64}@[a-z0-9-]{1,63}(\.[a-z0-9-]{1,63})+$)" };
    // Needs at least one dot, so a single word is never taken for a domain. Group 1 leaves out a
    // leading "@".
    Regex domain { R"((?i)^@?([a-z0-9-]{1,63}(\.[a-z0-9-]{1,63})+)$)" };
    // One to four words, each starting with a capital. This is stricter than `name_target`, which
    // also takes lower case, because a sentence can have ordinary words in the target's place.
    Regex name_in_sentence { R"(^\p{Lu}[\p{L}\p{M}'-]+(?: \p{Lu}[\p{L}\p{M}'-]+){0,3}$)" };
    Regex name_target { R"(^[\p{L}][\p{L}\p{M} .'-]{1,59}$)" };
    Regex group_to_do { R"((?i)^to\s?do$)" };
    Regex group_delivery { R"((?i)^deliver)" };
    Regex strip_sentence { R"(^[<"']+|[>"',;.]+$)" };
    Regex strip_target { R"(^[<"']+|[>"',;]+$)" };
};

RuleExpressions const& rule_expressions()
{
    static RuleExpressions const compiled;
    return compiled;
}

constexpr std::size_t sentence_limit = 200;

// A step that the expression engine could not finish: the input is refused.
using Read = RegexResult<std::optional<ParsedRule>>;

// Strips quotes, brackets and end punctuation, then lower-cases, so that the same sender typed in
// different ways gives the same value. Only the failure inside the replace error is passed on, as
// that is what the result type holds.
RegexResult<std::string> stripped_lower(Regex const& strip, std::string_view text)
{
    auto stripped = strip.replace_all_with(text, "");
    if (!stripped)
        return std::unexpected(std::move(stripped.error().failure));
    return lower_case(*stripped);
}

std::string_view group_label(std::string_view group)
{
    if (group == "tasks")
        return "To do";
    if (group == "reply")
        return "Reply";
    if (group == "weekly")
        return "Delivery";
    return "Suggested";
}

// Tries address, domain, then name. Address and domain are tested in lower case; the name keeps
// its capitals for the label, while its value is lower-cased.
RegexResult<std::optional<PriorityTarget>> read_priority_target(std::string_view input)
{
    auto const& e = rule_expressions();
    auto stripped = e.strip_target.replace_all_with(fold_white_space(input), "");
    if (!stripped)
        return std::unexpected(std::move(stripped.error().failure));
    std::string const& target = *stripped;
    if (target.empty())
        return std::nullopt;
    std::string const lowered = lower_case(target);
    auto address = e.address.search(lowered);
    if (!address)
        return std::unexpected(std::move(address.error()));
    if (*address)
        return PriorityTarget { lowered, lowered };
    auto domain = e.domain.find(lowered);
    if (!domain)
        return std::unexpected(std::move(domain.error()));
    if (*domain) {
        std::string const bare((*domain)->group(1));
        // "example.com" and "@example.com" both give the value "@example.com" with the label
        // "anyone at example.com". The "@" tells a domain's value from a name's.
        return PriorityTarget { "@" + bare, "anyone at " + bare };
    }
    auto name = e.name_target.search(target);
    if (!name)
        return std::unexpected(std::move(name.error()));
    if (*name)
        return PriorityTarget { lowered, target };
    return std::nullopt;
}

// "mails from Payroll Team are urgent" captures "Payroll Team" and gives the value "payroll team"
// with the text "Top priority: Payroll Team".
Read priority_rule(std::string_view sentence)
{
    auto const& e = rule_expressions();
    auto match = e.priority_stated.find(sentence);
    // The second form is tried only when the first finished without a match; a failure stays in
    // `match` and is returned below.
    if (match && !*match)
        match = e.priority_command.find(sentence);
    if (!match)
        return std::unexpected(std::move(match.error()));
    if (!*match)
        return std::nullopt;
    std::string_view const target = (*match)->group(1);
    auto bare = stripped_lower(e.strip_sentence, target);
    if (!bare)
        return std::unexpected(std::move(bare.error()));
    // Guards against ordinary words: "from my boss is important" fits the pattern, but "my boss"
    // is no address, domain or capitalised name, so the sentence ends up as a note. A failed test
    // is returned as it is, not taken for a no.
    auto const shaped = [&]() -> RegexResult<bool> {
        auto address = e.address.search(*bare);
        if (!address || *address)
            return address;
        auto domain = e.domain.search(*bare);
        if (!domain || *domain)
            return domain;
        // Tests the target as typed, since `bare` has lost the capitals this pattern needs.
        return e.name_in_sentence.search(trim_white_space(target));
    }();
    if (!shaped)
        return std::unexpected(std::move(shaped.error()));
    if (!*shaped)
        return std::nullopt;
    auto parsed = read_priority_target(target);
    if (!parsed)
        return std::unexpected(std::move(parsed.error()));
    if (!*parsed)
        return std::nullopt;
    return ParsedRule { "priority", (*parsed)->value, fmt::format("Top priority: {}", (*parsed)->label) };
}

// Takes full addresses only. With a domain as sender the sentence fits the pattern but gives no
// route rule.
Read route_rule(std::string_view sentence)
{
    auto const& e = rule_expressions();
    auto match = e.route.find(sentence);
    if (!match)
        return std::unexpected(std::move(match.error()));
    if (!*match)
        return std::nullopt;
    auto sender = stripped_lower(e.strip_sentence, (*match)->group(1));
    if (!sender)
        return std::unexpected(std::move(sender.error()));
    auto address = e.address.search(*sender);
    if (!address)
        return std::unexpected(std::move(address.error()));
    if (!*address)
        return std::nullopt;
    std::string_view const named = (*match)->group(2);
    auto to_do = e.group_to_do.search(named);
    auto delivery = e.group_delivery.search(named);
    if (!to_do)
        return std::unexpected(std::move(to_do.error()));
    if (!delivery)
        return std::unexpected(std::move(delivery.error()));
    std::string const group = *to_do ? "tasks" : *delivery ? "weekly" : lower_case(named);
    return ParsedRule { "route-sender", fmt::format("{}|{}", *sender, group),
        fmt::format("Put tasks from {} in {}", *sender, group_label(group)) };
}

Read ignore_rule(std::string_view sentence)
{
    auto const& e = rule_expressions();
    auto match = e.ignore.find(sentence);
    if (!match)
        return std::unexpected(std::move(match.error()));
    // Stays empty when the sentence does not match. Neither expression below accepts an empty
    // text, so that case ends in no rule.
    std::string target;
    if (*match) {
        auto stripped = stripped_lower(e.strip_sentence, (*match)->group(1));
        if (!stripped)
            return std::unexpected(std::move(stripped.error()));
        target = std::move(*stripped);
    }
    auto address = e.address.search(target);
    if (!address)
        return std::unexpected(std::move(address.error()));
    if (*address)
        return ParsedRule { "ignore-sender", target, fmt::format("Ignore mail from {}", target) };
    auto domain = e.domain.find(target);
    if (!domain)
        return std::unexpected(std::move(domain.error()));
    if (*domain) {
        // The value is stored without "@", unlike a priority target's domain: "drop mails from
        // @example.com" gives "example.com".
        std::string const bare((*domain)->group(1));
        return ParsedRule { "ignore-domain", bare, fmt::format("Ignore mail from anyone at {}", bare) };
    }
    return std::nullopt;
}

Read read_rule(std::string const& sentence)
{
    auto mute = rule_expressions().mute.find(sentence);
    if (!mute)
        return std::unexpected(std::move(mute.error()));
    // Project keys have 2 to 10 characters and are stored in upper case: "mute jira project ab1"
    // gives "AB1".
    if (*mute) {
        std::string const key = upper_case((*mute)->group(1));
        return ParsedRule { "mute-jira", key, fmt::format("Mute Jira project {}", key) };
    }
    for (auto reader : { priority_rule, route_rule, ignore_rule }) {
        Read rule = reader(sentence);
        // A failure ends the loop just as a rule does. Going on would let a sentence that could
        // not be read turn into a note.
        if (!rule || *rule)
            return rule;
    }
    return ParsedRule { "note", sentence, sentence };
}

} // namespace

std::optional<ParsedRule> parse_rule(std::string_view input)
{
    // White space is folded before the cut, so runs of spaces do not use up the 200 characters,
    // and input of white space alone counts as empty.
    std::string const sentence = first_characters(fold_white_space(input), sentence_limit);
    if (sentence.empty())
        return std::nullopt;
    // An engine failure becomes no rule here, so the caller cannot tell it from empty input.
    return read_rule(sentence).value_or(std::nullopt);
}

// Takes the bare target without a sentence around it, so a lower-case name such as "payroll team"
// is accepted here.
std::optional<PriorityTarget> parse_priority_target(std::string_view input)
{
    return read_priority_target(input).value_or(std::nullopt);
}

} // namespace zelvo
