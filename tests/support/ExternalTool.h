// SPDX-License-Identifier: MIT
// Real tools run by a test to make its fixtures (openssl, mksquashfs, gcab,
// bsdtar, zip): a fixture made by the program that makes such files in the
// world, rather than by a copy of its format written here.
//
//   if (!hasTool("mksquashfs")) GTEST_SKIP() << "mksquashfs is not installed";
//   ASSERT_EQ(runTool({"mksquashfs", "tree", "image.sqfs"}, folder), 0);
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::testing {

// Whether a program named `name` is on PATH.
[[nodiscard]] bool hasTool(std::string_view name);

// Runs `argv` (argv[0] looked up on PATH) in the folder `folder`, with no
// input and its output dropped, and waits for it; its exit status, or -1
// when it could not be started or did not exit normally.
[[nodiscard]] int runTool(const std::vector<std::string>& argv, const std::filesystem::path& folder);

}  // namespace vellum::testing
