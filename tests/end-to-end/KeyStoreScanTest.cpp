// SPDX-License-Identifier: MIT
// Key stores scanned with Options::archives: PKCS#12 opened with the public
// default passwords and counted as not fully searched under any other,
// JKS and JCEKS read by their structure, each finding named by the alias
// of the certificate that holds it, with offsets in that certificate's
// DER, on disk and as a member of an archive.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "ScannedHits.h"
#include "archive/ArchiveScan.h"
#include "archive/MemberPath.h"
#include "archive/MemberWindow.h"
#include "archive/detail/KeyStore.h"
#include "base/FileDescriptor.h"
#include "records/RunSummary.h"
#include "support/ArchiveBuilder.h"
#include "support/ExternalTool.h"
#include "support/KeyStoreBuilder.h"

namespace vellum {
namespace {

using testing::archive;
using testing::bytesOf;
using testing::derCertificate;
using testing::Filter;
using testing::Format;
using testing::JavaStoreType;
using testing::javaKeyStore;
using testing::pkcs12Store;
using testing::StoreEntry;
using testing::TempTree;

using testing::findingsIn;

// The findings of a scan of `tree`, by path below it, and its count of
// files not fully searched.
std::pair<std::map<std::string, std::vector<Found>>, std::int64_t> scanTree(const TempTree& tree) {
  const testing::ScannedHits scanned = testing::scanWithArchives(tree);
  return {testing::findingsByPath(scanned), scanned.notFullySearched};
}

// Two named certificates, one without a name, one that is no target.
std::vector<StoreEntry> trustEntries() {
  return {{"root-a", {derCertificate(0)}}, {"", {derCertificate(1)}}, {"root-c", {derCertificate(3)}}};
}

TEST(KeyStoreScan, Pkcs12OpensUnderTheDefaultPasswordsAndNamesByFriendlyNameElseIndex) {
  for (const std::string password : {"", "changeit"}) {
    SCOPED_TRACE("password \"" + password + "\"");
    TempTree tree;
    // Recognised by its structure: the name says nothing.
    tree.file("trust.bin", pkcs12Store(trustEntries(), password));
    const auto [hits, notFullySearched] = scanTree(tree);
    const std::map<std::string, std::vector<Found>> expected = {
        {"trust.bin!/root-a", findingsIn(derCertificate(0))},
        {"trust.bin!/1", findingsIn(derCertificate(1))},
        {"trust.bin!/root-c", findingsIn(derCertificate(3))},
    };
    EXPECT_EQ(hits, expected);
    EXPECT_EQ(notFullySearched, 0);
  }
}

TEST(KeyStoreScan, Pkcs12EncryptedTheOldWayOpensToo) {
  TempTree tree;
  tree.file("java8.p12", pkcs12Store({{"root-a", {derCertificate(0)}}}, "changeit", testing::Pkcs12Cipher::legacy));
  const auto [hits, notFullySearched] = scanTree(tree);
  const std::map<std::string, std::vector<Found>> expected = {{"java8.p12!/root-a", findingsIn(derCertificate(0))}};
  EXPECT_EQ(hits, expected);
  EXPECT_EQ(notFullySearched, 0);
}

TEST(KeyStoreScan, Pkcs12UnderAnotherPasswordIsNotFullySearchedNeverClean) {
  TempTree tree;
  tree.file("store.p12", pkcs12Store(trustEntries(), "not-a-default"));
  const auto [hits, notFullySearched] = scanTree(tree);
  EXPECT_TRUE(hits.empty());
  EXPECT_EQ(notFullySearched, 1);
}

TEST(KeyStoreScan, JavaKeyStoresNameTheirPlainCertificatesByAlias) {
  const std::vector<StoreEntry> entries = {
      {"trusted", {derCertificate(2)}},
      {"server", {derCertificate(0), derCertificate(1)}, true},
  };
  struct Case {
    JavaStoreType type;
    std::uint32_t version;
  };
  for (const Case& one : {Case{JavaStoreType::jks, 1}, Case{JavaStoreType::jks, 2}, Case{JavaStoreType::jceks, 2}}) {
    SCOPED_TRACE(std::to_string(one.version));
    TempTree tree;
    tree.file("cacerts", javaKeyStore(one.type, one.version, entries));
    const auto [hits, notFullySearched] = scanTree(tree);
    // The file's own findings are the same certificates: not reported twice.
    const std::map<std::string, std::vector<Found>> expected = {
        {"cacerts!/trusted", findingsIn(derCertificate(2))},
        {"cacerts!/server", findingsIn(derCertificate(0))},
        {"cacerts!/server#2", findingsIn(derCertificate(1))},
    };
    EXPECT_EQ(hits, expected);
    EXPECT_EQ(notFullySearched, 0);
  }
}

TEST(KeyStoreScan, AJcekSecretKeyEndsTheReadingAndTheFileKeepsItsOwnFindings) {
  TempTree tree;
  const Bytes store = javaKeyStore(JavaStoreType::jceks, 2, {{"trusted", {derCertificate(2)}}, {"aes", {}, false, true}});
  tree.file("keys.jceks", store);
  const auto [hits, notFullySearched] = scanTree(tree);
  const std::map<std::string, std::vector<Found>> expected = {{"keys.jceks", testing::plainFindingsIn(store)}};
  EXPECT_EQ(hits, expected);
  EXPECT_EQ(notFullySearched, 0);
}

// A certificate of no bytes is no certificate: the store is damaged, and
// its file keeps its own findings, as a store not followed to its end does.
TEST(KeyStoreScan, AnEmptyCertificateIsADamagedStore) {
  TempTree tree;
  const Bytes store = javaKeyStore(JavaStoreType::jks, 2, {{"trusted", {derCertificate(2)}}, {"empty", {Bytes()}}});
  tree.file("empty.jks", store);
  const auto [hits, notFullySearched] = scanTree(tree);
  const std::map<std::string, std::vector<Found>> expected = {{"empty.jks", testing::plainFindingsIn(store)}};
  EXPECT_EQ(hits, expected);
  EXPECT_EQ(notFullySearched, 0);
}

// Names made unique are unique against every other name too: a store's
// own "a#2" is not taken again for its second "a", nor "1" for a nameless
// second certificate.
TEST(KeyStoreScan, EachCertificateIsNamedOnce) {
  const struct {
    std::vector<std::string> aliases;
    std::vector<std::string> names;
  } cases[] = {
      {{"a", "a#2", "a"}, {"a", "a#2", "a#3"}},
      {{"a", "a", "a#1"}, {"a", "a#1", "a#1#2"}},
      {{"1", "", "b"}, {"1", "1#1", "b"}},
  };
  for (const auto& each : cases) {
    std::vector<StoreEntry> entries;
    for (std::size_t index = 0; index < each.aliases.size(); ++index) entries.push_back({each.aliases[index], {derCertificate(index)}});
    TempTree tree;
    tree.file("s.jks", javaKeyStore(JavaStoreType::jks, 2, entries));
    const auto [hits, notFullySearched] = scanTree(tree);
    std::map<std::string, std::vector<Found>> expected;
    for (std::size_t index = 0; index < each.names.size(); ++index) {
      expected["s.jks!/" + each.names[index]] = findingsIn(derCertificate(index));
    }
    EXPECT_EQ(hits, expected);
  }
}

TEST(KeyStoreScan, StoresInsideArchivesAreOpenedAsMembers) {
  TempTree tree;
  tree.file("app.jar", archive(Format::zip, Filter::none,
                               {{"certs/trust.p12", pkcs12Store({{"root-a", {derCertificate(0)}}}, "changeit")},
                                {"certs/locked.pfx", pkcs12Store({{"root-b", {derCertificate(1)}}}, "s3cret")},
                                {"certs/cacerts", javaKeyStore(JavaStoreType::jks, 2, {{"c", {derCertificate(3)}}})}}));
  const auto [hits, notFullySearched] = scanTree(tree);
  const std::map<std::string, std::vector<Found>> expected = {
      {"app.jar!/certs/trust.p12!/root-a", findingsIn(derCertificate(0))},
      {"app.jar!/certs/cacerts!/c", findingsIn(derCertificate(3))},
  };
  EXPECT_EQ(hits, expected);
  EXPECT_EQ(notFullySearched, 1);  // the locked store
}

TEST(KeyStoreScan, ThePreviewReadsTheCertificateAFindingLiesIn) {
  TempTree tree;
  tree.file("trust.p12", pkcs12Store({{"root-a", {derCertificate(0)}}, {"root-b", {derCertificate(1)}}}, ""));
  tree.file("app.jar", archive(Format::zip, Filter::none,
                               {{"cacerts", javaKeyStore(JavaStoreType::jks, 2, {{"c", {derCertificate(3)}}})}}));
  const testing::ScannedHits scanned = testing::scanWithArchives(tree);
  const std::map<std::string, Bytes> certificateOf = {{"root-a", derCertificate(0)}, {"root-b", derCertificate(1)},
                                                      {"c", derCertificate(3)}};
  ASSERT_EQ(scanned.hits.size(), 3u);
  for (const auto& [path, hit] : scanned.hits) {
    SCOPED_TRACE(hit.path);
    const Bytes& der = certificateOf.at(hit.members.back().name);
    for (const Found& found : hit.found) {
      const MemberWindow window = readMemberWindow(memberPathOf(hit), found.offset, found.length);
      ASSERT_EQ(window.status, MemberWindow::Status::read);
      EXPECT_EQ(window.bytes, Bytes(der.begin() + found.offset, der.begin() + found.offset + found.length));
    }
  }
}

// What scanKeyStore() gives for the file at `path`: its hits by path and
// why it was not fully searched.
struct StoreOutcome {
  std::map<std::string, Hit> hits;
  std::string notFullySearched;
};

StoreOutcome scanStore(const std::filesystem::path& path, const std::function<bool()>& stopRequested = {}) {
  const std::vector<Target> targets = Target::all();
  const ArchiveScan scan(testing::builtInMatcher(), targets, ArchiveLimits{});
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(file.isOpen()) << path;
  StoreOutcome outcome;
  outcome.notFullySearched =
      scan.scanKeyStore(file.get(), path.string(), [&](Hit hit) { outcome.hits[hit.path] = std::move(hit); },
                        stopRequested)
          .notFullySearched;
  return outcome;
}

// Safe bags nested in safe bags are read down to the named limit, at every
// depth up to it; a store nested deeper is named with the limit. OpenSSL's
// own reader lists each of them.
TEST(KeyStoreScan, SafeBagsAreReadToTheirDepthLimitAndDeeperOnesAreNamed) {
  const Bytes der = derCertificate(0);
  const int limit = detail::kDeepestSafeBags;
  for (const int depth : {1, 2, 5, limit - 1, limit, limit + 1, limit + 2}) {
    SCOPED_TRACE("nested " + std::to_string(depth) + " deep");
    TempTree tree;
    const std::filesystem::path path = tree.file("nested.p12", testing::pkcs12NestedStore(der, depth, "changeit"));
    if (testing::hasTool("openssl")) {
      EXPECT_EQ(testing::runTool({"openssl", "pkcs12", "-info", "-nokeys", "-in", path.string(), "-passin",
                                  "pass:changeit"},
                                 tree.root()),
                0);
    }
    const StoreOutcome outcome = scanStore(path);
    if (depth <= limit) {
      ASSERT_EQ(outcome.hits.size(), 1u);
      const Hit& hit = outcome.hits.begin()->second;
      EXPECT_EQ(hit.path, path.string() + "!/0");
      EXPECT_EQ(hit.found, findingsIn(der));
      EXPECT_EQ(outcome.notFullySearched, "");
      const Found& found = hit.found.front();
      const MemberWindow window = readMemberWindow(memberPathOf(hit), found.offset, found.length);
      EXPECT_EQ(window.bytes, Bytes(der.begin() + found.offset, der.begin() + found.offset + found.length));
    } else {
      EXPECT_TRUE(outcome.hits.empty());
      EXPECT_EQ(outcome.notFullySearched, "limit reached: safe bags nested " + std::to_string(limit) + " deep");
    }
  }
}

// Replaces every DER INTEGER of value `from` in `bytes` by `to`, of the
// same encoded length: a store's iteration counts, changed after the store
// was made (its MAC no longer matches, which only a derivation would tell).
Bytes withIntegerReplaced(Bytes bytes, const Bytes& from, const Bytes& to) {
  int replaced = 0;
  for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); at != bytes.end();
       at = std::search(at + 1, bytes.end(), from.begin(), from.end())) {
    std::copy(to.begin(), to.end(), at);
    ++replaced;
  }
  EXPECT_GT(replaced, 0);
  return bytes;
}

// The iteration counts a store declares are read before anything is
// derived: a store made by `openssl pkcs12 -iter N` opens up to the limit
// and is named above it, and so is one declaring millions.
TEST(KeyStoreScan, KeyDerivationsOverTheIterationLimitAreRefusedBeforeTheyRun) {
  if (!testing::hasTool("openssl")) GTEST_SKIP() << "openssl is not installed: it makes these stores";
  const Bytes der = derCertificate(0);
  const std::string refused =
      "limit reached: key derivation over " + groupedDigits(detail::kMostKeyIterations) + " iterations";
  struct Row {
    std::int64_t iterations;  // given to openssl pkcs12 -iter
    bool patched;             // 32,768 (00 80 00) changed to 8,388,607 (7F FF FF) in the store
    bool opens;
  };
  for (const Row& row : {Row{2048, false, true}, Row{detail::kMostKeyIterations - 1, false, true},
                         Row{detail::kMostKeyIterations, false, true}, Row{detail::kMostKeyIterations + 1, false, false},
                         Row{32768, true, false}}) {
    SCOPED_TRACE(std::to_string(row.iterations) + (row.patched ? ", patched" : ""));
    TempTree tree;
    tree.file("ca.pem", bytesOf(testing::pemOf(0)));
    ASSERT_EQ(testing::runTool({"openssl", "pkcs12", "-export", "-nokeys", "-in", "ca.pem", "-out", "store.p12",
                                "-passout", "pass:changeit", "-iter", std::to_string(row.iterations)},
                               tree.root()),
              0);
    const std::filesystem::path path = tree.path("store.p12");
    if (row.patched) {
      std::ifstream in(path, std::ios::binary);
      const Bytes made((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      tree.file("store.p12", withIntegerReplaced(made, {0x02, 0x03, 0x00, 0x80, 0x00}, {0x02, 0x03, 0x7F, 0xFF, 0xFF}));
    }
    const StoreOutcome outcome = scanStore(path);
    if (row.opens) {
      ASSERT_EQ(outcome.hits.size(), 1u);
      EXPECT_EQ(outcome.hits.begin()->second.found, findingsIn(der));
      EXPECT_EQ(outcome.notFullySearched, "");
    } else {
      EXPECT_TRUE(outcome.hits.empty());
      EXPECT_EQ(outcome.notFullySearched, refused);
    }
  }
}

// A stop asked for before a store's first key derivation ends its reading
// with nothing derived, and is no reason to name it.
TEST(KeyStoreScan, AStopEndsTheReadingOfAStoreBeforeItsDerivations) {
  TempTree tree;
  const std::filesystem::path path = tree.file("trust.p12", pkcs12Store(trustEntries(), "changeit"));
  int asked = 0;
  const StoreOutcome outcome = scanStore(path, [&] { return ++asked > 0; });
  EXPECT_TRUE(outcome.hits.empty());
  EXPECT_EQ(outcome.notFullySearched, "");
  EXPECT_EQ(asked, 1);
}

// A PKCS#7 bundle made by `openssl crl2pkcs7` names each certificate by
// its index, as DER and, decoded from its base64, as PEM.
TEST(KeyStoreScan, Pkcs7BundlesNameEachCertificateByIndex) {
  if (!testing::hasTool("openssl")) GTEST_SKIP() << "openssl is not installed: it makes these bundles";
  TempTree tree;
  tree.file("in/certs.pem", bytesOf(testing::pemOf(0) + testing::pemOf(1)));
  for (const char* form : {"DER", "PEM"}) {
    ASSERT_EQ(testing::runTool({"openssl", "crl2pkcs7", "-nocrl", "-certfile", "in/certs.pem", "-outform", form, "-out",
                                std::string("bundle-") + form + ".p7b"},
                               tree.root()),
              0);
  }
  std::filesystem::remove_all(tree.path("in"));
  const auto [hits, notFullySearched] = scanTree(tree);
  EXPECT_EQ(notFullySearched, 0);
  for (const std::string form : {"DER", "PEM"}) {
    SCOPED_TRACE(form);
    const std::string bundle = "bundle-" + form + ".p7b";
    ASSERT_TRUE(hits.contains(bundle + "!/0") && hits.contains(bundle + "!/1"));
    EXPECT_EQ(hits.at(bundle + "!/0"), findingsIn(derCertificate(0)));
    EXPECT_EQ(hits.at(bundle + "!/1"), findingsIn(derCertificate(1)));
  }
}

// A hex dump of a PKCS#12 store's first bytes, as the JDK's own source
// keeps one in a comment, decodes into bytes that start like a store and
// open as none: a look-alike, never a damaged store.
TEST(KeyStoreScan, AHexDumpOfAStoreHeaderIsNoDamagedStore) {
  TempTree tree;
  tree.file("PKCS12KeyStore.java",
            bytesOf("    /*\n     * PKCS12 permitted first 24 bytes:\n     *\n"
                    "     * 30 80 02 01 03 30 80 06 09 2A 86 48 86 F7 0D 01 07 01 A0 80 24 80 04 --\n"
                    "     * 30 82 -- -- 02 01 03 30 82 -- -- 06 09 2A 86 48 86 F7 0D 01 07 01 A0 8-\n"
                    "     * 30 -- 02 01 03 30 -- 06 09 2A 86 48 86 F7 0D 01 07 01 A0 -- 04 -- -- --\n"
                    "     * 30 81 -- 02 01 03 30 81 -- 06 09 2A 86 48 86 F7 0D 01 07 01 A0 81 -- 04\n     */\n"));
  const testing::ScannedHits scanned = testing::scanWithArchives(tree);
  EXPECT_TRUE(scanned.hits.empty());
  EXPECT_EQ(scanned.notFullySearched, 0);
}

TEST(KeyStoreScan, APlainScanLeavesKeyStoresAsBytes) {
  TempTree tree;
  const Bytes store = javaKeyStore(JavaStoreType::jks, 2, {{"c", {derCertificate(3)}}});
  tree.file("cacerts", store);
  FileScanner scanner{FileScanner::Options{}};
  std::vector<std::string> paths;
  std::mutex lock;
  scanner.scan(tree.root().string(), [&](Hit hit) {
    const std::lock_guard guard(lock);
    paths.push_back(hit.path);
  }, [](const FileScanner::Progress&) {});
  EXPECT_EQ(paths, std::vector<std::string>{tree.path("cacerts").string()});
}

}  // namespace
}  // namespace vellum
