#pragma once

// The end-to-end tests of the updater reach the update host by its real name
// over https. This test program runs in a network and mount namespace of its
// own (it starts itself again through `unshare`, as root): the loopback is up,
// /etc/hosts maps the host's name to 127.0.0.1 and the system's CA bundle is
// the test authority's, so the program under test needs no switch of its own.

#include "support/https_server.hpp"

#include <filesystem>
#include <string>

namespace zelvo::testing {

// Whether this process runs in the private namespaces; empty when it does,
// else why not.
std::string private_network_problem();

// Makes `host` reachable on 127.0.0.1 with a certificate the system trusts,
// once per process; later calls answer the same certificates.
TestCertificates const& serve_host_name(std::string const& host);

} // namespace zelvo::testing
