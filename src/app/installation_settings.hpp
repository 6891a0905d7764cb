#pragma once

// The organisation's values, fixed for one installation and kept apart from
// the user's settings (docs/installation.md). Start-up reads them; the
// features get them with the rest of their setup.

#include <string>
#include <vector>

namespace zelvo {

struct InstallationSettings {
    std::string tracker_site; // host of the issue-tracker site
    std::string deliverables_sender; // sender address of the weekly Deliverables mail
    std::string deliverables_subject; // a word that mail's subject carries
    std::string deliverables_column; // header of the user's column in its table
    std::vector<std::string> project_managers; // addresses as written
    std::string mail_domain; // the company's, as written
    std::string slack_client_id; // may be empty
    std::string update_endpoint; // https URL of the update manifest; empty: no checks
    std::string update_public_key; // Base64 of the minisign public-key file that signs updates
    std::string mail_store; // the user's Maildir++ folder for the mail reader; may be empty
    std::string notice_domain; // the maker's web domain, whose notice links open; may be empty
    std::string employer; // the company's name, as the AI reader's instructions name it; may be empty
    // The tracker vendor's MCP server and OAuth server: the only hosts the Jira source calls.
    std::string atlassian_mcp_host { "mcp.atlassian.com" };
    std::string atlassian_auth_host { "cf.mcp.atlassian.com" };
};

// The project managers' addresses and the mail domain as the mail reader
// compares them: in lower case.
std::vector<std::string> project_manager_addresses(InstallationSettings const& settings);
std::string company_mail_domain(InstallationSettings const& settings);

} // namespace zelvo
