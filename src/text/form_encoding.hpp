#pragma once

// application/x-www-form-urlencoded as the URL Standard writes it: the body
// of a form POST, and the query of a link we build.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// One name or value: a blank as "+", the bytes outside A-Z, a-z, 0-9 and
// "*-._" as "%XX" with upper-case digits.
std::string form_encoded(std::string_view text);

// The pairs in their order as name "=" value, joined by "&"; a pair with an
// empty value keeps its "=".
std::string form_body(FormPairs const& pairs);

} // namespace zelvo
