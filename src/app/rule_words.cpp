/*
 * Keeps the rule readers as one set in an application slot, replaced whole at registration and
 * copied out when asked for.
 */
#include "app/rule_words.hpp"

#include "app/registered.hpp"

namespace zelvo {

namespace {

struct RuleReadersSlot;

} // namespace

void register_rule_readers(shell::App const& app, RuleReaders readers)
{
    set_registered<RuleReadersSlot>(app, std::move(readers));
}

RuleReaders rule_readers(shell::App const& app)
{
    return registered<RuleReadersSlot, RuleReaders>(app);
}

} // namespace zelvo
