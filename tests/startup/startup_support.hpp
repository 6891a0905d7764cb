#pragma once

// zelvo-headless as a child process in folders of its own, and small helpers
// to look into the database it leaves behind.

#include "os/child_process.hpp"
#include "store/sqlite.hpp"
#include "support/temp_folder.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelvo::testing {

// A home, data, config and runtime folder for one start, as the XDG rules
// name them.
struct StartupFolders {
    TempFolder root;

    std::filesystem::path home() const { return root / "home"; }
    std::filesystem::path data_home() const { return root / "data"; }
    std::filesystem::path config_home() const { return root / "config"; }
    std::filesystem::path data_folder() const { return data_home() / "com.zelvo.desktop"; }
    std::filesystem::path database() const { return data_folder() / "zelvo.db"; }
    std::filesystem::path older_database() const { return config_home() / "zelvo" / "zelvo.db"; }

    // A session bus for the child (its address); none: the key store fails at once.
    std::string bus_address;

    // The child's whole environment.
    std::vector<std::pair<std::string, std::string>> environment() const;
};

class HeadlessChild {
public:
    // `program` in place of the build's zelvo-headless, such as a copy in an install tree.
    explicit HeadlessChild(StartupFolders const& folders, std::vector<std::string> args = {},
        std::filesystem::path program = {});
    ~HeadlessChild();
    HeadlessChild(HeadlessChild const&) = delete;
    HeadlessChild& operator=(HeadlessChild const&) = delete;

    pid_t pid() const { return m_child.pid(); }

    // Sends one request with a new id and waits for its answer (null when none came).
    nlohmann::json request(nlohmann::json request);
    // Sends one request without waiting.
    void send(nlohmann::json const& request);
    void close_input();

    // The first line of standard output (from the start) that matches; none when
    // none came before the output ended or the limit passed.
    std::optional<nlohmann::json> wait_output(std::function<bool(nlohmann::json const&)> const& match,
        std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::optional<std::string> wait_error(std::function<bool(std::string const&)> const& match,
        std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Waits for the start to have ended one way or the other: "ready" or the end of the output.
    bool wait_ready();
    // Ready, and the data line written.
    bool wait_started();
    // The data line that ends every start.
    std::optional<std::string> wait_data_line();

    // Waits for the child's end (and the end of its output); its exit code, or
    // -1 when a signal ended it or it did not end in time.
    int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(60));
    std::vector<std::string> error_lines() const;
    std::vector<nlohmann::json> output() const;

private:
    void read_lines(int fd, bool is_output);

    Child m_child;
    UniqueFd m_input;
    int m_next_id { 1000 };
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<nlohmann::json> m_output;
    std::vector<std::string> m_errors;
    int m_open_streams { 2 };
    std::thread m_output_reader;
    std::thread m_error_reader;
};

// The stored pieces of a database, read with a connection of the test's own.
Database connect(std::filesystem::path const& database);
void exec(Database& database, std::string const& sql);
std::optional<std::string> text_of(Database& database, std::string const& sql);
int64_t count_of(Database& database, std::string const& sql);
// Waits, moving the program's clock 100 ms a third of a second apart (a third as fast as real
// time, so that a fetch gets its 30 seconds and more also in a sanitizer's tree on a loaded
// machine), until the query counts at least one row; false once `limit` has passed.
bool wait_for_count(HeadlessChild& child, std::filesystem::path const& database, std::string const& sql,
    std::chrono::seconds limit);
// Each row's columns as text joined by "|".
std::vector<std::string> rows_of(Database& database, std::string const& sql);
std::string file_bytes(std::filesystem::path const& file);
void write_file(std::filesystem::path const& file, std::string const& bytes);

} // namespace zelvo::testing
