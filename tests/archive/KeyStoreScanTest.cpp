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

#include "ScannedHits.h"
#include "archive/MemberPath.h"
#include "archive/MemberWindow.h"
#include "support/ArchiveBuilder.h"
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
  // A second hit for the same path already fails the test inside scanWithArchives, so the map
  // compared by the callers cannot hide a duplicate.
  const testing::ScannedHits scanned = testing::scanWithArchives(tree);
  return {testing::findingsByPath(scanned), scanned.notFullySearched};
}

// Two named certificates, one without a name, one that is no target.
std::vector<StoreEntry> trustEntries() {
  // Order matters here: the entry with the empty name stands second, and its zero-based position
  // is what the expected path "trust.bin!/1" spells out.
  return {{"root-a", {derCertificate(0)}}, {"", {derCertificate(1)}}, {"root-c", {derCertificate(3)}}};
}

TEST(KeyStoreScan, Pkcs12OpensUnderTheDefaultPasswordsAndNamesByFriendlyNameElseIndex) {
  for (const std::string password : {"", "changeit"}) {
    SCOPED_TRACE("password \"" + password + "\"");
    TempTree tree;
    // Recognised by its structure: the name says nothing.
    tree.file("trust.bin", pkcs12Store(trustEntries(), password));
    const auto [hits, notFullySearched] = scanTree(tree);
    // The maps are compared whole, so a hit under plain "trust.bin", or under any other path,
    // fails the test just as a missing certificate does.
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
  // The other tests leave the cipher argument out and take the builder's default; only this store
  // is built with the legacy one.
  tree.file("java8.p12", pkcs12Store({{"root-a", {derCertificate(0)}}}, "changeit", testing::Pkcs12Cipher::legacy));
  const auto [hits, notFullySearched] = scanTree(tree);
  const std::map<std::string, std::vector<Found>> expected = {{"java8.p12!/root-a", findingsIn(derCertificate(0))}};
  EXPECT_EQ(hits, expected);
  EXPECT_EQ(notFullySearched, 0);
}

// Both checks are needed. No hits alone would look the same as a store that holds nothing of
// interest; the count of one tells the two apart.
TEST(KeyStoreScan, Pkcs12UnderAnotherPasswordIsNotFullySearchedNeverClean) {
  TempTree tree;
  tree.file("store.p12", pkcs12Store(trustEntries(), "not-a-default"));
  const auto [hits, notFullySearched] = scanTree(tree);
  EXPECT_TRUE(hits.empty());
  EXPECT_EQ(notFullySearched, 1);
}

TEST(KeyStoreScan, JavaKeyStoresNameTheirPlainCertificatesByAlias) {
  // The second entry holds two certificates under one alias. The first takes the bare alias and
  // the next gets "#2", so this suffix counts from one, unlike the zero-based index that stands in
  // for a missing PKCS#12 name.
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
    // No password is passed: certificates lie unencrypted in these stores, which is why a search
    // of the raw file would meet them too.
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

TEST(KeyStoreScan, StoresInsideArchivesAreOpenedAsMembers) {
  TempTree tree;
  // The locked store sits between the two readable ones, so the test also shows that members after
  // it are still searched.
  tree.file("app.jar", archive(Format::zip, Filter::none,
                               {{"certs/trust.p12", pkcs12Store({{"root-a", {derCertificate(0)}}}, "changeit")},
                                {"certs/locked.pfx", pkcs12Store({{"root-b", {derCertificate(1)}}}, "s3cret")},
                                {"certs/cacerts", javaKeyStore(JavaStoreType::jks, 2, {{"c", {derCertificate(3)}}})}}));
  const auto [hits, notFullySearched] = scanTree(tree);
  // Each level adds one "!/" step: the jar on disk, the store within it, then the alias.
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
  // Keyed by alias alone, so the aliases must stay distinct across both stores.
  const std::map<std::string, Bytes> certificateOf = {{"root-a", derCertificate(0)}, {"root-b", derCertificate(1)},
                                                      {"c", derCertificate(3)}};
  // Two certificates from trust.p12 and one from app.jar. Without this check the loop below would
  // pass on an empty result.
  ASSERT_EQ(scanned.hits.size(), 3u);
  for (const auto& [path, hit] : scanned.hits) {
    SCOPED_TRACE(hit.path);
    // The last step is the alias at either depth: "root-a" directly in trust.p12, "c" after
    // "cacerts" in app.jar. An alias not in the map makes at() throw, which fails the test.
    const Bytes& der = certificateOf.at(hit.members.back().name);
    for (const Found& found : hit.found) {
      // Offset and length go in unchanged from the scan: a finding at offset 10 of length 4 must
      // give back bytes 10 to 13 of the certificate.
      const MemberWindow window = readMemberWindow(memberPathOf(hit), found.offset, found.length);
      ASSERT_EQ(window.status, MemberWindow::Status::read);
      EXPECT_EQ(window.bytes, Bytes(der.begin() + found.offset, der.begin() + found.offset + found.length));
    }
  }
}

TEST(KeyStoreScan, APlainScanLeavesKeyStoresAsBytes) {
  TempTree tree;
  const Bytes store = javaKeyStore(JavaStoreType::jks, 2, {{"c", {derCertificate(3)}}});
  tree.file("cacerts", store);
  // Relies on archives being off by default; scanWithArchives has to switch it on.
  FileScanner scanner{FileScanner::Options{}};
  std::vector<std::string> paths;
  std::mutex lock;
  // Calls of this callback share one vector, hence the lock; it is read only after scan has
  // returned.
  scanner.scan(tree.root().string(), [&](Hit hit) {
    const std::lock_guard guard(lock);
    paths.push_back(hit.path);
  }, [](const FileScanner::Progress&) {});
  // Exactly one hit, under the full path on disk and with no alias step behind it.
  EXPECT_EQ(paths, std::vector<std::string>{tree.path("cacerts").string()});
}

}  // namespace
}  // namespace vellum
