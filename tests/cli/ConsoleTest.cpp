// SPDX-License-Identifier: MIT
#include "cli/Console.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

// Checks the text shown to a person: the line for a hit in each of its forms, and the progress
// line cut to the terminal's width. Paths and certificate names can hold control characters, so
// the tests compare exact bytes, escaped where a terminal may show them and raw where a NUL ends
// the path.
TEST(Console, HitLineListsEveryFindingInOrder) {
  const Hit hit{"/srv/ca bundle.pem",
                {{"emSign Root TLS CA - G3", Encoding::base64, 10, 20}, {"AAA Certificate Services", Encoding::der, 1000, 48}}};
  EXPECT_EQ(hitLine(hit),
            "/srv/ca bundle.pem: emSign Root TLS CA - G3 (Base64 at 10), AAA Certificate Services (DER at 1000)");
}

TEST(Console, HitTextForEachLineForm) {
  // The first flag leaves only the path, the second ends the path with a NUL. With the NUL the
  // path keeps its real newline, so a program can open it; without it the newline is written as
  // "\n" to keep one hit on one line.
  const Hit hit{"/srv/a\nb.pem", {{"AAA Certificate Services", Encoding::der, 7, 48}}};
  const std::string findings = "AAA Certificate Services (DER at 7)";
  EXPECT_EQ(hitText(hit, false, false), "/srv/a\\nb.pem: " + findings + "\n");
  EXPECT_EQ(hitText(hit, true, false), "/srv/a\\nb.pem\n");
  EXPECT_EQ(hitText(hit, false, true), std::string("/srv/a\nb.pem") + '\0' + findings + "\n");
  EXPECT_EQ(hitText(hit, true, true), std::string("/srv/a\nb.pem") + '\0');
}

// A certificate's name is chosen by whoever made the certificate.
TEST(Console, CertificateNamesAreTerminalSafe) {
  const Hit hit{"/srv/a.pem", {{"Root\x1B[2J\n/etc/forged: AAA\u202E", Encoding::der, 7, 48}}};
  const std::string findings = "Root\\033[2J\\n/etc/forged: AAA\\342\\200\\256 (DER at 7)";
  EXPECT_EQ(hitText(hit, false, false), "/srv/a.pem: " + findings + "\n");
  EXPECT_EQ(hitText(hit, false, true), std::string("/srv/a.pem") + '\0' + findings + "\n");
}

TEST(Console, ProgressLineShowsTheFolderTerminalSafe) {
  // U+202E is three bytes in UTF-8, hence three octal escapes. At 20 columns 19 are usable; the
  // counts take 9, which leaves 10 for the ellipsis and the last 9 characters of the escaped path.
  const FileScanner::Progress progress{1, 0, "/srv/dir\x1B[2J\x1B[31m\u202E"};
  EXPECT_EQ(progressLine(progress, 80), "1 file \u00B7 /srv/dir\\033[2J\\033[31m\\342\\200\\256");
  // Cut from the start after escaping, so no cut can uncover an ESC.
  EXPECT_EQ(progressLine(progress, 20), "1 file \u00B7 \u20262\\200\\256");
}

TEST(Console, ProgressLineFitsTheTerminal) {
  const FileScanner::Progress progress{12345, 2, "/srv/www/static/\u00E9t\u00E9"};
  const std::string counts = "12,345 files \u00B7 2 unreadable \u00B7 ";  // 30 columns
  // At 49 columns 48 are usable, which leaves 18 after the counts: the ellipsis and the last 17 of
  // the path's 19 characters. At 32 only one column is left, so the folder is dropped. The counts
  // themselves are never cut, even at 10.
  const struct {
    std::size_t columns;
    std::string line;
  } cases[] = {
      {80, counts + "/srv/www/static/\u00E9t\u00E9"},
      {50, counts + "/srv/www/static/\u00E9t\u00E9"},  // 30 + 19 + the last column kept free
      {49, counts + "\u2026rv/www/static/\u00E9t\u00E9"},
      {35, counts + "\u2026\u00E9t\u00E9"},
      {32, counts},
      {10, counts},
  };
  for (const auto& c : cases) EXPECT_EQ(progressLine(progress, c.columns), c.line) << c.columns;

  EXPECT_EQ(progressLine({7, 0, ""}, 80), "7 files \u00B7 ");
}

}  // namespace
}  // namespace vellum
