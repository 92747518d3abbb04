// SPDX-License-Identifier: MIT
#include "ui/RunText.h"

#include <gtest/gtest.h>

#include "UiFixtures.h"

namespace vellum {
namespace {

// Passed explicitly so that the expected digit grouping does not depend on the locale of the
// machine running the tests.
const QLocale kUnitedStates(QLocale::English, QLocale::UnitedStates);

// The number counts hits, one per file, and not the findings inside them. While scanning, the word
// "scanning" takes the place of the number.
TEST(RunText, SummaryShowsScanningOrTheNumberOfFilesFound) {
  vellum::Run run = testing::sampleRun("/srv/data");
  EXPECT_EQ(summaryText(run, true, kUnitedStates).toStdString(), "/srv/data \u00B7 scanning");
  EXPECT_EQ(summaryText(run, false, kUnitedStates).toStdString(), "/srv/data \u00B7 4 found");
  // Grows the four sample hits to 1234 with copies of the first, enough for a thousands separator
  // to appear.
  run.hits.resize(1234, run.hits.front());
  // Grouped as the status line groups it.
  EXPECT_EQ(summaryText(run, false, kUnitedStates).toStdString(), "/srv/data \u00B7 1,234 found");
  // German groups with a full stop, so the separator must come from the locale passed in and not
  // be a fixed comma.
  EXPECT_EQ(summaryText(run, false, QLocale(QLocale::German, QLocale::Germany)).toStdString(),
            "/srv/data \u00B7 1.234 found");
  EXPECT_TRUE(statusText({run, false, run.root, std::nullopt}, kUnitedStates).contains(QStringLiteral("1,234 found")));
  // A stopped run holds part of the tree only, and says so.
  run.stopped = true;
  EXPECT_EQ(summaryText(run, false, kUnitedStates).toStdString(), "/srv/data \u00B7 1,234 found \u00B7 stopped");
  // Scanning wins over the stopped flag. No number is shown in this form, so the locale can be
  // left out.
  EXPECT_EQ(summaryText(run, true).toStdString(), "/srv/data \u00B7 scanning");
}

TEST(RunText, StatusLineForms) {
  vellum::Run run = testing::sampleRun("/srv");
  // The files and duration are set before the copies below are taken, so every variant made from
  // `run` shares 18,422 files and 65.4 seconds, shown as 0:01:05.
  run.files = 18422;
  run.duration = 65.4;
  const std::string directory = "/srv/web";
  const std::string noDirectory;
  const std::optional<std::string> noError;
  const std::optional<std::string> error = "Permission denied";
  vellum::Run stopped = run;
  stopped.stopped = true;
  vellum::Run unreadableOne = run;
  unreadableOne.unreadable = 1;
  vellum::Run unreadableMany = run;
  unreadableMany.unreadable = 1234;
  // Built afresh rather than copied from `run`: no files, no hits and a duration of 0.4 seconds,
  // which must come out as 0:00:00 and not round up.
  vellum::Run empty = testing::sampleRun("/");
  empty.hits.clear();
  empty.files = 0;
  empty.duration = 0.4;
  // Copied from `unreadableOne`, so its line shows both counts, the unreadable file before the
  // three not fully searched.
  vellum::Run inArchives = unreadableOne;
  inArchives.archives = true;
  inArchives.notFullySearched = 3;
  // A single hit, to check that the filter's part says "1 of 1 file" and not "files".
  vellum::Run oneHit = run;
  oneHit.hits.resize(1);

  // The input's fields are, in order, the run, whether it is scanning, the current folder, the
  // save error, the number of files a filter leaves and the seconds scanned so far. The last two
  // may be omitted. A filter count of 0 is still shown, as "0 of 4 files shown", whereas nullopt
  // shows nothing. The rate is files over seconds, rounded: 18422 / 12.4 = 1485.6 gives 1,486. At
  // 0.4 seconds the time appears without a rate, and once the run has finished the elapsed time is
  // ignored in favour of its duration.
  const struct {
    const char* name;
    StatusInput input;
    const char* text;
  } cases[] = {
      {"done", {run, false, directory, noError}, "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 done in 0:01:05"},
      {"stopped", {stopped, false, directory, noError},
       "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 stopped after 0:01:05"},
      {"scanning", {run, true, directory, noError}, "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 /srv/web"},
      {"scanning before the first folder", {run, true, noDirectory, noError},
       "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 "},
      {"scanning hides the save error", {run, true, directory, error},
       "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 /srv/web"},
      {"not saved", {run, false, directory, error},
       "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 done in 0:01:05 \u00B7 not saved: Permission denied"},
      {"one unreadable", {unreadableOne, false, directory, noError},
       "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 1 unreadable \u00B7 done in 0:01:05"},
      {"unreadable grouped", {unreadableMany, false, directory, noError},
       "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 1,234 unreadable \u00B7 done in 0:01:05"},
      {"a filter leaves two files", {run, false, directory, noError, 2},
       "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 done in 0:01:05 \u00B7 2 of 4 files shown"},
      {"a filter in a run of one file", {oneHit, false, directory, noError, 1},
       "/srv \u00B7 18,422 files \u00B7 1 found \u00B7 done in 0:01:05 \u00B7 1 of 1 file shown"},
      {"a filter while scanning", {run, true, directory, noError, 0},
       "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 /srv/web \u00B7 0 of 4 files shown"},
      {"scanning for 12.4 s", {run, true, directory, noError, std::nullopt, 12.4},
       "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 0:00:12 \u00B7 1,486 files/s \u00B7 /srv/web"},
      {"no rate in the first second", {run, true, directory, noError, std::nullopt, 0.4},
       "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 0:00:00 \u00B7 /srv/web"},
      {"no time once finished", {run, false, directory, noError, std::nullopt, 12.4},
       "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 done in 0:01:05"},
      {"inside archives, three not fully searched", {inArchives, false, directory, error},
       "/srv \u00B7 18,422 files \u00B7 4 found \u00B7 1 unreadable \u00B7 3 not fully searched \u00B7 done in 0:01:05 "
       "\u00B7 not saved: Permission denied"},
      {"nothing found in under half a second", {empty, false, noDirectory, noError},
       "/ \u00B7 0 files \u00B7 0 found \u00B7 done in 0:00:00"},
  };
  for (const auto& entry : cases) {
    // The case's name is printed on failure, since many of the expected lines differ only in one
    // part.
    EXPECT_EQ(statusText(entry.input, kUnitedStates).toStdString(), entry.text) << entry.name;
  }
}

TEST(RunText, CertificateNamesAreDistinctInOrderOfFirstAppearance) {
  // The names alternate B, A, B, A, so sorting them would give "A, B" and listing each finding
  // would give four names. Differing encodings do not make a name distinct.
  const Hit hit{"/a", {{"B", Encoding::base64, 10, 20},
                       {"A", Encoding::der, 20, 48},
                       {"B", Encoding::der, 30, 48},
                       {"A", Encoding::base64, 40, 20}}};
  EXPECT_EQ(certificateNames(hit).toStdString(), "B, A");
  EXPECT_EQ(certificateNames(Hit{"/b", {{"A", Encoding::der, 0, 48}}}).toStdString(), "A");
}

// The order is fixed and does not follow the findings: in "/both" the DER finding comes first, at
// offset 0, yet Base64 is listed first. Two findings of one encoding name it once.
TEST(RunText, FormatListsBase64BeforeDer) {
  const struct {
    Hit hit;
    const char* text;
  } cases[] = {
      {{"/both", {{"A", Encoding::der, 0, 48}, {"A", Encoding::base64, 100, 20}}}, "Base64, DER"},
      {{"/der", {{"A", Encoding::der, 0, 48}, {"B", Encoding::der, 100, 48}}}, "DER"},
      {{"/base64", {{"A", Encoding::base64, 0, 20}}}, "Base64"},
  };
  for (const auto& entry : cases) EXPECT_EQ(formatText(entry.hit).toStdString(), entry.text) << entry.hit.path;
}

// Offset and length are left out of the label, so two findings of one certificate in the same
// encoding read alike.
TEST(RunText, FindingLabelNamesCertificateAndEncoding) {
  EXPECT_EQ(findingLabel({"AAA Certificate Services", Encoding::der, 0, 48}).toStdString(),
            "AAA Certificate Services \u00B7 DER");
  EXPECT_EQ(findingLabel({"AAA Certificate Services", Encoding::base64, 0, 20}).toStdString(),
            "AAA Certificate Services \u00B7 Base64");
}

TEST(RunText, PathsTextIsSortedByteWiseWithoutTrailingLineFeed) {
  // Line feeds stand only between paths: none for an empty list or a single path, two for three
  // paths.
  EXPECT_EQ(pathsText({}).toStdString(), "");
  EXPECT_EQ(pathsText({"/srv/one.pem"}).toStdString(), "/srv/one.pem");
  // Upper case sorts before lower case byte-wise.
  EXPECT_EQ(pathsText({"/srv/b.pem", "/srv/a.pem", "/srv/Z.pem"}).toStdString(), "/srv/Z.pem\n/srv/a.pem\n/srv/b.pem");
}

}  // namespace
}  // namespace vellum
