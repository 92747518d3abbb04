// SPDX-License-Identifier: MIT
#include "cli/JsonLines.h"

#include <gtest/gtest.h>

#include "base/JsonText.h"
#include "cli/CertificateJson.h"
#include "cli/ExitStatus.h"
#include "matching/Target.h"
#include "matching/TargetInfo.h"
#include "packages/PackageOwners.h"
#include "support/DpkgDatabase.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

TEST(JsonLines, OneObjectPerFindingWithTheFingerprint) {
  // The name is put into the expected JSON as it is, so these comparisons rely on a name that
  // needs no escaping.
  const std::string aaa = Target::all()[2].name;
  // One file with two findings must give two lines that repeat the path. The quotes and the
  // newline in the path have to be escaped, because a raw newline would break the object over two
  // lines.
  const Hit hit{"/srv/a \"b\"\n.pem", {{aaa, Encoding::base64, 10, 20}, {aaa, Encoding::der, 1000, 48}}};
  const std::string fingerprint = targetInfo(Target::all()[2]).sha256;
  // Inside the raw literals, \n is a backslash and an n, the escape inside the path. The "\n" in
  // the ordinary literals is the real newline that ends each object.
  EXPECT_EQ(foundJsonLines(hit, fingerprintsOf(Target::all())),
            R"({"type":"found","path":"/srv/a \"b\"\n.pem","certificate":")" + aaa +
                R"(","encoding":"Base64","offset":10,"length":20,"sha256":")" + fingerprint + "\"}\n" +
                R"({"type":"found","path":"/srv/a \"b\"\n.pem","certificate":")" + aaa +
                R"(","encoding":"DER","offset":1000,"length":48,"sha256":")" + fingerprint + "\"}\n");
}

TEST(JsonLines, AFindingInAnImageNamesItsImageLayerAndFate) {
  const std::string aaa = Target::all()[2].name;
  const std::string fingerprint = targetInfo(Target::all()[2]).sha256;
  const std::string path = "/srv/app.tar!/acme/app:1.4!/sha256:ab!/etc/ca.der";
  // The image's members stand between the path and the certificate. The expected lines are built
  // as head, fate member and tail, so they also fix where the fate is written.
  const std::string head = R"({"type":"found","path":")" + path +
                           R"(","image":"acme/app:1.4","layer":"sha256:ab","layerPosition":1,"createdBy":"ADD \"x\" /")";
  const std::string tail = R"(,"certificate":")" + aaa + R"(","encoding":"DER","offset":0,"length":48,"sha256":")" +
                           fingerprint + "\"}\n";
  const std::pair<ImageLayer::Fate, std::string> fates[] = {
      {ImageLayer::Fate::present, ""},
      {ImageLayer::Fate::deleted, R"(,"deletedInLayer":3)"},
      {ImageLayer::Fate::replaced, R"(,"replacedInLayer":3)"},
  };
  for (const auto& [fate, members] : fates) {
    Hit hit{path, {{aaa, Encoding::der, 0, 48}}};
    // Layer 3 is passed for each fate. For a file that is still present the number must not show;
    // otherwise the fate decides whether it is called deletedInLayer or replacedInLayer.
    hit.image = ImageLayer{"acme/app:1.4", "sha256:ab", 1, "ADD \"x\" /", fate, 3};
    EXPECT_EQ(foundJsonLines(hit, fingerprintsOf(Target::all())), head + members + tail);
  }
}

TEST(JsonLines, EachLineNamesThePackageThatInstalledTheFile) {
  testing::DpkgDatabase dpkg;
  dpkg.list("ca-certificates", {"/.", "/usr/share/ca-certificates", "/usr/share/ca-certificates/aaa.crt"});
  dpkg.list("libjava-bundle", {"/.", "/usr/share/java/bundle.jar"});
  // A second package claims the same file. Both must be named, in alphabetical order and not in
  // the order listed here: "bundle-b, libjava-bundle".
  dpkg.list("bundle-b", {"/.", "/usr/share/java/bundle.jar"});
  const PackageOwners owners = PackageOwners::load(dpkg.infoFolder(), {"/bin", "/lib"});
  const std::string aaa = Target::all()[2].name;
  const std::string tail = R"(,"certificate":")" + aaa + R"(","encoding":"DER","offset":0,"length":48,"sha256":")" +
                           targetInfo(Target::all()[2]).sha256 + "\"}\n";
  // A file inside an archive belongs to the packages of the outer file, the part before "!/".
  // local.crt lies in a folder that a package lists but is not listed itself, so it has no
  // package: owning the folder is not enough.
  const struct {
    std::string path;
    std::string package;  // the member as written; empty when there is none
  } cases[] = {
      {"/usr/share/ca-certificates/aaa.crt", R"(,"package":"ca-certificates")"},
      {"/usr/share/java/bundle.jar!/certs/aaa.der", R"(,"package":"bundle-b, libjava-bundle")"},
      {"/usr/share/ca-certificates/local.crt", ""},
      {"/srv/a.pem", ""},
  };
  const Fingerprints fingerprints = fingerprintsOf(Target::all());
  for (const auto& test : cases) {
    // The same finding twice shows that lines are not merged and that the package is written on
    // each of them, not just the first.
    const Hit hit{test.path, {{aaa, Encoding::der, 0, 48}, {aaa, Encoding::der, 0, 48}}};
    // jsonString() supplies the quotes around the path, so the literal before it ends at the
    // colon.
    const std::string line = R"({"type":"found","path":)" + jsonString(test.path) + test.package + tail;
    EXPECT_EQ(foundJsonLines(hit, fingerprints, &owners), line + line) << test.path;
    // Without a lookup the lines are as they always were.
    EXPECT_EQ(foundJsonLines(hit, fingerprints), R"({"type":"found","path":)" + jsonString(test.path) + tail +
                                       R"({"type":"found","path":)" + jsonString(test.path) + tail);
  }
}

TEST(JsonLines, SummaryOfARun) {
  vellum::Run run;
  run.root = "/srv";
  // The time is written in UTC to the whole second. This one is 34013 seconds past midnight, and 9
  // * 3600 + 26 * 60 + 53 = 34013, hence 09:26:53.
  run.started = vellum::Run::Clock::time_point(std::chrono::seconds(1742030813));
  run.duration = 1.5;
  run.files = 1234;
  run.unreadable = 2;
  run.stopped = true;
  // The hit has no findings but still makes "found" 1: the summary counts files with hits, not
  // findings.
  run.hits.push_back({"/srv/x", {}});
  // The pair holds the exit status and whether the root was unreadable; they come out as "status"
  // and "rootUnreadable". The lists of certificates and of files not fully searched are empty
  // here, and their members are left out altogether.
  EXPECT_EQ(summaryJsonLine(run, "web1", "0.1.0", {kExitFound, false}),
            R"({"type":"summary","root":"/srv","host":"web1","run":"00000000-0000-0000-0000-000000000000","version":"0.1.0",)"
            R"("files":1234,"found":1,"unreadable":2,)"
            R"("started":"2025-03-15T09:26:53Z","duration":1.5,"stopped":true,"rootUnreadable":false,"archives":false,)"
            R"("notFullySearched":0,"status":0})" "\n");
  // The start line has no counts, duration or status, and names root, host, run and start time
  // just as the summary does, so the two lines can be matched.
  EXPECT_EQ(startJsonLine(run, "web1"),
            R"({"type":"start","root":"/srv","host":"web1","run":"00000000-0000-0000-0000-000000000000","started":"2025-03-15T09:26:53Z"})" "\n");
}

// Everything a run file carries reaches the summary: the merge rebuilds the
// run from it and judges the host by it.
TEST(JsonLines, TheSummaryCarriesWhatTheRunFileCarries) {
  vellum::Run run;
  run.root = "/srv";
  run.archives = true;
  run.notFullySearched = 2;
  run.notFullySearchedFiles = {{"/srv/a.zip", "damaged"}};
  run.certificates = {"AAA Certificate Services", "Mine"};
  // The root counts as unreadable because of the second value given here, not because of anything
  // in the run; kExitTrouble is written as 2.
  const std::string line = summaryJsonLine(run, "web1", "0.1.0", {kExitTrouble, true});
  // Just the end of the line is searched for, because SummaryOfARun already fixes how it begins.
  // The two lists are written now that they hold something, with "status" still last.
  EXPECT_NE(line.find(R"("rootUnreadable":true,"archives":true,"notFullySearched":2,)"
                      R"("notFullySearchedFiles":[{"path":"/srv/a.zip","reason":"damaged"}],)"
                      R"("certificates":["AAA Certificate Services","Mine"],"status":2})"), std::string::npos) << line;
}

// Whether a copy is a whole certificate or a fragment of its key is read
// from the file again; a member of an archive is not unpacked again for it.
TEST(JsonLines, EachCopySaysWhenItIsAWholeCertificate) {
  testing::TempTree tree;
  const Target& target = Target::all()[2];
  // Two bytes stand in front of the certificate, so it does not begin at the start of the file and
  // its place must be worked out from the finding.
  Bytes file = {'x', 'y'};
  file.insert(file.end(), target.certificate.begin(), target.certificate.end());
  const std::string path = tree.file("bundle.der", ByteView(file)).string();
  // Where the target's public key starts in the file, counted from 0 and including the two bytes
  // in front. The offsets below are measured from here.
  const std::int64_t keyAt = static_cast<std::int64_t>(std::search(file.begin(), file.end(), target.publicKey.begin(), target.publicKey.end()) - file.begin());
  // The finding is 48 bytes that begin 16 bytes into the key. If the key started at 300, the
  // offset would be 316, and going back 16 would lead to the key and the certificate around it.
  const Hit hit{path, {{target.name, Encoding::der, keyAt + 16, 48}}};
  const Fingerprints fingerprints = fingerprintsOf(Target::all());
  EXPECT_TRUE(foundJsonLines(hit, fingerprints, nullptr, &Target::all()).ends_with(R"(,"extent":"whole certificate"})" "\n"))
      << foundJsonLines(hit, fingerprints, nullptr, &Target::all());
  // Without the targets there is nothing to compare the file with, so the extent is left out even
  // for a whole certificate.
  EXPECT_EQ(foundJsonLines(hit, fingerprints).find("extent"), std::string::npos);

  // One byte further on, the finding no longer lies where the key in the file would put it. The
  // certificate is still in the file, but this finding does not prove it, so no extent is written.
  const Hit fragment{path, {{target.name, Encoding::der, keyAt + 17, 48}}};
  EXPECT_EQ(foundJsonLines(fragment, fingerprints, nullptr, &Target::all()).find("extent"), std::string::npos);
  // The member list makes this a file inside an archive. Its offset counts within the unpacked
  // member, so reading the outer file at that place would say nothing about it, although here the
  // bytes there would match.
  const Hit member{path + "!/inner.der", {{target.name, Encoding::der, keyAt + 16, 48}}, {{"inner.der", 0}}};
  EXPECT_EQ(foundJsonLines(member, fingerprints, nullptr, &Target::all()).find("extent"), std::string::npos);

  // A plain file under a folder whose name ends in "!" is read again like
  // any other, though its path holds "!/".
  const std::string underBang = tree.file("dir!/bundle.der", ByteView(file)).string();
  // No member list is given, and that, not the text of the path, marks the hit as a plain file.
  const Hit plain{underBang, {{target.name, Encoding::der, keyAt + 16, 48}}};
  EXPECT_TRUE(foundJsonLines(plain, fingerprints, nullptr, &Target::all()).ends_with(R"(,"extent":"whole certificate"})" "\n"))
      << foundJsonLines(plain, fingerprints, nullptr, &Target::all());
}

// A member's extent is the one the scan recorded from the member's bytes,
// whether or not the outer file could be read; a fragment says nothing.
TEST(JsonLines, AMemberCarriesTheExtentTheScanRecorded) {
  const Fingerprints fingerprints = fingerprintsOf(Target::all());
  const struct {
    std::optional<Extent> recorded;
    std::string_view expected;  // the line's end
  } cases[] = {
      {Extent::certificate, R"(,"extent":"whole certificate"})"},
      {Extent::publicKey, R"(,"extent":"whole public key"})"},
      {Extent::fragment, R"(,"sha256":)"},
      {std::nullopt, R"(,"sha256":)"},
  };
  for (const auto& [recorded, expected] : cases) {
    Found found{Target::all()[0].name, Encoding::der, 16, 48};
    found.extent = recorded;
    // The outer file does not exist, so an extent in the line can have come only from the one
    // recorded in the finding.
    const Hit member{"/nowhere/x.zip!/root.der", {found}, {Member{"root.der", 0}}};
    // The result must be the same with and without the targets. The cast gives both entries of the
    // braced list one type, which the loop needs to accept it.
    for (const std::vector<Target>* targets : {static_cast<const std::vector<Target>*>(nullptr), &Target::all()}) {
      const std::string line = foundJsonLines(member, fingerprints, nullptr, targets);
      // A recorded fragment and no record at all must look the same to a reader: neither writes an
      // extent.
      if (recorded && *recorded != Extent::fragment) {
        EXPECT_TRUE(line.ends_with(std::string(expected) + "\n")) << line;
      } else {
        EXPECT_EQ(line.find("extent"), std::string::npos) << line;
      }
    }
  }
}

TEST(JsonLines, StringsEscapeOnlyWhatJsonRequires) {
  EXPECT_EQ(jsonString("a\\b\t\x01\x7F/\u00E9"), "\"a\\\\b\\t\\u0001\\u007f/\u00E9\"");
}

TEST(JsonLines, ACopyWhoseKindIsToldCarriesItsOwnerAfterThePathsMembers) {
  const std::string aaa = Target::all()[2].name;
  const std::string fingerprint = targetInfo(Target::all()[2]).sha256;
  // One flag stands for two fields: `conffile` when the kind is package, `local` for any other.
  // The rows below can then set either without spelling out the whole owner.
  const auto made = [](CopyOwner::Kind kind, std::string name, std::string version, std::string ecosystem, bool flag) {
    CopyOwner owner{kind, std::move(name), std::move(version), std::move(ecosystem)};
    (kind == CopyOwner::Kind::package ? owner.conffile : owner.local) = flag;
    return owner;
  };
  // A member is written just when it has something to say: a false flag and an empty name or
  // version leave no trace. The name is called "package" for an installed package but "project"
  // for vendored code, which also gives its ecosystem.
  const std::pair<CopyOwner, std::string> cases[] = {
      {made(CopyOwner::Kind::systemStore, "", "", "", false), R"({"kind":"system store"})"},
      {made(CopyOwner::Kind::systemStore, "", "", "", true), R"({"kind":"system store","local":true})"},
      {made(CopyOwner::Kind::package, "libnss3", "2:3.87.1-1", "", false), R"({"kind":"package","package":"libnss3","version":"2:3.87.1-1"})"},
      {made(CopyOwner::Kind::package, "ssl-cert", "1.1.2", "", true), R"({"kind":"package","package":"ssl-cert","version":"1.1.2","conffile":true})"},
      {made(CopyOwner::Kind::vendored, "certifi", "2024.2.2", "python", false),
       R"({"kind":"vendored","ecosystem":"python","project":"certifi","version":"2024.2.2"})"},
      {made(CopyOwner::Kind::imageLayer, "", "", "", false), R"({"kind":"image layer"})"},
      {made(CopyOwner::Kind::unowned, "", "", "", false), R"({"kind":"unowned"})"},
  };
  for (const auto& [owner, json] : cases) {
    Hit hit{"/srv/ca.pem", {{aaa, Encoding::der, 0, 48}}};
    // The owner is set on the hit itself and no package lookup is passed, so the member comes from
    // the hit. It is an object under "owner", placed before the certificate.
    hit.owner = owner;
    EXPECT_EQ(foundJsonLines(hit, fingerprintsOf(Target::all())),
              R"({"type":"found","path":"/srv/ca.pem","owner":)" + json + R"(,"certificate":")" + aaa +
                  R"(","encoding":"DER","offset":0,"length":48,"sha256":")" + fingerprint + "\"}\n");
  }
}

TEST(JsonLines, ACertificateLineHoldsItsFactsAndTheOrigin) {
  const Target& target = Target::all()[0];
  CertificateStanding standing;
  // The expected line is built from these same facts, so the test checks the names, order and form
  // of the members, not whether the facts are right.
  standing.info = targetInfo(target);
  standing.expired = true;
  standing.trust = CertificateStanding::Trust::notTrusted;
  // The last argument is ready-made JSON that begins with a comma. It goes in unchanged before the
  // closing brace, so a caller must pass whole, already escaped members.
  const std::string line = certificateJsonLine(target.name, standing, R"(,"host":"web1")");
  const TargetInfo& info = standing.info;
  // The values are joined in without escaping, so this holds for a target whose subject and issuer
  // need none. The trust is written as words, and the fingerprint stays in the form targetInfo()
  // gives it.
  EXPECT_EQ(line, R"({"type":"certificate","certificate":")" + target.name + R"(","subject":")" + info.subject +
                      R"(","issuer":")" + info.issuer + R"(","serial":")" + info.serial + R"(","notBefore":")" +
                      info.notBefore + R"(","notAfter":")" + info.notAfter + R"(","expired":true,"keyType":")" +
                      info.keyType + R"(","sha256":")" + info.sha256 + R"(","trust":"not trusted","host":"web1"})" + "\n");
}

}  // namespace
}  // namespace vellum
