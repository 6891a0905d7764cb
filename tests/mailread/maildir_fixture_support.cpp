/*
 * Builds Maildir stores for tests by running make_maildir.py as a python3 child process. One
 * shared store is made on first use in a temporary folder, and its `now_ms` is the same value the
 * script was given.
 */
#include "maildir_fixture_support.hpp"

#include "os/clock.hpp"
#include "os/run_child.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

namespace zelvo::testing {

void make_maildir(std::filesystem::path const& root, int64_t now_ms, std::optional<int> bulk)
{
    ChildSpec spec;
    auto python = find_program("python3");
    ASSERT_TRUE(python) << "python3 is not on PATH";
    spec.program = *python;
    spec.args = { std::string(ZELVO_TEST_SOURCE_DIR) + "/mailread/make_maildir.py", root.string(),
        std::to_string(now_ms) };
    if (bulk)
        spec.args.insert(spec.args.end(), { "--bulk", std::to_string(*bulk) });
    spec.capture_stderr = true;
    auto run = run_child(spec, std::chrono::seconds(120));
    // Fails when there is no run result at all; a script that ran and failed is caught by its exit
    // code below, with its stderr as the message.
    ASSERT_TRUE(run) << run.error();
    ASSERT_EQ(run->exit.code, 0) << run->err;
}

FixtureStore const& fixture_store()
{
    // Declared before the store, so it exists when the store is built and outlives it.
    static TempFolder const folder;
    static FixtureStore const store = [] {
        FixtureStore made { folder / "Maildir", now_ms() };
        make_maildir(made.root, made.now_ms);
        return made;
    }();
    return store;
}

std::string fixture_id(std::string_view key)
{
    return "<" + std::string(key) + "@fixture.example>";
}

} // namespace zelvo::testing
