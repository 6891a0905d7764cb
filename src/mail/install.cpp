#include "mail/install.hpp"

#include "app/mail_opener.hpp"
#include "app/rule_words.hpp"
#include "hub/hub.hpp"
#include "hub/install.hpp"
#include "hub/source_callbacks.hpp"
#include "mail/rule_parser.hpp"
#include "os/resources.hpp"

namespace zelvo {

std::expected<void, std::string> install_mail(shell::App const& app, FeatureSetup const& setup)
{
    auto const& installation = setup.installation;
    auto reader = std::make_shared<OutlookReader>(OutlookReader { resource_path("mail-read") });
    auto pipeline = make_mail_pipeline(
        MailSettings { installation.tracker_site, installation.deliverables_sender,
            installation.deliverables_subject, installation.deliverables_column },
        [reader](std::vector<std::string> const& args) { return run_mail_reader(*reader, args); },
        mail_callbacks(app));
    hub_state(app).shell = reader;
    register_mail_opener(
        app, [reader](std::vector<std::string> const& args) { return run_mail_reader(*reader, args); });
    RuleReaders readers;
    readers.rule = [](std::string_view sentence) -> std::optional<RuleWords> {
        auto rule = parse_rule(sentence);
        return rule ? std::optional(RuleWords { rule->kind, rule->value, rule->text }) : std::nullopt;
    };
    readers.priority = [](std::string_view target) -> std::optional<PriorityWords> {
        auto parsed = parse_priority_target(target);
        return parsed ? std::optional(PriorityWords { parsed->value, parsed->label }) : std::nullopt;
    };
    register_rule_readers(app, std::move(readers));
    add_connector(app, std::make_shared<MailSource>(pipeline, "outlook"));
    add_connector(app, std::make_shared<MailSource>(pipeline, "deliverables"));
    add_connector(app, std::make_shared<MailSource>(pipeline, "mail"));
    (void)app.manage(std::make_shared<MailSources>(
        MailSources { pipeline, std::make_shared<MailSource>(pipeline, "jira-mail") })); // installed once
    return {};
}

} // namespace zelvo
