/*
 * Checks where the instance socket lives and how repeated claims on one path behave. The claim
 * test plays three starts in one process: the first claim listens, the second connects to it and
 * leaves its arguments as one JSON line, and the third becomes the listener once the first socket
 * is closed. The listener has to stay open until the second claim's message has been read.
 */
#include "os/env_table.hpp"
#include "shell/gtk/single_instance.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>

namespace zelvo::shell::gtk {
namespace {

TEST(InstanceSocketPath, RuntimeFolderWhenAbsoluteElseAPrivateFolder)
{
    EXPECT_EQ(instance_socket_path(
                  "com.zelvo.desktop", testing::env_table({ { "XDG_RUNTIME_DIR", "/run/user/7" } })),
        std::filesystem::path("/run/user/7/com.zelvo.desktop.instance"));
    auto fallback = instance_socket_path(
        "com.zelvo.test-fallback", testing::env_table({ { "XDG_RUNTIME_DIR", "run" } }));
    ASSERT_TRUE(fallback) << fallback.error();
    // The struct keyword is needed because stat is also the name of a function.
    struct stat info { };
    ASSERT_EQ(::stat(fallback->parent_path().c_str(), &info), 0);
    // The mask drops the file type bits, so only the permissions are compared.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::filesystem::remove_all(fallback->parent_path());
}

TEST(ClaimInstance, FirstListensSecondHandsOverAndAnEndedInstanceIsReplaced)
{
    testing::TempFolder folder;
    auto path = folder.path() / "app.instance";
    auto first = claim_instance(path, { "zelvo" }, "/");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(std::holds_alternative<InstanceListener>(*first));
    auto& listener = std::get<InstanceListener>(*first);

    auto second = claim_instance(path, { "zelvo", "--x" }, "/work dir");
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    // The second claim returned before this accept, so its connection waited in the listening
    // queue.
    UniqueFd peer(::accept(listener.socket.get(), nullptr, nullptr));
    ASSERT_TRUE(peer);
    std::string line;
    char c = 0;
    while (::read(peer.get(), &c, 1) == 1 && c != '\n')
        line += c;
    EXPECT_EQ(nlohmann::json::parse(line),
        (nlohmann::json { { "args", { "zelvo", "--x" } }, { "cwd", "/work dir" } }));

    // The first instance ends without removing its socket: the next start takes over.
    listener.socket.reset();
    auto third = claim_instance(path, { "zelvo" }, "/");
    ASSERT_TRUE(third) << third.error();
    EXPECT_TRUE(std::holds_alternative<InstanceListener>(*third));
}

TEST(ClaimInstance, PathTooLongForASocketIsAnError)
{
    // With "/tmp/" the path has 125 characters, more than the 108 bytes of a Linux socket address.
    auto claim = claim_instance(std::filesystem::path("/tmp") / std::string(120, 'x'), {}, "/");
    ASSERT_FALSE(claim);
    EXPECT_EQ(claim.error(), "The instance socket path is too long");
}

} // namespace
} // namespace zelvo::shell::gtk
