/*
 * Restarts the test program through unshare during static initialisation, then prepares the new
 * namespaces on demand. An environment variable survives the restart and tells the second run, and
 * private_network_problem, that the restart took place. serve_host_name does the mounting on its
 * first call, so callers must first see an empty answer from private_network_problem, or the
 * mounts would be tried outside the private namespaces.
 */
#include "updater_host/private_network_support.hpp"

#include "os/unique_fd.hpp"
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <net/if.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace zelvo::testing {

namespace {

constexpr char const* marker = "ZELVO_TEST_PRIVATE_NETWORK";

// Before main and before any thread: the program starts again inside new
// namespaces, with the same arguments.
[[maybe_unused]] bool const entered = [] {
    // The marker stops an endless chain of restarts, as the restarted program runs this
    // initialiser too.
    if (std::getenv(marker) || ::geteuid() != 0)
        return false;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string line { std::istreambuf_iterator<char>(in), {} };
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return false;
    std::vector<std::string> args { "unshare", "--net", "--mount", "--propagation", "private", "--",
        self.string() };
    bool first = true;
    // The arguments are separated by null bytes: from "prog\0--x\0" only "--x" is kept, since the
    // resolved path in args already takes the place of "prog".
    for (std::size_t start = 0; start < line.size();) {
        auto end = line.find('\0', start);
        if (end == std::string::npos)
            end = line.size();
        if (!first)
            args.push_back(line.substr(start, end - start));
        first = false;
        start = end + 1;
    }
    // These pointers refer into the strings of args, so args must not change from here until
    // execv.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::setenv(marker, "1", 1);
    ::execv("/usr/bin/unshare", argv.data());
    ::unsetenv(marker);
    // Reached only when execv failed; with the marker gone, private_network_problem reports it.
    return false;
}();

void must(bool done, std::string const& what)
{
    if (!done)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

TestCertificates mount_host_name(std::filesystem::path const& folder, std::string const& host)
{
    auto certificates = make_test_certificates(folder, host);
    UniqueFd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq loopback {};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    must(::ioctl(control.get(), SIOCGIFFLAGS, &loopback) == 0, "the loopback's flags");
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    must(::ioctl(control.get(), SIOCSIFFLAGS, &loopback) == 0, "the loopback up");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is mounted.
    std::ofstream(folder / "hosts") << "127.0.0.1 localhost\n127.0.0.1 " << host << "\n";
    must(::mount((folder / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0, "/etc/hosts");
    must(::mount(
             certificates.authority.c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND, nullptr)
            == 0,
        "the CA bundle");
    return certificates;
}

} // namespace

std::string private_network_problem()
{
    if (::geteuid() != 0)
        return "the updater's end-to-end tests need root for a private network namespace";
    if (!std::getenv(marker))
        return "unshare could not start this program in a private network namespace";
    return {};
}

TestCertificates const& serve_host_name(std::string const& host)
{
    // Kept for the whole run: the mounts below refer to its files.
    static TempFolder const folder;
    // Only the first call's host counts. If mounting throws, the static stays unset and the next
    // call tries again.
    static TestCertificates const certificates = [&] { return mount_host_name(folder.path(), host); }();
    return certificates;
}

} // namespace zelvo::testing
