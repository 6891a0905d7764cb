#include "support/temp_folder.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using nlohmann::json;

// zelvo-headless as a child process, spoken to line by line.
class Driver {
public:
    Driver()
    {
        int in[2];
        int out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string program = std::string(ZELVO_BIN_DIR) + "/zelvo-headless";
        char* argv[] = { program.data(), nullptr };
        // The program keeps real data: it gets folders of its own.
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            std::string_view variable(*entry);
            if (!variable.starts_with("HOME=") && !variable.starts_with("XDG_DATA_HOME=")
                && !variable.starts_with("XDG_CONFIG_HOME="))
                variables.emplace_back(variable);
        }
        variables.push_back("HOME=" + (m_folder / "home").string());
        variables.push_back("XDG_DATA_HOME=" + (m_folder / "data").string());
        variables.push_back("XDG_CONFIG_HOME=" + (m_folder / "config").string());
        std::vector<char*> environment;
        for (auto& variable : variables)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environment.data()), 0)
            << program;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_to = in[1];
        m_from = out[0];
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~Driver()
    {
        close_input();
        close(m_from);
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    void close_input()
    {
        if (m_to >= 0)
            close(m_to);
        m_to = -1;
    }

    void send(json const& request)
    {
        std::string line = request.dump() + "\n";
        ASSERT_EQ(write(m_to, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    // The next line; null when none came within a generous limit.
    json next()
    {
        for (;;) {
            if (auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return json::parse(line);
            }
            pollfd ready { m_from, POLLIN, 0 };
            if (poll(&ready, 1, 30000) <= 0)
                return nullptr;
            char chunk[4096];
            ssize_t got = read(m_from, chunk, sizeof chunk);
            if (got <= 0)
                return nullptr;
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // The next line of this type, passing over the others.
    json next_of(std::string const& type)
    {
        for (json line = next(); !line.is_null(); line = next())
            if (line.value("type", "") == type)
                return line;
        return nullptr;
    }

    // The answer with this id, passing over log lines.
    json answer(int id)
    {
        for (json line = next(); !line.is_null(); line = next())
            if (line.value("type", "") == "answer" && line.value("id", json()) == id)
                return line;
        return nullptr;
    }

    // -1 when it did not end by itself within a generous limit.
    int exit_status()
    {
        int status = 0;
        for (int tries = 0; tries < 3000; ++tries) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }

private:
    zelvo::testing::TempFolder m_folder;
    pid_t m_pid { -1 };
    bool m_reaped { false };
    int m_to { -1 };
    int m_from { -1 };
    std::string m_buffer;
};

json invoke(int id, std::string window, std::string url, std::string command, json args)
{
    return { { "id", id }, { "op", "invoke" }, { "window", window }, { "url", url }, { "command", command },
        { "args", args } };
}

TEST(HeadlessDriver, RoundTripsPageCommandsAndQuitsWithTheGivenCode)
{
    Driver driver;
    EXPECT_EQ(driver.next_of("ready"), (json { { "type", "ready" } }));

    driver.send(invoke(
        1, "avatar", "zelvo://localhost/avatar.html", "event:listen", { { "event", "zelvo:update" } }));
    json listened = driver.answer(1);
    ASSERT_FALSE(listened.is_null());
    EXPECT_EQ(listened["ok"], true);
    EXPECT_TRUE(listened["value"].is_number_unsigned());

    driver.send(invoke(2, "avatar", "zelvo://localhost/avatar.html", "panel",
        { { "channel", "task:add" }, { "arg", nullptr } }));
    EXPECT_EQ(driver.answer(2),
        (json { { "type", "answer" }, { "id", 2 }, { "ok", false }, { "error", "Not allowed" } }));

    driver.send(invoke(
        3, "panel", "https://zelvo.localhost/panel.html", "panel", { { "channel", "x" }, { "arg", 1 } }));
    EXPECT_EQ(driver.answer(3)["error"], "Not allowed");

    driver.send({ { "id", 4 }, { "op", "window-event" }, { "window", "nowhere" },
        { "event", { { "type", "moved" }, { "x", 1 }, { "y", 2 } } } });
    EXPECT_EQ(driver.answer(4)["error"], "There is no window labelled nowhere");

    driver.send({ { "id", 5 }, { "op", "quit" }, { "code", 7 } });
    json line = driver.next();
    while (!line.is_null() && line.value("type", "") != "exit")
        line = driver.next();
    EXPECT_EQ(line, (json { { "type", "exit" }, { "code", 7 } }));
    EXPECT_EQ(driver.exit_status(), 7);
}

TEST(HeadlessDriver, ABadLineIsAnsweredAndTheEndOfInputEndsTheRun)
{
    Driver driver;
    EXPECT_EQ(driver.next_of("ready")["type"], "ready");
    driver.send("not a request");
    json bad = driver.next_of("answer");
    EXPECT_EQ(bad["ok"], false);
    EXPECT_TRUE(bad["id"].is_null());
    driver.send({ { "id", 1 }, { "op", "unknown" } });
    EXPECT_EQ(driver.answer(1)["error"], "Unknown op \"unknown\"");
    driver.send({ { "id", 2 }, { "op", "shortcut" }, { "shortcut", "Ctrl+Alt+J" } });
    EXPECT_EQ(driver.answer(2)["error"], "Ctrl+Alt+J is not registered");
    driver.close_input();
    json line = driver.next();
    while (!line.is_null() && line.value("type", "") != "exit")
        line = driver.next();
    EXPECT_EQ(line, (json { { "type", "exit" }, { "code", 0 } }));
    EXPECT_EQ(driver.exit_status(), 0);
}

} // namespace
