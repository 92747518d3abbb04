#include "scanning/detail/SkipList.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vellum::detail {
namespace {

TEST(SkipList, PassesOverOnlyTheExactSystemFolders) {
  struct Case {
    std::string_view path;
    std::string_view root;
    bool skipped;
  };
  const Case cases[] = {
      {"/proc", "/", true},       {"/sys", "/", true},         {"/dev", "/", true},
      {"/run", "/", true},        {"/media", "/", true},       {"/mnt", "/", true},
      {"/net", "/", true},
      {"/home", "/", false},      // every user's files live there
      {"/proc/1", "/", false},    // below a skipped folder is not the folder
      {"/proc/", "/", false},     // written differently
      {"//proc", "//", false},
      {"/srv/x/proc", "/srv", false},
      {"/Users/x/home", "/", false},
      {"/mnt", "/mnt", false},    // chosen as the root, it is walked
      {"/media", "/media", false},
      {"/mnt", "/mnt/", true},    // a different root text does not protect it
  };
  for (const Case& test : cases) {
    EXPECT_EQ(isSkipped(test.path, test.root), test.skipped) << test.path << " under " << test.root;
  }
}

}  // namespace
}  // namespace vellum::detail
