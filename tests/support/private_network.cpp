/*
 * Moves the process into its own network and mount namespaces, then lays a hosts file and a test
 * CA certificate over the system's. The result of the first attempt, good or bad, is kept for
 * later calls.
 */
#include "support/private_network.hpp"

#include "os/unique_fd.hpp"
#include "support/temp_folder.hpp"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <linux/sched.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>

namespace zelvo::testing {

namespace {

// Reads errno, so it must be called straight after the call that failed.
std::unexpected<std::string> failed_step(std::string_view step)
{
    return std::unexpected(fmt::format("{}: {}", step, std::strerror(errno)));
}

std::expected<TestCertificates, std::string> enter(std::vector<NetworkHost> const& hosts)
{
    static TempFolder folder; // the mounts point into it for the rest of the process
    std::vector<std::string> more;
    std::string lines = "127.0.0.1 localhost\n";
    for (auto const& host : hosts) {
        // The first host becomes the certificate's main name, the others its additional ones.
        if (&host != &hosts.front())
            more.push_back(host.name);
        lines += fmt::format("{} {}\n", host.address, host.name);
    }
    TestCertificates certificates
        = make_test_certificates(folder.path(), hosts.empty() ? "localhost" : hosts.front().name, more);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is mounted.
    std::ofstream(folder / "hosts") << lines;
    // unshare moves only the calling thread and threads it starts later, so this belongs before
    // other threads exist.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return failed_step("unshare (the end-to-end tests run as root)");
    // Nothing mounted here may reach the machine's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed_step("private mounts");
    // A new network namespace starts with its loopback down; the other flags are read first so
    // that they are kept.
    UniqueFd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq loopback {};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(control.get(), SIOCGIFFLAGS, &loopback) != 0)
        return failed_step("loopback flags");
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    if (::ioctl(control.get(), SIOCSIFFLAGS, &loopback) != 0)
        return failed_step("loopback up");
    if (::mount((folder / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        return failed_step("hosts");
    if (::mount(
            certificates.authority.c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND, nullptr)
        != 0)
        return failed_step("CA bundle");
    return certificates;
}

} // namespace

std::expected<TestCertificates, std::string> const& private_network(std::vector<NetworkHost> const& hosts)
{
    // Later calls ignore their `hosts`, so the first must name every host the process needs.
    static auto const entered = enter(hosts);
    return entered;
}

} // namespace zelvo::testing
