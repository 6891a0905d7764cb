/*
 * Returns lower-case copies and leaves the settings as written; the addresses keep their order,
 * and neither empty ones nor duplicates are dropped.
 */
#include "app/installation_settings.hpp"

#include "text/case_mapping.hpp"

namespace zelvo {

std::vector<std::string> project_manager_addresses(InstallationSettings const& settings)
{
    std::vector<std::string> addresses;
    for (auto const& address : settings.project_managers)
        addresses.push_back(lower_case(address));
    return addresses;
}

std::string company_mail_domain(InstallationSettings const& settings)
{
    return lower_case(settings.mail_domain);
}

} // namespace zelvo
