/*
 * Runs the headless program as a child process with an environment of its own and exchanges JSON
 * lines with it. Requests go out on the child's input, while one reader thread per output stream
 * splits the bytes into lines and stores them under a shared mutex. The waiting methods scan those
 * lines and sleep on one condition variable until a line arrives, both streams end or a deadline
 * passes. The free functions look into the SQLite database over separate connections.
 */
#include "startup/startup_support.hpp"

#include "support/sanitizer_options.hpp"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zelvo::testing {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::pair<std::string, std::string>> StartupFolders::environment() const
{
    // A D-Bus library looks for a session bus by itself when DBUS_SESSION_BUS_ADDRESS is unset, so
    // an empty bus_address still yields a value, a path under the temporary root.
    std::vector<std::pair<std::string, std::string>> variables {
        { "PATH", "/usr/bin:/bin" },
        { "HOME", home().string() },
        { "XDG_DATA_HOME", data_home().string() },
        { "XDG_CONFIG_HOME", config_home().string() },
        { "XDG_RUNTIME_DIR", root.path().string() },
        { "DBUS_SESSION_BUS_ADDRESS",
            bus_address.empty() ? "unix:path=" + (root / "no-bus").string() : bus_address },
        { "LC_ALL", "C.UTF-8" },
    };
    for (auto& option : testing::sanitizer_options())
        variables.push_back(std::move(option));
    return variables;
}

HeadlessChild::HeadlessChild(StartupFolders const& folders, std::vector<std::string> args, fs::path program)
{
    ChildSpec spec;
    spec.program = program.empty() ? fs::path(ZELVO_BIN_DIR) / "zelvo-headless" : std::move(program);
    spec.args = std::move(args);
    spec.environment = folders.environment();
    spec.working_folder = folders.root.path();
    spec.input = std::string();
    spec.capture_stdout = true;
    spec.capture_stderr = true;
    auto spawned = spawn_child(spec);
    if (!spawned)
        throw std::runtime_error(spawned.error());
    m_child = std::move(spawned->child);
    m_input = std::move(spawned->input);
    m_output_reader = std::thread([this, fd = std::move(spawned->output)] { read_lines(fd.get(), true); });
    m_error_reader = std::thread([this, fd = std::move(spawned->errors)] { read_lines(fd.get(), false); });
}

// A child still running right after its input closes is killed, so a test that wants a clean end
// calls close_input and wait_exit first. The joins can't be left out: destroying a joinable
// std::thread terminates the program.
HeadlessChild::~HeadlessChild()
{
    m_input = UniqueFd();
    if (!m_child.try_wait())
        m_child.kill();
    m_child.wait();
    m_output_reader.join();
    m_error_reader.join();
}

// Runs on a reader thread until its stream ends or fails. A partial line stays in the buffer
// between reads: "ab", then "c", a newline and "d" stores "abc" and keeps "d".
void HeadlessChild::read_lines(int fd, bool is_output)
{
    std::string buffer;
    char chunk[4096];
    for (;;) {
        // Waits without a limit for data or hang-up, so that a non-blocking descriptor doesn't
        // make the EAGAIN retry below spin.
        pollfd ready { fd, POLLIN, 0 };
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
            break;
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got <= 0)
            break;
        buffer.append(chunk, static_cast<std::size_t>(got));
        for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            std::lock_guard lock(m_mutex);
            // An exception escaping this thread would end the test program, so parsing must not
            // throw. A malformed line becomes a discarded value, which wait_output passes over but
            // output() still returns.
            if (is_output)
                m_output.push_back(json::parse(line, nullptr, false));
            else
                m_errors.push_back(std::move(line));
            m_changed.notify_all();
        }
    }
    std::lock_guard lock(m_mutex);
    if (!buffer.empty() && !is_output)
        m_errors.push_back(buffer);
    --m_open_streams;
    m_changed.notify_all();
}

// Loops because a write may take just part of the line. A full pipe is polled and tried again; a
// closed input or another error ends the call without a report, which request() sees as a missing
// answer.
void HeadlessChild::send(json const& request)
{
    std::string line = request.dump() + "\n";
    std::size_t written = 0;
    while (written < line.size() && m_input) {
        ssize_t done = ::write(m_input.get(), line.data() + written, line.size() - written);
        if (done < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd ready { m_input.get(), POLLOUT, 0 };
            ::poll(&ready, 1, 1000);
            continue;
        }
        if (done <= 0)
            return;
        written += static_cast<std::size_t>(done);
    }
}

void HeadlessChild::close_input()
{
    m_input = UniqueFd();
}

// Overwrites any id the caller set, counting up from 1000. An answer that arrives early isn't
// missed, since wait_output scans from the first stored line.
json HeadlessChild::request(json request)
{
    int id = m_next_id++;
    request["id"] = id;
    send(request);
    auto answer = wait_output([id](json const& line) {
        return line.value("type", "") == "answer" && line.value("id", json()) == id;
    });
    return answer ? *answer : json();
}

// match runs with the mutex held, so it must not call methods that lock it, such as output(). It
// is given JSON objects only, because value() throws on other types. seen keeps the scan's place,
// so each line is tested once.
std::optional<json> HeadlessChild::wait_output(
    std::function<bool(json const&)> const& match, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    std::size_t seen = 0;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (; seen < m_output.size(); ++seen)
            if (m_output[seen].is_object() && match(m_output[seen]))
                return m_output[seen];
        if (m_open_streams == 0 || m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    // A line may have been stored between the last scan and the timeout, so the rest is checked
    // once more.
    for (; seen < m_output.size(); ++seen)
        if (m_output[seen].is_object() && match(m_output[seen]))
            return m_output[seen];
    return std::nullopt;
}

std::optional<std::string> HeadlessChild::wait_error(
    std::function<bool(std::string const&)> const& match, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    std::size_t seen = 0;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (; seen < m_errors.size(); ++seen)
            if (match(m_errors[seen]))
                return m_errors[seen];
        if (m_open_streams == 0 || m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    for (; seen < m_errors.size(); ++seen)
        if (match(m_errors[seen]))
            return m_errors[seen];
    return std::nullopt;
}

bool HeadlessChild::wait_ready()
{
    return wait_output([](json const& line) { return line.value("type", "") == "ready"; }).has_value();
}

bool HeadlessChild::wait_started()
{
    // The start-up job writes the data line once it has let go of the shared
    // state, so an exit after it finds the state free and saves.
    return wait_ready() && wait_data_line();
}

std::optional<std::string> HeadlessChild::wait_data_line()
{
    return wait_error([](std::string const& line) { return line.starts_with("Zelvo: data in "); });
}

int HeadlessChild::wait_exit(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<ChildExit> exit;
    while (!(exit = m_child.try_wait()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!exit)
        return -1;
    // Spends what is left of the same deadline on the readers, so that error_lines() and output()
    // are complete afterwards unless it runs out. The exit code is returned either way.
    std::unique_lock lock(m_mutex);
    m_changed.wait_until(lock, deadline, [this] { return m_open_streams == 0; });
    return exit->code.value_or(-1);
}

std::vector<std::string> HeadlessChild::error_lines() const
{
    std::lock_guard lock(m_mutex);
    return m_errors;
}

std::vector<json> HeadlessChild::output() const
{
    std::lock_guard lock(m_mutex);
    return m_output;
}

Database connect(fs::path const& database)
{
    auto opened = Database::open(database.string(), OpenMode::ReadWriteCreate);
    if (!opened)
        throw std::runtime_error(opened.error().message);
    // Lets a statement wait up to five seconds for a lock the child holds instead of failing at
    // once as busy.
    if (auto set = opened->set_busy_timeout(5000); !set)
        throw std::runtime_error(set.error().message);
    return std::move(*opened);
}

void exec(Database& database, std::string const& sql)
{
    auto done = database.exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
}

std::optional<std::string> text_of(Database& database, std::string const& sql)
{
    auto statement = database.prepare(sql);
    if (!statement)
        return std::nullopt;
    auto row = statement->step();
    if (!row || !*row || statement->column_type(0) != ColumnType::Text)
        return std::nullopt;
    return std::string(statement->column_text(0));
}

// Returns -1 for a failing query, no row or a first column that isn't an integer, which keeps
// failure apart from a count of 0. wait_for_count takes both as a reason to try again.
int64_t count_of(Database& database, std::string const& sql)
{
    auto statement = database.prepare(sql);
    if (!statement)
        return -1;
    auto row = statement->step();
    if (!row || !*row || statement->column_type(0) != ColumnType::Integer)
        return -1;
    return statement->column_int64(0);
}

bool wait_for_count(
    HeadlessChild& child, fs::path const& database, std::string const& sql, std::chrono::seconds limit)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        {
            // Closed at the end of this block, before the request and the sleep. Each request may
            // itself wait 30 seconds for its answer, so the whole call can outlast the limit.
            Database connection = connect(database);
            if (count_of(connection, sql) > 0)
                return true;
        }
        (void)child.request({ { "op", "clock" }, { "advance", 100 } });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return false;
}

std::vector<std::string> rows_of(Database& database, std::string const& sql)
{
    std::vector<std::string> rows;
    auto statement = database.prepare(sql);
    EXPECT_TRUE(statement);
    while (statement) {
        auto row = statement->step();
        if (!row || !*row)
            break;
        std::string line;
        for (int column = 0; column < statement->column_count(); ++column)
            line += (column ? "|" : "") + std::string(statement->column_text(column));
        rows.push_back(std::move(line));
    }
    return rows;
}

// A missing file reads as empty, so the result can't tell it from an empty one.
std::string file_bytes(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void write_file(fs::path const& file, std::string const& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

} // namespace zelvo::testing
