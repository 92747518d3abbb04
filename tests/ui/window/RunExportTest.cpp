// SPDX-License-Identifier: MIT
#include "ui/window/RunExport.h"

#include <gtest/gtest.h>

#include <fstream>

#include "history/RunJson.h"
#include "records/Run.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

TEST(RunExport, OneRowPerFindingInOrderWithCrlf) {
  vellum::Run run;
  run.hits = {{"/srv/a,b.pem", {{"AAA Certificate Services", Encoding::base64, 412, 20},
                                {"emSign Root TLS CA - G3", Encoding::der, 900, 48}}},
              {"/srv/c.der", {{"emSign ECC Root CA - G3", Encoding::der, 27, 48}}}};
  EXPECT_EQ(findingsCsv(run),
            "path,certificate,encoding,offset,length,uri\r\n"
            "\"/srv/a,b.pem\",AAA Certificate Services,Base64,412,20,file:///srv/a%2Cb.pem\r\n"
            "\"/srv/a,b.pem\",emSign Root TLS CA - G3,DER,900,48,file:///srv/a%2Cb.pem\r\n"
            "/srv/c.der,emSign ECC Root CA - G3,DER,27,48,file:///srv/c.der\r\n");
  EXPECT_EQ(findingsCsv(vellum::Run{}), "path,certificate,encoding,offset,length,uri\r\n");
}

// A file named as a formula is not evaluated when the export is opened in
// a spreadsheet, in the path and in the certificate name alike.
TEST(RunExport, FormulaLikeFieldsAreNeutralised) {
  vellum::Run run;
  run.hits = {{"=HYPERLINK(1)", {{"@evil", Encoding::der, 0, 48}}}};
  EXPECT_EQ(findingsCsv(run),
            "path,certificate,encoding,offset,length,uri\r\n"
            "'=HYPERLINK(1),'@evil,DER,0,48,file://%3DHYPERLINK%281%29\r\n");
}

// An export replaces the chosen file whole, or leaves it as it was.
TEST(RunExport, ExportReplacesTheFileWholeOrNotAtAll) {
  testing::TempTree tree;
  vellum::Run run;
  run.root = "/srv";
  run.hits = {{"/srv/c.der", {{"emSign ECC Root CA - G3", Encoding::der, 27, 48}}}};
  const auto contentOf = [](const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };
  const std::filesystem::path csv = tree.file("out/findings.csv", "an older export");
  std::filesystem::permissions(csv, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                        std::filesystem::perms::group_read | std::filesystem::perms::group_write);
  EXPECT_FALSE(exportRun(run, false, csv));
  EXPECT_EQ(contentOf(csv), findingsCsv(run));
  EXPECT_EQ(std::filesystem::status(csv).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read |
                std::filesystem::perms::group_write)
      << "a replaced export keeps its mode";
  EXPECT_FALSE(exportRun(run, true, tree.path("out/run.json")));
  EXPECT_EQ(contentOf(tree.path("out/run.json")), writeRunJson(run));

  // A folder where the file should go: the export fails and leaves no trace.
  tree.file("out/taken/inside", "kept");
  EXPECT_TRUE(exportRun(run, false, tree.path("out/taken")));
  EXPECT_EQ(contentOf(tree.path("out/taken/inside")), "kept");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(tree.path("out"))) ++entries;
  EXPECT_EQ(entries, 3U);
}

}  // namespace
}  // namespace vellum
