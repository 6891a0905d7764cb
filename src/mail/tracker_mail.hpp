#pragma once

// The issue tracker's notification mail as tracker items, without a sign-in:
// one item per issue, titled after its latest mail, and one item for a wave
// of more than ten issues of one project changed within half an hour. The
// mails seen are remembered in the stored "jiraSeen" object, with the wave
// ("burst") each belongs to.

#include "app/source_item.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace zelvo {

// `mails`: the helper's "jira" list; `site`: the tracker's host; `seen`: the
// stored "jiraSeen" object, changed in place (a value that is not an object
// becomes one); `now_ms`: Unix ms. Never fails.
std::vector<SourceItem> group_jira_mails(
    nlohmann::json const& mails, std::string_view site, nlohmann::json& seen, int64_t now_ms);

} // namespace zelvo
