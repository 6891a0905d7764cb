/*
 * Checks that either a SNAP variable or an existing Flatpak marker file makes an install count as
 * packaged.
 */
#include "os/env_table.hpp"
#include "os/packaging.hpp"
#include "support/temp_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>

using namespace zelvo;
using zelvo::testing::env_table;
using zelvo::testing::TempFolder;

namespace {

TEST(PackagedInstall, IsAFlatpakOrASnap)
{
    TempFolder temp;
    auto marker = temp.path() / ".flatpak-info";
    auto plain = env_table({ { "HOME", "/home/ana" } });

    // The marker is only a path so far; it is created further down, with the same environment.
    EXPECT_FALSE(is_packaged_install(plain, marker));
    EXPECT_TRUE(is_packaged_install(env_table({ { "SNAP", "/snap/zelvo/12" } }), marker));

    std::ofstream(marker) << "[Application]\n";
    EXPECT_TRUE(is_packaged_install(plain, marker));
}

} // namespace
