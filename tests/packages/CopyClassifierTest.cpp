// SPDX-License-Identifier: MIT
#include "packages/CopyClassifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ArchiveBuilder.h"
#include "support/DpkgDatabase.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::DpkgDatabase;
using testing::TempTree;

// A small machine in a temporary tree: one file of a Debian package, and
// one project of each other packaging system, laid out as each installs it.
class CopyClassifierTest : public ::testing::Test {
 protected:
  CopyClassifierTest() {
    const std::string root = tree_.root().string();
    // A package's bundle, and Debian's own certifi, which ships its
    // dist-info as a wheel would: the package wins.
    dpkg_.list("python3-certifi", {"/.", root + "/usr/lib/python3/dist-packages/certifi/cacert.pem"});
    dpkg_.list("ssl-cert", {"/.", root + "/etc/ssl/private/bundle.pem"});
    tree_.file("usr/lib/python3/dist-packages/certifi/cacert.pem", "pem");
    tree_.file("usr/lib/python3/dist-packages/certifi-2022.9.24.egg-info/PKG-INFO", "Name: certifi\nVersion: 2022.9.24\n");
    tree_.file("usr/lib/python3/dist-packages/certifi-2022.9.24.egg-info/top_level.txt", "certifi\n");
    tree_.file("status",
               "Package: python3-certifi\nStatus: install ok installed\nVersion: 2022.9.24-1\n\n"
               "Package: ssl-cert\nStatus: install ok installed\nVersion: 1.1.2\nConffiles:\n " +
                   root + "/etc/ssl/private/bundle.pem 0123456789abcdef\n\n"
                   "Package: removed-one\nStatus: deinstall ok config-files\nVersion: 9\n");
    // A wheel installed by pip, whose METADATA names it, beside another
    // distribution that does not hold the file.
    tree_.file("venv/lib/python3.11/site-packages/certifi/cacert.pem", "pem");
    tree_.file("venv/lib/python3.11/site-packages/certifi-2024.2.2.dist-info/METADATA",
               "Metadata-Version: 2.1\nName: certifi\nVersion: 2024.2.2\n\nName: not this\n");
    tree_.file("venv/lib/python3.11/site-packages/certifi-2024.2.2.dist-info/RECORD",
               "certifi/__init__.py,sha256=x,1\ncertifi/cacert.pem,sha256=y,2\n");
    tree_.file("venv/lib/python3.11/site-packages/requests-2.31.0.dist-info/RECORD", "requests/__init__.py,,\n");
    // No METADATA: the folder's name tells.
    tree_.file("venv/lib/python3.11/site-packages/botocore/cacert.pem", "pem");
    tree_.file("venv/lib/python3.11/site-packages/botocore-1.34.0.dist-info/RECORD", "botocore/cacert.pem,,\n");
    // An npm package inside another, and a scoped one.
    tree_.file("app/node_modules/outer/node_modules/ca-bundle/certs/root.pem", "pem");
    tree_.file("app/node_modules/outer/node_modules/ca-bundle/package.json",
               R"({"name": "ca-bundle", "version": "1.4.0", "dependencies": {"x": {"version": "9"}}})");
    tree_.file("app/node_modules/outer/package.json", R"({"name":"outer","version":"2.0.0"})");
    tree_.file("app/node_modules/@acme/roots/index.js", "pem");
    tree_.file("app/node_modules/@acme/roots/package.json", R"({"name":"@acme/roots","version":"0.3.1"})");
    // Go's module cache and a gem.
    tree_.file("go/pkg/mod/golang.org/x/crypto@v0.17.0/x509roots/roots.pem", "pem");
    tree_.file("gems/3.1.0/gems/aws-sdk-core-3.190.0/ca-bundle.crt", "pem");
    tree_.file("gems/3.1.0/specifications/aws-sdk-core-3.190.0.gemspec", "spec");
    tree_.file("gems/3.1.0/gems/loose-1.0/ca.crt", "pem");  // no specification: not a gem
    // A jar with its Maven coordinates, and one without.
    tree_.file("opt/app/lib/netty-4.1.jar",
               testing::archive(testing::Format::zip, testing::Filter::none,
                                {{"META-INF/maven/io.netty/netty-handler/pom.properties",
                                  testing::bytesOf("#made\ngroupId=io.netty\nartifactId=netty-handler\nversion=4.1.100\n")},
                                 {"ca.der", testing::bytesOf("der")}}));
    tree_.file("opt/app/lib/bare-tls-2.3.jar",
               testing::archive(testing::Format::zip, testing::Filter::none, {{"ca.der", testing::bytesOf("der")}}));
    tree_.file("srv/loose.pem", "pem");
    owners_ = PackageOwners::load(dpkg_.infoFolder(), {});
    installed_ = InstalledPackages::load(tree_.path("status"));
  }

  TempTree tree_;
  DpkgDatabase dpkg_;
  PackageOwners owners_;
  InstalledPackages installed_;
};

CopyOwner owner(CopyOwner::Kind kind, std::string name = {}, std::string version = {}, std::string ecosystem = {}) {
  CopyOwner made;
  made.kind = kind;
  made.name = std::move(name);
  made.version = std::move(version);
  made.ecosystem = std::move(ecosystem);
  return made;
}

TEST_F(CopyClassifierTest, TellsEachKindOfCopy) {
  using Kind = CopyOwner::Kind;
  const std::string root = tree_.root().string();
  CopyOwner conffile = owner(Kind::package, "ssl-cert", "1.1.2");
  conffile.conffile = true;
  CopyOwner local = owner(Kind::systemStore);
  local.local = true;
  struct Case {
    std::string path;
    std::vector<Member> members;
    CopyOwner expected;
  };
  const std::vector<Case> cases = {
      // Generated stores and the local sources, by their place alone.
      {"/etc/ssl/certs/ca-certificates.crt", {}, owner(Kind::systemStore)},
      {"/etc/ssl/certs/java/cacerts", {}, owner(Kind::systemStore)},
      {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", {}, owner(Kind::systemStore)},
      {"/usr/local/share/ca-certificates/corp.crt", {}, local},
      {"/etc/ssl/certsfoo/x.pem", {}, owner(Kind::unowned)},
      // A package's file, with its installed version, conffile or not;
      // Debian's own certifi is the package's, not the project's.
      {root + "/usr/lib/python3/dist-packages/certifi/cacert.pem", {}, owner(Kind::package, "python3-certifi", "2022.9.24-1")},
      {root + "/etc/ssl/private/bundle.pem", {}, conffile},
      // Python: from METADATA, or from the folder's name without it.
      {root + "/venv/lib/python3.11/site-packages/certifi/cacert.pem", {}, owner(Kind::vendored, "certifi", "2024.2.2", "python")},
      {root + "/venv/lib/python3.11/site-packages/botocore/cacert.pem", {}, owner(Kind::vendored, "botocore", "1.34.0", "python")},
      // npm: the innermost package, and a scoped one.
      {root + "/app/node_modules/outer/node_modules/ca-bundle/certs/root.pem", {}, owner(Kind::vendored, "ca-bundle", "1.4.0", "node")},
      {root + "/app/node_modules/@acme/roots/index.js", {}, owner(Kind::vendored, "@acme/roots", "0.3.1", "node")},
      {root + "/go/pkg/mod/golang.org/x/crypto@v0.17.0/x509roots/roots.pem", {}, owner(Kind::vendored, "golang.org/x/crypto", "v0.17.0", "go")},
      {root + "/gems/3.1.0/gems/aws-sdk-core-3.190.0/ca-bundle.crt", {}, owner(Kind::vendored, "aws-sdk-core", "3.190.0", "ruby")},
      {root + "/gems/3.1.0/gems/loose-1.0/ca.crt", {}, owner(Kind::unowned)},
      // A member of a jar: its pom.properties, else its name.
      {root + "/opt/app/lib/netty-4.1.jar!/ca.der", {{"ca.der", 1}}, owner(Kind::vendored, "io.netty:netty-handler", "4.1.100", "maven")},
      {root + "/opt/app/lib/bare-tls-2.3.jar!/ca.der", {{"ca.der", 0}}, owner(Kind::vendored, "bare-tls", "2.3", "maven")},
      {root + "/srv/loose.pem", {}, owner(Kind::unowned)},
      {root + "/srv/missing/node_modules/gone/x.pem", {}, owner(Kind::unowned)},
  };
  const CopyClassifier classifier(owners_, installed_);
  for (const Case& c : cases) {
    Hit hit;
    hit.path = c.path;
    hit.members = c.members;
    EXPECT_EQ(classifier.ownerOf(hit), c.expected) << c.path;
  }
}

TEST_F(CopyClassifierTest, AFileOfAnImageLayerIsTheLayersWhateverItsPath) {
  Hit hit;
  hit.path = "/srv/image.tar!/blobs/sha256/ab!/etc/ssl/certs/ca-certificates.crt";
  hit.members = {{"blobs/sha256/ab", 3}, {"etc/ssl/certs/ca-certificates.crt", 7}};
  hit.image = ImageLayer{"app:1", "sha256:ab", 2, "RUN apt-get install ca-certificates"};
  EXPECT_EQ(CopyClassifier(owners_, installed_).ownerOf(hit).kind, CopyOwner::Kind::imageLayer);
}

TEST(InstalledPackages, ReadsNothingFromAMissingStatusFile) {
  TempTree tree;
  const InstalledPackages installed = InstalledPackages::load(tree.path("status"));
  EXPECT_FALSE(installed.versionOf("anything"));
  EXPECT_FALSE(installed.isConffile("/etc/x"));
}

}  // namespace
}  // namespace vellum
