// Task edits survive a hard kill: zelvo-headless gets batches of task edits
// from the panel and is killed with SIGKILL at random moments, more than a
// hundred times, each time started again on the same data. Every edit whose
// answer had arrived before the kill is in the database, and the database
// always opens as it is, never moved aside as damaged.

#include "panel/channel_program.hpp"
#include "store/columns.hpp"

#include <chrono>
#include <csignal>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <thread>

namespace zelvo::testing {
namespace {

using nlohmann::json;

constexpr int lives = 110;
constexpr int edits_per_life = 12;

struct Row {
    std::string title;
    bool done { false };
    bool deleted { false };
};

std::map<std::string, Row> saved_tasks(std::filesystem::path const& database)
{
    std::map<std::string, Row> rows;
    auto connection = connect(database);
    auto query = connection.prepare("SELECT id, title, done, deleted_at IS NOT NULL FROM tasks");
    EXPECT_TRUE(query);
    if (!query)
        return rows;
    while (auto row = query->step()) {
        if (!*row)
            break;
        auto id = read_text(*query, 0);
        auto title = read_text(*query, 1);
        if (id && title)
            rows[*id] = Row { *title, read_integer(*query, 2).value_or(0) != 0,
                read_integer(*query, 3).value_or(0) != 0 };
    }
    return rows;
}

int answers(HeadlessChild const& child)
{
    auto const output = child.output();
    return static_cast<int>(std::ranges::count_if(output, [](json const& line) {
        return line.value("type", "") == "answer" && line["id"].is_number_unsigned()
            && line["id"].get<uint64_t>() < edits_per_life;
    }));
}

// One edit and what the database must show once its answer has come.
struct Edit {
    json request;
    std::function<bool(std::map<std::string, Row> const&)> holds;
    std::string what;
};

TEST(Durability, EveryAnsweredTaskEditSurvivesAHardKill)
{
    ChannelProgram program;
    program.start(task_row("seed", "Seed task"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::mt19937 random(22);
    int answered = 0;
    int cut_short = 0; // lives killed amid their batch
    for (int life = 0; life < lives; ++life) {
        if (life > 0) {
            program.child.emplace(program.folders, std::vector<std::string> {});
            ASSERT_TRUE(program.child->wait_started()) << "life " << life;
            program.child->request({ { "op", "shortcut" } });
            ASSERT_TRUE(program.child->wait_output([](json const& line) {
                return line.value("type", "") == "create-window" && line.value("window", "") == "panel";
            }));
        }
        for (auto const& line : program.child->error_lines())
            ASSERT_EQ(line.find("damaged"), std::string::npos) << line;

        // Each edit touches a task of its own, so the pool may run them in any order.
        auto const before = saved_tasks(program.folders.database());
        std::vector<std::string> ids;
        for (auto const& [id, row] : before)
            if (!row.deleted)
                ids.push_back(id);
        std::ranges::shuffle(ids, random);
        std::vector<Edit> edits;
        for (int k = 0; k < edits_per_life; ++k) {
            auto const kind = ids.empty() ? 0 : random() % 4;
            auto const title = fmt::format("Edit {} {}", life, k);
            json invoke { { "op", "invoke" }, { "window", "panel" },
                { "url", "zelvo://localhost/panel.html" }, { "command", "panel" }, { "id", k } };
            if (kind == 0) {
                invoke["args"] = { { "channel", "task:add" }, { "arg", { { "title", title } } } };
                edits.push_back({ invoke,
                    [title](auto const& rows) {
                        return std::ranges::any_of(
                            rows, [&](auto const& row) { return row.second.title == title; });
                    },
                    "add " + title });
                continue;
            }
            auto const id = ids.back();
            ids.pop_back();
            if (kind == 1) {
                bool const was_done = before.at(id).done;
                invoke["args"] = { { "channel", "task:toggle" }, { "arg", id } };
                edits.push_back({ invoke,
                    [id, was_done](
                        auto const& rows) { return rows.contains(id) && rows.at(id).done != was_done; },
                    "toggle " + id });
            } else if (kind == 2) {
                invoke["args"]
                    = { { "channel", "task:rename" }, { "arg", { { "id", id }, { "title", title } } } };
                edits.push_back({ invoke,
                    [id, title](auto const& rows) { return rows.contains(id) && rows.at(id).title == title; },
                    "rename " + id });
            } else {
                invoke["args"] = { { "channel", "task:remove" }, { "arg", id } };
                edits.push_back(
                    { invoke, [id](auto const& rows) { return rows.contains(id) && rows.at(id).deleted; },
                        "remove " + id });
            }
        }
        for (auto const& edit : edits)
            program.child->send(edit.request);
        // The kill comes after a chosen number of answers, and a little later still, so that
        // every stage of the batch is hit however fast the machine is.
        auto const wanted = static_cast<int>(random() % (edits_per_life + 1));
        auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (answers(*program.child) < wanted && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ASSERT_EQ(::kill(program.child->pid(), SIGKILL), 0);
        EXPECT_EQ(program.child->wait_exit(), -1);

        auto const after = saved_tasks(program.folders.database());
        int answered_now = 0;
        for (auto const& line : program.child->output()) {
            if (line.value("type", "") != "answer" || !line.value("ok", false)
                || !line["id"].is_number_unsigned() || line["id"].get<std::size_t>() >= edits.size())
                continue;
            auto const& edit = edits[line["id"].get<std::size_t>()];
            ++answered_now;
            EXPECT_TRUE(edit.holds(after)) << "life " << life << ": " << edit.what;
        }
        program.child.reset();
        answered += answered_now;
        if (answered_now > 0 && answered_now < edits_per_life)
            ++cut_short;
    }
    // The kills came at every stage: before any answer, amid the batch and after it.
    EXPECT_GT(answered, lives * edits_per_life / 4);
    EXPECT_GT(cut_short, lives / 10);
}

} // namespace
} // namespace zelvo::testing
