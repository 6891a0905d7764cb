#pragma once

#include <filesystem>

namespace zelvo {

// The runner of the installed mail-reader script. The path is not checked
// when it is made: a missing script shows when it is run.
struct OutlookReader {
    std::filesystem::path script;
};

} // namespace zelvo
