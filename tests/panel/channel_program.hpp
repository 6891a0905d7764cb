#pragma once

// The panel's channels called in the real program, zelvo-headless, from the
// panel window, on a database seeded with the rows a case needs and read
// back afterwards with a connection of the test's own.

#include "startup/startup_support.hpp"
#include "store/database.hpp"
#include "store/settings.hpp"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zelvo::testing {

// The program's clock at the start of every case: Wednesday 2025-06-18 16:00 UTC.
inline constexpr int64_t channel_now = 1'750'262'400'000;

// A task row with the columns most cases need; `extra_columns` and
// `extra_values` add columns or replace those values, each list starting with
// ", " and separated by ", ".
inline std::string task_row(std::string const& id, std::string const& title,
    std::string const& extra_columns = {}, std::string const& extra_values = {})
{
    std::vector<std::pair<std::string, std::string>> columns { { "id", "'" + id + "'" },
        { "title", "'" + title + "'" }, { "grp", "'tasks'" }, { "source", "'manual'" },
        { "created_at", "1750000000000" }, { "position", "1" } };
    auto const split = [](std::string text) {
        std::vector<std::string> parts;
        for (std::size_t at = text.find(", "); at != std::string::npos; at = text.find(", ")) {
            text = text.substr(at + 2);
            parts.push_back(text.substr(0, text.find(", ")));
        }
        return parts;
    };
    auto const names = split(extra_columns);
    auto const values = split(extra_values);
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        auto found = std::ranges::find(columns, names[i], &std::pair<std::string, std::string>::first);
        if (found != columns.end())
            found->second = values[i];
        else
            columns.emplace_back(names[i], values[i]);
    }
    std::string names_sql;
    std::string values_sql;
    for (auto const& [name, value] : columns) {
        names_sql += (names_sql.empty() ? "" : ", ") + name;
        values_sql += (values_sql.empty() ? "" : ", ") + value;
    }
    return "INSERT INTO tasks (" + names_sql + ") VALUES (" + values_sql + ");";
}

class ChannelProgram {
public:
    // `rows` are SQL statements run on the database before the start;
    // `settings` is merged into the stored settings of a user past the first run.
    void start(std::string const& rows = {}, nlohmann::json const& settings = nlohmann::json::object(),
        nlohmann::json const& installation = nlohmann::json::object())
    {
        std::filesystem::create_directories(folders.database().parent_path());
        {
            auto opened = open_database(folders.database());
            ASSERT_TRUE(opened) << opened.error().text;
            auto stored = settings_to_json(read_settings(nlohmann::json::object()));
            stored["profile"]["asked"] = true;
            stored.merge_patch(settings);
            exec(*opened,
                "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema', '2'), ('settings', '"
                    + stored.dump() + "')");
            if (!rows.empty())
                exec(*opened, rows);
        }
        if (!installation.empty())
            write_file(folders.data_folder() / "installation.json", installation.dump());
        child.emplace(folders, std::vector<std::string> { "--manual-clock", std::to_string(channel_now) });
        ASSERT_TRUE(child->wait_started());
        // The panel page exists only while its window does.
        child->request({ { "op", "shortcut" } });
        ASSERT_TRUE(child->wait_output([](nlohmann::json const& line) {
            return line.value("type", "") == "create-window" && line.value("window", "") == "panel";
        }));
    }

    // The channel's answer: {"ok": true, "value": ...} or {"ok": false, "error": ...}.
    nlohmann::json call(std::string const& channel, nlohmann::json arg)
    {
        return child->request(
            { { "op", "invoke" }, { "window", "panel" }, { "url", "zelvo://localhost/panel.html" },
                { "command", "panel" }, { "args", { { "channel", channel }, { "arg", std::move(arg) } } } });
    }

    // How many snapshots the panel page has been sent so far.
    std::size_t panel_data_count() const
    {
        std::size_t count = 0;
        for (auto const& line : child->output())
            if (line.value("type", "") == "emit" && line.value("window", "") == "panel"
                && line.value("event", "") == "panel:data")
                ++count;
        return count;
    }

    // Polls until more than `before` snapshots were sent.
    bool panel_data_after(std::size_t before) const
    {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < end;) {
            if (panel_data_count() > before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return panel_data_count() > before;
    }

    // The one value of a query on the saved database, as text; none for no row or NULL.
    std::optional<std::string> saved(std::string const& sql) const
    {
        auto database = connect(folders.database());
        return text_of(database, "SELECT CAST((" + sql + ") AS TEXT)");
    }

    StartupFolders folders;
    std::optional<HeadlessChild> child;
};

// One row of a channel table.
struct ChannelCase {
    char const* name;
    std::string rows; // SQL run before the start
    std::string channel;
    nlohmann::json arg;
    // The answer's value, or the error text the call fails with.
    nlohmann::json value;
    std::string error {};
    // A query on the saved database and the text it must give (none: NULL or no row).
    std::string check_sql {};
    std::optional<std::string> check_value {};
    bool refreshes { false }; // a "panel:data" follows
    nlohmann::json settings = nlohmann::json::object();
};

inline std::string case_name(::testing::TestParamInfo<ChannelCase> const& info)
{
    return info.param.name;
}

// Runs one case: the answer, the saved state and the refresh.
inline void run_channel_case(ChannelCase const& c)
{
    ChannelProgram program;
    program.start(c.rows, c.settings);
    if (::testing::Test::HasFatalFailure())
        return;
    auto const before = program.panel_data_count();
    auto const answer = program.call(c.channel, c.arg);
    if (c.error.empty()) {
        ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
        EXPECT_EQ(answer["value"], c.value);
    } else {
        ASSERT_FALSE(answer.value("ok", true)) << answer.dump();
        EXPECT_EQ(answer["error"], c.error);
    }
    if (!c.check_sql.empty()) {
        EXPECT_EQ(program.saved(c.check_sql), c.check_value) << c.check_sql;
    }
    if (c.refreshes) {
        EXPECT_TRUE(program.panel_data_after(before));
    }
}

} // namespace zelvo::testing
