#pragma once

// The mail reader's test store: the Maildir++ folders that make_maildir.py
// writes with Python's email package, one mail per case.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::testing {

struct FixtureStore {
    std::filesystem::path root;
    int64_t now_ms = 0; // the times of the mails count back from it
};

// Writes a store at `root`: the test store, or `bulk` ordinary mails. Fails the test on error.
void make_maildir(std::filesystem::path const& root, int64_t now_ms, std::optional<int> bulk = std::nullopt);

// The test store, made once for the test program, with the current time.
FixtureStore const& fixture_store();

// The message id of the fixture's mail made for one case.
std::string fixture_id(std::string_view key);

} // namespace zelvo::testing
