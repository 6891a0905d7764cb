#pragma once

// The readers of rules written in plain words, which belong to the mail
// sources (above the panel, which adds the rules the user writes). The mail
// sources register them when they install; until then no rule can be read.

#include "shell/app.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// A rule as the store keeps it: its kind, value and shown text.
struct RuleWords {
    std::string kind;
    std::string value;
    std::string text;
};

// A top-priority sender: the value a "priority" rule keeps and its label.
struct PriorityWords {
    std::string value;
    std::string label;
};

struct RuleReaders {
    std::function<std::optional<RuleWords>(std::string_view sentence)> rule;
    std::function<std::optional<PriorityWords>(std::string_view target)> priority;
};

// Once, by the mail sources' install.
void register_rule_readers(shell::App const& app, RuleReaders readers);

// The registered readers; empty functions before the registration.
RuleReaders rule_readers(shell::App const& app);

} // namespace zelvo
