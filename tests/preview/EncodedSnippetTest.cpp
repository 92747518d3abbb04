// SPDX-License-Identifier: MIT
// The preview of a copy stored encoded: its run as the file holds it,
// text for base64 and hex and a hex dump for UTF-16, highlighted from the
// run's start, never widened, and only the start of a long run.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "matching/Base64.h"
#include "preview/Preview.h"
#include "support/ByteBuilders.h"
#include "support/EncodedForms.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

Found encodedFound(std::int64_t offset, std::int64_t length, Encoding encoding, StoredAs storedAs) {
  Found found{Target::all().at(2).name, encoding, offset, length};
  found.storedAs = storedAs;
  return found;
}

TEST(EncodedSnippet, TheRunIsShownAsTheFileHoldsIt) {
  testing::TempTree tree;
  const std::string run = encodeBase64(testing::asBytes(testing::pemOf(2)));
  const std::string before = "    certificate-authority-data: ";
  const std::string path = tree.file("kubeconfig", before + run + "\n    server: x\n").string();
  const Snippet::LoadResult loaded =
      Snippet::load(path, encodedFound(static_cast<std::int64_t>(before.size()), static_cast<std::int64_t>(run.size()),
                                       Encoding::base64, StoredAs::base64),
                    Target::all());
  const auto* snippet = std::get_if<Snippet>(&loaded);
  ASSERT_NE(snippet, nullptr);
  EXPECT_EQ(snippet->extent, Extent::fragment);
  EXPECT_EQ(snippet->offset, static_cast<std::int64_t>(before.size()));
  EXPECT_EQ(snippet->length, static_cast<std::int64_t>(run.size()));
  const auto* body = std::get_if<Snippet::Text>(&snippet->body);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->match, run);
}

TEST(EncodedSnippet, ALongRunShowsItsStartAndUtf16IsAHexDump) {
  testing::TempTree tree;
  std::string utf16;
  for (int copy = 0; copy < 4; ++copy) utf16 += testing::utf16(testing::pemOf(2), false, copy == 0);
  const std::string path = tree.file("ca16.pem", utf16).string();
  const Snippet::LoadResult loaded = Snippet::load(
      path, encodedFound(0, static_cast<std::int64_t>(utf16.size()), Encoding::base64, StoredAs::utf16), Target::all());
  const auto* snippet = std::get_if<Snippet>(&loaded);
  ASSERT_NE(snippet, nullptr);
  EXPECT_EQ(snippet->offset, 0);
  EXPECT_EQ(snippet->length, 4096);
  EXPECT_TRUE(std::holds_alternative<Snippet::Hex>(snippet->body));
}

}  // namespace
}  // namespace vellum
