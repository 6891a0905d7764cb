/*
 * Runs zelvo-headless as a child process and talks to it over pipes, one JSON object per line.
 * Driver starts the program in folders of its own, writes requests to its standard input and
 * buffers its standard output until a whole line is there. The tests wait for the "ready" line,
 * send requests, match the answers and read the exit code. Reading goes strictly forward: a line
 * passed over while looking for another is gone, so answers must be asked for in the order they
 * arrive.
 */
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
        // Close-on-exec keeps the child from inheriting the raw pipe ends. If it held a copy of
        // in[1], it would never see the end of its own input.
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the copies, so descriptors 0 and 1 stay open in the child.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string program = std::string(ZELVO_BIN_DIR) + "/zelvo-headless";
        char* argv[] = { program.data(), nullptr };
        // The program keeps real data: it gets folders of its own.
        std::vector<std::string> variables;
        // The three variables are left out here and added below, since a second entry of the same
        // name would leave it open which one counts.
        for (char** entry = environ; *entry; ++entry) {
            std::string_view variable(*entry);
            if (!variable.starts_with("HOME=") && !variable.starts_with("XDG_DATA_HOME=")
                && !variable.starts_with("XDG_CONFIG_HOME="))
                variables.emplace_back(variable);
        }
        variables.push_back("HOME=" + (m_folder / "home").string());
        variables.push_back("XDG_DATA_HOME=" + (m_folder / "data").string());
        variables.push_back("XDG_CONFIG_HOME=" + (m_folder / "config").string());
        // Holds pointers into the strings of variables, so that vector must not change from here
        // until the spawn.
        std::vector<char*> environment;
        for (auto& variable : variables)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environment.data()), 0)
            << program;
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own copies by now. Keeping out[1] open here would stop read from ever
        // reporting the end of the child's output.
        close(in[0]);
        close(out[1]);
        m_to = in[1];
        m_from = out[0];
        // Writing to a child that has ended then returns -1, which fails the assertion in
        // send_line, instead of killing the test process. The setting holds for the whole process.
        std::signal(SIGPIPE, SIG_IGN);
    }
    // Ends the child even after a failed test. m_reaped guards the kill: once waitpid has
    // collected the child, its number may belong to another process.
    ~Driver()
    {
        close_input();
        close(m_from);
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // The child reads this as the end of input. Setting m_to to -1 makes a second call, such as
    // the one in the destructor, do nothing.
    void close_input()
    {
        if (m_to >= 0)
            close(m_to);
        m_to = -1;
    }

    // dump without an indent gives a single line, as line breaks inside texts are escaped.
    void send(json const& request) { send_line(request.dump()); }

    void send_line(std::string line)
    {
        line += "\n";
        std::size_t sent = 0;
        // write may take just part of a long line, such as the 20000-level requests, so the loop
        // sends the rest.
        while (sent < line.size()) {
            ssize_t wrote = write(m_to, line.data() + sent, line.size() - sent);
            ASSERT_GT(wrote, 0);
            sent += static_cast<std::size_t>(wrote);
        }
    }

    // The next line; null when none came within a generous limit.
    json next()
    {
        // Takes a line from m_buffer first and reads more only when none is complete. If one read
        // brings two lines, the second waits in m_buffer for the next call. Null also stands for
        // the end of output or a read error; the limit of 30 seconds applies to each wait, not to
        // the whole line.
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
        // 3000 tries with 10 ms between them make about 30 seconds. WNOHANG returns 0 while the
        // child still runs. A child ended by a signal also yields -1, as it has no exit code.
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

    // The panel command is refused from the avatar window, even for a channel the panel may use.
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
    // send dumps this as a quoted JSON text, so it parses but is no object; the table below sends
    // the bare words as well.
    driver.send("not a request");
    json bad = driver.next_of("answer");
    EXPECT_EQ(bad["ok"], false);
    EXPECT_TRUE(bad["id"].is_null());
    driver.send({ { "id", 1 }, { "op", "unknown" } });
    EXPECT_EQ(driver.answer(1)["error"], "Unknown op \"unknown\"");
    driver.send({ { "id", 2 }, { "op", "shortcut" }, { "shortcut", "Ctrl+Alt+J" } });
    EXPECT_EQ(driver.answer(2)["error"], "Ctrl+Alt+J is not registered");
    // No quit request was sent, so the end of input alone gives code 0.
    driver.close_input();
    json line = driver.next();
    while (!line.is_null() && line.value("type", "") != "exit")
        line = driver.next();
    EXPECT_EQ(line, (json { { "type", "exit" }, { "code", 0 } }));
    EXPECT_EQ(driver.exit_status(), 0);
}

// A line and the answer it gets: its id and its error.
struct OddLine {
    char const* name;
    std::string line;
    json id;
    std::string error;
};

// nested(2) gives "[[0]]", so levels counts the lists around the inner text.
std::string nested(std::size_t levels, std::string_view inside = "0")
{
    return std::string(levels, '[') + std::string(inside) + std::string(levels, ']');
}

// For 256 levels the request and its "args" take two and nested adds 254 lists. levels must be at
// least 2, since the subtraction is unsigned and would wrap.
std::string deep_invoke(std::size_t levels)
{
    // The request object is the first level, its "args" the second.
    return R"({"id":9,"op":"invoke","window":"panel","url":"zelvo://localhost/panel.html","command":"panel",)"
           R"("args":{"channel":"task:add","arg":)"
        + nested(levels - 2) + "}}";
}

TEST(HeadlessDriver, OddLinesAreAnsweredInItsOwnWordsAndTheRunGoesOn)
{
    // The lines at 256 and 257 levels pin the bound: the first reaches the command and is answered
    // with id 9, the second is refused whole, with a null id. The quit rows try a huge number,
    // both sides of the range 0 to 255, a fraction and a text; none may end the program, as the
    // next line needs it running.
    std::vector<OddLine> const lines {
        { "empty", "", nullptr, "Bad request: The text is not valid JSON" },
        { "blank", " \t ", nullptr, "Bad request: The text is not valid JSON" },
        { "not_json", "not a request", nullptr, "Bad request: The text is not valid JSON" },
        { "cut_short", R"({"id":1,"op":)", nullptr, "Bad request: The text is not valid JSON" },
        { "a_list", "[1]", nullptr, "Bad request: a request must be a JSON object" },
        { "a_text", R"("quit")", nullptr, "Bad request: a request must be a JSON object" },
        { "op_not_text", R"({"id":1,"op":5})", 1, R"("op" must be a text)" },
        { "window_not_text", R"({"id":2,"op":"invoke","window":5})", 2, R"("window" must be a text)" },
        { "cursor_text", R"({"id":3,"op":"cursor","x":"a","y":1})", 3, R"("x" must be a number)" },
        { "cursor_missing", R"({"id":4,"op":"cursor","x":1})", 4, R"("y" must be a number)" },
        { "monitors_not_list", R"({"id":5,"op":"monitors","monitors":5})", 5,
            R"("monitors" must be a list)" },
        { "primary_text", R"({"id":6,"op":"monitors","monitors":[],"primary":"0"})", 6,
            R"("primary" must be a whole number)" },
        { "second_start_numbers", R"({"id":7,"op":"second-start","args":[1]})", 7,
            R"("args" must be a list of texts)" },
        { "fail_on_text", R"({"id":8,"op":"fail","what":"tray","on":"yes"})", 8,
            R"("on" must be true or false)" },
        { "clock_unmanaged", R"({"id":10,"op":"clock","set":1})", 10,
            "The clock moves only when started with --manual-clock" },
        { "quit_huge", R"({"id":11,"op":"quit","code":1e308})", 11,
            R"("code" must be a whole number from 0 to 255)" },
        { "quit_negative", R"({"id":12,"op":"quit","code":-1})", 12,
            R"("code" must be a whole number from 0 to 255)" },
        { "quit_past_a_byte", R"({"id":13,"op":"quit","code":256})", 13,
            R"("code" must be a whole number from 0 to 255)" },
        { "quit_fraction", R"({"id":14,"op":"quit","code":1.5})", 14,
            R"("code" must be a whole number from 0 to 255)" },
        { "quit_text", R"({"id":15,"op":"quit","code":"1"})", 15,
            R"("code" must be a whole number from 0 to 255)" },
        { "past_the_bound", deep_invoke(257), nullptr,
            "Bad request: The value is nested more than 256 levels deep" },
        { "far_past_the_bound", deep_invoke(20000), nullptr,
            "Bad request: The value is nested more than 256 levels deep" },
        { "deep_id", R"({"op":"state","id":)" + nested(20000) + "}", nullptr,
            "Bad request: The value is nested more than 256 levels deep" },
        // Taken, and carried out: the argument is no title.
        { "at_the_bound", deep_invoke(256), 9, "A task needs a title" },
    };
    // One driver serves the whole table, so a line that broke the program would spoil the ones
    // after it.
    Driver driver;
    ASSERT_EQ(driver.next_of("ready")["type"], "ready");
    for (auto const& odd : lines) {
        SCOPED_TRACE(odd.name);
        driver.send_line(odd.line);
        // Looks by type and not with answer(id), as the expected id can be null.
        json answered = driver.next_of("answer");
        ASSERT_FALSE(answered.is_null());
        EXPECT_EQ(answered,
            (json { { "type", "answer" }, { "id", odd.id }, { "ok", false }, { "error", odd.error } }));
    }
    // Every line was answered, and the program still runs and exits with the code asked for.
    driver.send({ { "id", 20 }, { "op", "state" } });
    EXPECT_EQ(driver.answer(20)["ok"], true);
    driver.send({ { "op", "quit" }, { "code", 255 } });
    EXPECT_EQ(driver.next_of("exit"), (json { { "type", "exit" }, { "code", 255 } }));
    EXPECT_EQ(driver.exit_status(), 255);
}

} // namespace
