#pragma once

// The end-to-end tests' network: this test process, from its first call on,
// lives in a network and mount namespace of its own (each test runs in a
// process of its own under CTest, so each has its own port 443), with the
// loopback up, /etc/hosts sending the given host names to loopback addresses
// and the system's CA bundle replaced by a test authority whose one server
// certificate names every host. Needs root, which the tests run as.

#include "support/https_server.hpp"

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::testing {

struct NetworkHost {
    std::string name;
    std::string address; // on the loopback, such as "127.0.0.1"
};

// Entered once per process; later calls answer the first call's result.
std::expected<TestCertificates, std::string> const& private_network(std::vector<NetworkHost> const& hosts);

} // namespace zelvo::testing
