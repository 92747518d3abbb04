// SPDX-License-Identifier: MIT
#include "catalogue/TrustStore.h"

#include <gtest/gtest.h>

#include "catalogue/CertificateFiles.h"
#include "support/CertificateMaker.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::KeyKind;
using testing::TempTree;
using testing::TestKey;
using testing::makeCertificate;
using testing::pemOf;

// Checks that a trust store read from a bundle file and a folder trusts exactly the certificates
// found there, and that a store with neither source is reported as unknown. Certificates are
// written to a temporary tree, read into a store, and looked up again as targets. The helper takes
// the first target of a reading and throws if there is none.
Target targetOf(const Bytes& der) { return std::move(readCertificates(der, "test").targets.at(0)); }

TEST(TrustStore, TrustsTheCertificatesOfTheBundleAndTheFolderByFingerprint) {
  const TestKey key = TestKey::make(KeyKind::ecP256);
  const Bytes inBundle = makeCertificate(key, "In The Bundle", 1);
  const Bytes inFolder = makeCertificate(key, "In The Folder", 2);
  // Same key and same subject as the one in the bundle, but a different certificate, so a lookup
  // by key or by name would wrongly trust it.
  const Bytes sameKeyOtherCertificate = makeCertificate(key, "In The Bundle", 3);
  TempTree tree;
  const std::string bundle = tree.file("ca-certificates.crt", pemOf(inBundle) + pemOf(Target::all()[2].certificate)).string();
  tree.file("certs/folder.der", inFolder);

  const TrustStore store = TrustStore::read(bundle, tree.path("certs").string());
  EXPECT_TRUE(store.isKnown());
  EXPECT_TRUE(store.trusts(targetOf(inBundle)));
  EXPECT_TRUE(store.trusts(targetOf(inFolder)));
  EXPECT_TRUE(store.trusts(Target::all()[2]));
  EXPECT_FALSE(store.trusts(Target::all()[0]));
  // The same key in another certificate is another certificate.
  EXPECT_FALSE(store.trusts(targetOf(sameKeyOtherCertificate)));
}

TEST(TrustStore, AStoreThatCannotBeFoundIsUnknownNotDistrusting) {
  TempTree tree;
  const TrustStore store = TrustStore::read(tree.path("missing.crt").string(), tree.path("missing").string());
  // With nothing to read, trusts() answers false for everything, so a caller must ask isKnown()
  // first to tell "not trusted" from "cannot say".
  EXPECT_FALSE(store.isKnown());
  EXPECT_FALSE(store.trusts(Target::all()[0]));
}

}  // namespace
}  // namespace vellum
