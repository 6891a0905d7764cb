/*
 * Finds the Claude Code executable, remembers its path in the runner and runs it as a child with
 * an environment built from a short list of names. run_claude ties the parts together: it looks up
 * or searches for the path under the runner's mutex, lets go of it, runs the child and sorts the
 * outcome into output or a failure. A run that returns no result clears the remembered path, so
 * the next call searches again.
 */
#include "reader/claude_runner.hpp"

#include "os/environment.hpp"
#include "os/run_child.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

#include <charconv>
#include <mutex>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace zelvo {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view extension_prefix = "anthropic.claude-code-";

bool is_file(fs::path const& path)
{
    std::error_code error;
    // The error_code form answers false for a path that is missing or cannot be read, where the
    // other form could throw.
    return fs::is_regular_file(path, error);
}

uint64_t number_or_zero(std::string_view digits)
{
    uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

// The newest VS Code extension that carries its own copy of the tool; the
// first listed wins among equal versions.
std::optional<fs::path> newest_extension_tool(fs::path const& extensions)
{
    std::optional<fs::path> best;
    ClaudeVersion best_version;
    std::error_code error;
    fs::directory_iterator entries(extensions, error);
    if (error)
        return std::nullopt;
    // A listing that breaks off midway still answers with the best copy found so far.
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        auto const name = valid_utf8(it->path().filename().string());
        if (!name.starts_with(extension_prefix) || name.size() == extension_prefix.size()
            || name[extension_prefix.size()] < '0' || name[extension_prefix.size()] > '9')
            continue;
        auto version = parse_claude_version(name);
        if (!version)
            continue;
        auto candidate = it->path() / "resources" / "native-binary" / "claude";
        // Checked before the versions are compared, so a newer folder without the executable
        // cannot displace an older one that has it.
        if (!is_file(candidate))
            continue;
        // Numbers are compared, not text: 2.10.0 beats 2.9.5.
        if (!best || *version > best_version) {
            best = candidate;
            best_version = *version;
        }
    }
    return best;
}

ClaudeFailure failure(std::string_view message, bool not_installed = false)
{
    ClaudeFailure made;
    made.message = message;
    made.not_installed = not_installed;
    return made;
}

} // namespace

std::optional<ClaudeVersion> parse_claude_version(std::string_view name)
{
    static Regex const dotted(R"((\d+)\.(\d+)\.(\d+))");
    auto match = dotted.find(name);
    if (!match || !*match)
        return std::nullopt;
    auto const& found = **match;
    return ClaudeVersion { number_or_zero(found.group(1)), number_or_zero(found.group(2)),
        number_or_zero(found.group(3)) };
}

std::optional<fs::path> find_claude(fs::path const& home, std::vector<fs::path> const& system_tools)
{
    // An empty home would make these paths relative to the working folder, so it is skipped here
    // and below.
    if (!home.empty() && is_file(home / ".local" / "bin" / "claude"))
        return home / ".local" / "bin" / "claude";
    for (auto const& tool : system_tools)
        if (is_file(tool))
            return tool;
    if (!home.empty())
        return newest_extension_tool(home / ".vscode" / "extensions");
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> claude_environment()
{
    static constexpr std::string_view kept[] = { "HOME", "USER", "LOGNAME", "LANG", "TMPDIR",
        "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR" };
    std::vector<std::pair<std::string, std::string>> environment;
    for (auto name : kept)
        if (auto value = process_env(name))
            environment.emplace_back(std::string(name), *value);
    // The LC_ names are not a fixed list, so the whole environment is walked up to its closing
    // null pointer.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view const pair(*entry);
        auto const equals = pair.find('=');
        if (equals != std::string_view::npos && pair.starts_with("LC_"))
            environment.emplace_back(
                std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
    }
    environment.emplace_back("PATH", "/usr/bin:/bin");
    environment.emplace_back("DISABLE_AUTOUPDATER", "1");
    return environment;
}

std::expected<std::string, ClaudeFailure> run_claude(ClaudeRunner& runner,
    std::vector<std::string> const& args, std::string const& input, std::chrono::milliseconds timeout)
{
    fs::path tool;
    {
        // Searching under the lock keeps two callers from searching at once. A search that finds
        // nothing stores nothing, so a later install is noticed by the next call.
        std::lock_guard lock(runner.mutex);
        if (!runner.tool) {
            auto home = process_env("HOME");
            // A HOME that is not absolute is passed on as empty, which leaves only the system
            // places.
            runner.tool = find_claude(
                home && fs::path(*home).is_absolute() ? fs::path(*home) : fs::path(), runner.system_tools);
        }
        if (!runner.tool)
            return std::unexpected(failure(claude_not_installed_text, true));
        tool = *runner.tool;
    }

    ChildSpec spec;
    spec.program = tool;
    spec.args = args;
    spec.environment = claude_environment();
    spec.working_folder = runner.folder;
    spec.input = input;
    auto run = run_child(spec, timeout);
    if (!run) {
        std::lock_guard lock(runner.mutex);
        // Another thread may have stored a different path since; only the one that failed is
        // forgotten.
        if (runner.tool == tool)
            runner.tool.reset();
        return std::unexpected(failure(claude_failed_to_run_text));
    }
    if (run->timed_out) {
        auto late = failure(claude_too_long_text);
        late.unreachable = true;
        return std::unexpected(std::move(late));
    }
    // read_claude_answer reports the empty text as unreadable, and the sign-in check takes it as
    // not signed in.
    if (!is_valid_utf8(run->out))
        return std::string();
    return std::move(run->out);
}

} // namespace zelvo
