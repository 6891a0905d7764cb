/*
 * Starts child programs with posix_spawn and owns them until they are reaped. spawn_child collects
 * the file actions, attributes, arguments and environment, spawns, and hands back a Child with the
 * near ends of its pipes. The Child's process id doubles as its group id, which is what lets kill
 * reach helpers. The exit status can be collected from the system only once, so Child keeps it and
 * answers later calls from there.
 */
#include "os/child_process.hpp"

#include "os/environment.hpp"
#include "os/lock_rules.hpp"
#include "os/system_text.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fmt/core.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>

extern char** environ;

namespace zelvo {

namespace {

ChildExit exit_from_status(int status)
{
    ChildExit exit;
    if (WIFEXITED(status))
        exit.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exit.signal = WTERMSIG(status);
    return exit;
}

// Owns one of posix_spawn's C objects for the length of a spawn.
template<typename T, int (*Init)(T*), int (*Destroy)(T*)> class SpawnObject {
public:
    SpawnObject() { m_ok = Init(&m_object) == 0; }
    ~SpawnObject()
    {
        // An object whose init failed must not be destroyed.
        if (m_ok)
            Destroy(&m_object);
    }
    SpawnObject(SpawnObject const&) = delete;
    SpawnObject& operator=(SpawnObject const&) = delete;
    bool ok() const { return m_ok; }
    T* get() { return &m_object; }

private:
    T m_object {};
    bool m_ok = false;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
    posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<Pipe, int> make_pipe()
{
    int fds[2];
    // Close-on-exec is set in the same call that makes the pipe, so a spawn on another thread
    // cannot slip in between and inherit it.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(errno);
    return Pipe { UniqueFd(fds[0]), UniqueFd(fds[1]) };
}

void make_non_blocking(UniqueFd const& fd)
{
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

} // namespace

// The source is left with -1, so its destructor neither kills nor reaps the child that moved.
Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_exit(std::exchange(other.m_exit, std::nullopt))
{
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        release();
        m_pid = std::exchange(other.m_pid, -1);
        m_exit = std::exchange(other.m_exit, std::nullopt);
    }
    return *this;
}

Child::~Child()
{
    release();
}

void Child::release()
{
    // A stored exit means the child was already reaped. Otherwise the kill comes first, or the
    // wait could last as long as the child cares to run.
    if (m_pid > 0 && !m_exit) {
        kill();
        wait();
    }
    m_pid = -1;
    m_exit.reset();
}

void Child::kill()
{
    // A negative id addresses a whole group; the spawn made the child leader of a group with its
    // own id. Without the check, an empty Child's -1 would turn into process 1.
    if (m_pid > 0)
        ::kill(-m_pid, SIGKILL);
}

std::optional<ChildExit> Child::try_wait()
{
    // Once reaped, the id may belong to another process, so waitpid is not asked again.
    if (m_exit || m_pid <= 0)
        return m_exit;
    int status = 0;
    pid_t answer;
    do {
        answer = ::waitpid(m_pid, &status, WNOHANG);
    } while (answer < 0 && errno == EINTR);
    if (answer == 0)
        return std::nullopt;
    // An error here (ECHILD) means the child is gone and its status lost.
    m_exit = answer == m_pid ? exit_from_status(status) : ChildExit {};
    return m_exit;
}

ChildExit Child::wait()
{
    // An empty Child gives an exit with neither code nor signal instead of waiting.
    if (m_exit || m_pid <= 0)
        return m_exit.value_or(ChildExit {});
    int status = 0;
    pid_t answer;
    do {
        answer = ::waitpid(m_pid, &status, 0);
    } while (answer < 0 && errno == EINTR);
    m_exit = answer == m_pid ? exit_from_status(status) : ChildExit {};
    return *m_exit;
}

void ignore_sigpipe()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action { };
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGPIPE, &action, nullptr);
    });
}

std::expected<SpawnedChild, std::string> spawn_child(ChildSpec const& spec)
{
    check_may_wait("a child started");
    ignore_sigpipe();
    std::string const program = spec.program.string();
    auto failure = [&](int error) {
        return std::unexpected(fmt::format("cannot run {}: {}", program, system_text(error)));
    };
    if (!spec.program.is_absolute())
        return std::unexpected(fmt::format("cannot run {}: not an absolute path", program));

    FileActions actions;
    SpawnAttributes attributes;
    // The init functions' own error numbers are not kept, so ENOMEM stands for either failure.
    if (!actions.ok() || !attributes.ok())
        return failure(ENOMEM);

    SpawnedChild spawned;
    // The child's ends; closed here once the child has its copies.
    UniqueFd child_ends[3];
    auto* fa = actions.get();
    // One standard stream: a pipe with Zelvo's end in `ours`, or the null device.
    auto connect = [&](bool piped, int stream, UniqueFd& ours) -> int {
        if (!piped) {
            int flags = stream == STDIN_FILENO ? O_RDONLY : O_WRONLY;
            return ::posix_spawn_file_actions_addopen(fa, stream, "/dev/null", flags, 0);
        }
        auto pipe = make_pipe();
        if (!pipe)
            return pipe.error();
        // Standard input runs the other way: the child reads and Zelvo writes. For the two outputs
        // the child writes.
        bool child_reads = stream == STDIN_FILENO;
        ours = std::move(child_reads ? pipe->write : pipe->read);
        // The dup2 action records just the descriptor's number, so this end must stay open until
        // posix_spawn has run.
        child_ends[stream] = std::move(child_reads ? pipe->read : pipe->write);
        return ::posix_spawn_file_actions_adddup2(fa, child_ends[stream].get(), stream);
    };
    if (int error = connect(spec.input.has_value(), STDIN_FILENO, spawned.input))
        return failure(error);
    if (int error = connect(spec.capture_stdout, STDOUT_FILENO, spawned.output))
        return failure(error);
    if (int error = connect(spec.capture_stderr, STDERR_FILENO, spawned.errors))
        return failure(error);
    // Descriptors that some library opened without close-on-exec must not leak either.
    ::posix_spawn_file_actions_addclosefrom_np(fa, STDERR_FILENO + 1);
    if (spec.working_folder)
        ::posix_spawn_file_actions_addchdir_np(fa, spec.working_folder->c_str());

    // Children get default handling of every signal: an ignored SIGPIPE would be inherited,
    // and the exit-signal component may have signals blocked.
    auto* attr = attributes.get();
    sigset_t defaults, mask;
    sigfillset(&defaults);
    sigemptyset(&mask);
    ::posix_spawnattr_setsigdefault(attr, &defaults);
    ::posix_spawnattr_setsigmask(attr, &mask);
    ::posix_spawnattr_setpgroup(attr, 0);
    ::posix_spawnattr_setflags(
        attr, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));

    std::vector<std::string> argument_texts;
    argument_texts.reserve(spec.args.size() + 1);
    argument_texts.push_back(program);
    argument_texts.insert(argument_texts.end(), spec.args.begin(), spec.args.end());
    // Pointers are taken only after argument_texts is complete: a growing vector moves its
    // strings, and short ones hold their characters inside themselves.
    std::vector<char*> argv;
    for (auto& text : argument_texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment_texts;
    std::vector<char*> envp;
    char** env = environ;
    // A given but empty list yields just the closing null, a child with no variables at all,
    // unlike none, which passes environ.
    if (spec.environment) {
        for (auto const& [name, value] : *spec.environment)
            environment_texts.push_back(name + "=" + value);
        for (auto& text : environment_texts)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    pid_t pid = -1;
    // posix_spawn returns the error number; errno is not the place to look.
    int error = ::posix_spawn(&pid, program.c_str(), fa, attr, argv.data(), env);
    if (error != 0)
        return failure(error);
    // Ownership starts here, so from now on every way out kills and reaps the child.
    spawned.child = Child(pid);
    // Only Zelvo's ends change. The two ends of a pipe have separate status flags, so the child
    // still gets ordinary blocking streams.
    for (auto* end : { &spawned.input, &spawned.output, &spawned.errors })
        if (*end)
            make_non_blocking(*end);
    return spawned;
}

std::optional<std::filesystem::path> find_program(std::string_view name)
{
    if (name.empty() || name.find('/') != std::string_view::npos)
        return std::nullopt;
    auto path = process_env("PATH");
    if (!path)
        return std::nullopt;
    std::string_view rest(*path);
    while (true) {
        auto colon = rest.find(':');
        // Without a further colon this takes the whole rest. With "/usr/bin::bin" only "/usr/bin"
        // is searched; the empty entry and "bin" are not absolute.
        std::filesystem::path folder(rest.substr(0, colon));
        if (folder.is_absolute()) {
            auto candidate = folder / name;
            struct stat info { };
            // Folders usually have the execute permission too, so the regular-file test is what
            // keeps them out.
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

} // namespace zelvo
