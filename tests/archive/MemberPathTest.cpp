// SPDX-License-Identifier: MIT
// The one rule that splits a hit's path into the file on disk and the
// steps into its members: exact where the hit recorded its steps, by the
// file system where it did not.
#include "archive/MemberPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::TempTree;

TEST(MemberPath, RecordedStepsAreTakenAtTheirWordWhateverTheNamesHold) {
  // Names that hold "!/" themselves: only the recorded steps can tell where
  // the file ends.
  const std::vector<Member> steps{{"odd!/inner.zip", 4}, {"a!/b.der", 0}};
  const Hit hit{"/srv/x!/y.tar!/odd!/inner.zip!/a!/b.der", {}, steps};
  const MemberPath where = memberPathOf(hit);
  EXPECT_EQ(where.file, "/srv/x!/y.tar");
  EXPECT_EQ(where.members, steps);
}

TEST(MemberPath, StepsThatDoNotEndThePathFallBackToTheFileSystem) {
  TempTree tree;
  tree.file("a.zip", std::string_view("zip"));
  const Hit hit{tree.root().string() + "/a.zip!/b.der", {}, {{"other.der", 2}}};
  const MemberPath where = memberPathOf(hit);
  EXPECT_EQ(where.file, tree.root().string() + "/a.zip");
  ASSERT_EQ(where.members.size(), 1U);
  EXPECT_EQ(where.members[0], (Member{"b.der", kAnyIndex}));
}

TEST(MemberPath, PathsWithoutRecordedStepsAreSplitByTheFileSystem) {
  TempTree tree;
  tree.file("x.pem.gz", std::string_view("gz"));
  tree.file("a.tar.gz", std::string_view("tgz"));
  tree.file("odd!/plain.pem", std::string_view("pem"));  // "!/" in a real path
  tree.file("dir!/inner.zip", std::string_view("zip"));  // a folder whose name ends in "!"
  // An archive with a folder of its name and "!" beside it, made so that a
  // member's text climbing out of it names a file outside.
  tree.file("x.tar", std::string_view("tar"));
  tree.dir("x.tar!");
  tree.file("y", std::string_view("outside"));
  const std::string root = tree.root().string();
  struct Case {
    std::string path;
    std::string file;
    std::vector<std::string> members;
  };
  const std::vector<Case> cases{
      {root + "/plain.pem", root + "/plain.pem", {}},
      {root + "/x.pem.gz!/x.pem", root + "/x.pem.gz", {"x.pem"}},
      {root + "/a.tar.gz!/lib/b.jar!/certs/c.der", root + "/a.tar.gz", {"lib/b.jar", "certs/c.der"}},
      // Something exists at the whole path: a plain file.
      {root + "/odd!/plain.pem", root + "/odd!/plain.pem", {}},
      // The first part is a folder, not a file: the archive is further on.
      {root + "/dir!/inner.zip!/c.der", root + "/dir!/inner.zip", {"c.der"}},
      // Gone since the scan: the part before the first "!/".
      {root + "/gone.zip!/in.jar!/c.der", root + "/gone.zip", {"in.jar", "c.der"}},
      // A member's text that climbs out after the "!/" names a member,
      // whatever the file system makes of it as a path.
      {root + "/x.tar!/../y", root + "/x.tar", {"../y"}},
      {root + "/x.tar!/a/../../y", root + "/x.tar", {"a/../../y"}},
      {root + "/x.tar!/..", root + "/x.tar", {".."}},
      // Dots that do not climb are a name's own.
      {root + "/odd!/..plain", root + "/odd", {"..plain"}},
  };
  for (const Case& test : cases) {
    const MemberPath where = memberPathOf(Hit{test.path, {}, {}});
    EXPECT_EQ(where.file, test.file) << test.path;
    std::vector<std::string> names;
    for (const Member& step : where.members) {
      names.push_back(step.name);
      EXPECT_EQ(step.index, kAnyIndex) << test.path;
    }
    EXPECT_EQ(names, test.members) << test.path;
  }
}

// The file and the member's text as shown, from the recorded steps alone:
// no path here exists on disk, and none is split where the steps say
// nothing, so a name holding "!/" stays whole.
TEST(MemberPath, LocationComesFromTheStepsAlone) {
  const ImageLayer present{"ghcr.io/acme/app:1.4", "sha256:ab", 1, "", ImageLayer::Fate::present, 0};
  const ImageLayer deleted{"ghcr.io/acme/app:1.4", "sha256:ab", 1, "", ImageLayer::Fate::deleted, 2};
  struct Case {
    Hit hit;
    HitLocation location;
  };
  const std::vector<Case> cases{
      // Plain files, whatever their names hold.
      {{"/srv/plain.pem", {}, {}}, {"/srv/plain.pem", "", false}},
      {{"/srv/dir!/x.pem", {}, {}}, {"/srv/dir!/x.pem", "", false}},
      {{"/srv/a.zip!/b!/c.der", {}, {}}, {"/srv/a.zip!/b!/c.der", "", false}},
      // One step, then nested steps.
      {{"/srv/x.pem.gz!/x.pem", {}, {{"x.pem", 0}}}, {"/srv/x.pem.gz", "x.pem", true}},
      {{"/srv/a.tar.gz!/lib/b.jar!/certs/c.der", {}, {{"lib/b.jar", 3}, {"certs/c.der", 1}}},
       {"/srv/a.tar.gz", "lib/b.jar!/certs/c.der", true}},
      // A folder whose name ends in "!" holding an archive.
      {{"/srv/dir!/in.zip!/c.der", {}, {{"c.der", 0}}}, {"/srv/dir!/in.zip", "c.der", true}},
      // Names holding "!/", in the file and in the members.
      {{"/srv/x!/y.tar!/odd!/inner.zip!/a!/b.der", {}, {{"odd!/inner.zip", 4}, {"a!/b.der", 0}}},
       {"/srv/x!/y.tar", "odd!/inner.zip!/a!/b.der", true}},
      // A member known by its index alone.
      {{"/srv/outer.tar!/bundle.zip!/", {}, {{"bundle.zip", 0}, {"", 2}}}, {"/srv/outer.tar", "bundle.zip!/", true}},
      {{"/srv/outer.zip!/", {}, {{"", 0}}}, {"/srv/outer.zip", "", true}},
      // An image's file is named by image, and by layer when a later one took it out.
      {{"/srv/app.tar!/ghcr.io/acme/app:1.4!/etc/ca.pem", {}, {{"blobs/sha256/ab", 5}, {"etc/ca.pem", 9}}, present},
       {"/srv/app.tar", "ghcr.io/acme/app:1.4!/etc/ca.pem", true}},
      {{"/srv/app.tar!/ghcr.io/acme/app:1.4!/sha256:ab!/etc/ca.pem", {}, {{"blobs/sha256/ab", 5}, {"etc/ca.pem", 9}}, deleted},
       {"/srv/app.tar", "ghcr.io/acme/app:1.4!/sha256:ab!/etc/ca.pem", true}},
      // Steps that do not end the path: only the path is known for sure.
      {{"/srv/a.zip!/b.der", {}, {{"other.der", 2}}}, {"/srv/a.zip!/b.der", "", false}},
      {{"/srv/a.zip!/b.der", {}, {{"a.zip!/b.der", 2}}}, {"/srv/a.zip!/b.der", "", false}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(locationOf(test.hit), test.location) << test.hit.path;
    // Put together again, the two give back the path.
    const HitLocation location = locationOf(test.hit);
    EXPECT_EQ(location.isMember() ? joinMember(location.file, location.member) : location.file, test.hit.path);
  }
}

TEST(MemberPath, JoinPutsTheSeparatorBetween) {
  EXPECT_EQ(joinMember("/opt/x.jar", "certs/ca.der"), "/opt/x.jar!/certs/ca.der");
  EXPECT_EQ(joinMember("/opt/x.jar!/in.zip", ""), "/opt/x.jar!/in.zip!/");
}

}  // namespace
}  // namespace vellum
