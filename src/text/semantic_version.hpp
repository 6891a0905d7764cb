#pragma once

// Version numbers as Semantic Versioning 2.0 writes them:
// "major.minor.patch", then "-" and a pre-release, then "+" and build metadata.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

struct SemanticVersion {
    uint64_t major { 0 };
    uint64_t minor { 0 };
    uint64_t patch { 0 };
    std::string pre_release; // without its "-"; empty when none
    std::string build; // without its "+"; empty when none
    bool operator==(SemanticVersion const&) const = default;
};

// None unless `text` is a version whole: numbers without leading zeros that
// fit 64 bits, dot-separated identifiers of ASCII letters, digits and "-",
// none empty, and no numeric pre-release identifier with a leading zero.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

std::string version_text(SemanticVersion const& version);

} // namespace zelvo
