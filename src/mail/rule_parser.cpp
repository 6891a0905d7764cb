#include "mail/rule_parser.hpp"

#include "text/case_mapping.hpp"
#include "text/plain_text.hpp"
#include "text/regex.hpp"
#include "text/white_space.hpp"

#include <fmt/format.h>

namespace zelvo {

namespace {

struct Expressions {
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
    Regex domain { R"((?i)^@?([a-z0-9-]{1,63}(\.[a-z0-9-]{1,63})+)$)" };
    Regex name_in_sentence { R"(^\p{Lu}[\p{L}\p{M}'-]+(?: \p{Lu}[\p{L}\p{M}'-]+){0,3}$)" };
    Regex name_target { R"(^[\p{L}][\p{L}\p{M} .'-]{1,59}$)" };
    Regex group_to_do { R"((?i)^to\s?do$)" };
    Regex group_delivery { R"((?i)^deliver)" };
    Regex strip_sentence { R"(^[<"']+|[>"',;.]+$)" };
    Regex strip_target { R"(^[<"']+|[>"',;]+$)" };
};

Expressions const& expressions()
{
    static Expressions const compiled;
    return compiled;
}

constexpr std::size_t sentence_limit = 200;

std::string stripped_lower(Regex const& strip, std::string_view text)
{
    return lower_case(strip.replace_all_with(text, ""));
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

std::optional<ParsedRule> priority_rule(std::string_view sentence)
{
    auto const& e = expressions();
    auto match = e.priority_stated.find(sentence);
    if (!match)
        match = e.priority_command.find(sentence);
    if (!match)
        return std::nullopt;
    std::string_view const target = match->group(1);
    std::string const bare = stripped_lower(e.strip_sentence, target);
    if (!e.address.search(bare) && !e.domain.search(bare)
        && !e.name_in_sentence.search(trim_white_space(target)))
        return std::nullopt;
    auto parsed = parse_priority_target(target);
    if (!parsed)
        return std::nullopt;
    return ParsedRule { "priority", parsed->value, fmt::format("Top priority: {}", parsed->label) };
}

std::optional<ParsedRule> route_rule(std::string_view sentence)
{
    auto const& e = expressions();
    auto match = e.route.find(sentence);
    if (!match)
        return std::nullopt;
    std::string const sender = stripped_lower(e.strip_sentence, match->group(1));
    if (!e.address.search(sender))
        return std::nullopt;
    std::string_view const named = match->group(2);
    std::string group;
    if (e.group_to_do.search(named))
        group = "tasks";
    else if (e.group_delivery.search(named))
        group = "weekly";
    else
        group = lower_case(named);
    return ParsedRule { "route-sender", fmt::format("{}|{}", sender, group),
        fmt::format("Put tasks from {} in {}", sender, group_label(group)) };
}

std::optional<ParsedRule> ignore_rule(std::string_view sentence)
{
    auto const& e = expressions();
    auto match = e.ignore.find(sentence);
    std::string const target = match ? stripped_lower(e.strip_sentence, match->group(1)) : std::string {};
    if (e.address.search(target))
        return ParsedRule { "ignore-sender", target, fmt::format("Ignore mail from {}", target) };
    if (auto domain = e.domain.find(target)) {
        std::string const bare(domain->group(1));
        return ParsedRule { "ignore-domain", bare, fmt::format("Ignore mail from anyone at {}", bare) };
    }
    return std::nullopt;
}

} // namespace

std::optional<ParsedRule> parse_rule(std::string_view input)
{
    std::string const sentence = first_characters(fold_white_space(input), sentence_limit);
    if (sentence.empty())
        return std::nullopt;
    if (auto mute = expressions().mute.find(sentence)) {
        std::string const key = upper_case(mute->group(1));
        return ParsedRule { "mute-jira", key, fmt::format("Mute Jira project {}", key) };
    }
    if (auto rule = priority_rule(sentence))
        return rule;
    if (auto rule = route_rule(sentence))
        return rule;
    if (auto rule = ignore_rule(sentence))
        return rule;
    return ParsedRule { "note", sentence, sentence };
}

std::optional<PriorityTarget> parse_priority_target(std::string_view input)
{
    auto const& e = expressions();
    std::string const target = e.strip_target.replace_all_with(fold_white_space(input), "");
    if (target.empty())
        return std::nullopt;
    std::string const lowered = lower_case(target);
    if (e.address.search(lowered))
        return PriorityTarget { lowered, lowered };
    if (auto domain = e.domain.find(lowered)) {
        std::string const bare(domain->group(1));
        return PriorityTarget { "@" + bare, "anyone at " + bare };
    }
    if (e.name_target.search(target))
        return PriorityTarget { lowered, target };
    return std::nullopt;
}

} // namespace zelvo
