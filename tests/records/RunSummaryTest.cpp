// SPDX-License-Identifier: MIT
#include "records/RunSummary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vellum {
namespace {

// Drives three text functions from tables of input and expected text: grouped numbers, clock
// durations, and the one-line summary that shows both. The tests share no state and can run in any
// order. In the last one nearly all runs are copies of one base run, directly or through another
// copy, so changing a base field alters many expected lines.
TEST(RunSummary, GroupsDigitsWithTheGivenSeparator) {
  const struct {
    // The smallest value has no positive counterpart in 64 bits, so negating it before grouping
    // would overflow; its row expects all 19 digits and the sign.
    std::int64_t value;
    // Text rather than a single character, since a separator may take several bytes in UTF-8.
    const char* separator;
    const char* text;
  } cases[] = {
      {0, ",", "0"},
      {999, ",", "999"},
      {1000, ",", "1,000"},
      {1234567, ",", "1,234,567"},
      {-1234, ",", "-1,234"},
      {std::numeric_limits<std::int64_t>::min(), ",", "-9,223,372,036,854,775,808"},
      {1234567, ".", "1.234.567"},
      {1234567, "\u202F", "1\u202F234\u202F567"},  // narrow no-break space, several bytes
      {1234, "", "1234"},
  };
  for (const auto& c : cases) EXPECT_EQ(groupedDigits(c.value, c.separator), c.text) << c.value;
}

TEST(RunSummary, RoundsDurationsToTheNearestSecond) {
  const struct {
    // Rounding has to come before the split into fields: 59.6 becomes 60 and so 0:01:00, not
    // 0:00:60, and 3599.6 carries into the hour. Negative, NaN and infinite values give zero,
    // while a finite 1e300 is held at 1,000,000,000,000 seconds, which is 277777777:46:40.
    double seconds;
    // Hours are neither padded nor wrapped into days, so 360000 seconds read 100:00:00; minutes
    // and seconds keep two digits.
    const char* text;
  } cases[] = {
      {0.0, "0:00:00"},
      {0.49, "0:00:00"},
      {0.5, "0:00:01"},
      {65.0, "0:01:05"},
      {65.4, "0:01:05"},
      {59.6, "0:01:00"},
      {41.27832996845245, "0:00:41"},
      {12 * 3600 + 34 * 60 + 56, "12:34:56"},
      {3599.6, "1:00:00"},
      {36000 + 59 * 60 + 59, "10:59:59"},
      {360000, "100:00:00"},
      {-3.0, "0:00:00"},
      {std::numeric_limits<double>::quiet_NaN(), "0:00:00"},
      {std::numeric_limits<double>::infinity(), "0:00:00"},
      {1e300, "277777777:46:40"},
  };
  for (const auto& c : cases) EXPECT_EQ(clockDuration(c.seconds), c.text) << c.seconds;
}

TEST(RunSummary, FormsOfTheLine) {
  vellum::Run run;
  run.root = "/srv/www";
  run.files = 1234;
  run.duration = 5.2;
  run.hits = {{"/srv/www/a.pem", {}}, {"/srv/www/b.der", {}}, {"/srv/www/c.der", {}}};
  const std::string inside = "/srv/www/lib";
  // An empty folder name still counts as scanning, because the pointer to it is not null: the line
  // then ends right after its last separator.
  const std::string nowhere;

  vellum::Run stopped = run;
  stopped.stopped = true;
  stopped.unreadable = 1;
  vellum::Run manyUnreadable = stopped;
  // A found count of zero stays in the line, unlike an unreadable count of zero, which drops out.
  manyUnreadable.hits.clear();
  manyUnreadable.unreadable = 2000;
  // Inside archives: the count shows only for a run made with the option,
  // and only when at least one file was not searched to the end.
  vellum::Run archives = stopped;
  archives.archives = true;
  archives.notFullySearched = 1200;
  vellum::Run archivesAllSearched = run;
  archivesAllSearched.archives = true;
  vellum::Run countWithoutArchives = run;
  countWithoutArchives.notFullySearched = 7;
  // Mount points left out: counted, and the first five named.
  vellum::Run oneLeftOut = run;
  oneLeftOut.leftOut = {{"/home", "ext4"}};
  vellum::Run manyLeftOut = stopped;
  // Five names are shown and the rest counted, 1007 - 5 = 1002, so both the total and the
  // remainder are long enough to need grouping.
  for (int index = 1; index <= 1007; ++index) manyLeftOut.leftOut.push_back({"/m" + std::to_string(index), "nfs4"});
  vellum::Run fiveLeftOut = run;
  // Exactly five are all named with no remainder; the sixth, below, is what first brings "1 more".
  fiveLeftOut.leftOut.assign(manyLeftOut.leftOut.begin(), manyLeftOut.leftOut.begin() + 5);
  vellum::Run sixLeftOut = run;
  sixLeftOut.leftOut.assign(manyLeftOut.leftOut.begin(), manyLeftOut.leftOut.begin() + 6);

  const struct {
    // Refers to the runs above without copying them, so they must outlive the table.
    const vellum::Run& run;
    const char* separator;
    // Null means the scan is over and the line ends with the duration.
    const std::string* scanningIn;
    const char* text;
  } cases[] = {
      {run, ",", nullptr, "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 done in 0:00:05"},
      {run, ".", nullptr, "/srv/www \u00B7 1.234 files \u00B7 3 found \u00B7 done in 0:00:05"},
      {stopped, ",", nullptr, "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 1 unreadable \u00B7 stopped after 0:00:05"},
      {manyUnreadable, ",", nullptr,
       "/srv/www \u00B7 1,234 files \u00B7 0 found \u00B7 2,000 unreadable \u00B7 stopped after 0:00:05"},
      // While scanning: the current folder instead of the duration, even
      // when the run is already marked stopped.
      {stopped, ",", &inside, "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 1 unreadable \u00B7 /srv/www/lib"},
      {run, ",", &nowhere, "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 "},
      {archives, ",", nullptr,
       "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 1 unreadable \u00B7 1,200 not fully searched \u00B7 "
       "stopped after 0:00:05"},
      {archives, ",", &inside,
       "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 1 unreadable \u00B7 1,200 not fully searched \u00B7 "
       "/srv/www/lib"},
      {archivesAllSearched, ",", nullptr, "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 done in 0:00:05"},
      {countWithoutArchives, ",", nullptr, "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 done in 0:00:05"},
      {oneLeftOut, ",", nullptr,
       "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 1 mount point left out (/home) \u00B7 done in 0:00:05"},
      {fiveLeftOut, ",", nullptr,
       "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 5 mount points left out (/m1, /m2, /m3, /m4, /m5) \u00B7 "
       "done in 0:00:05"},
      {sixLeftOut, ",", nullptr,
       "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 6 mount points left out (/m1, /m2, /m3, /m4, /m5, 1 more) "
       "\u00B7 done in 0:00:05"},
      {manyLeftOut, ".", &inside,
       "/srv/www \u00B7 1.234 files \u00B7 3 found \u00B7 1 unreadable \u00B7 1.007 mount points left out (/m1, /m2, "
       "/m3, /m4, /m5, 1.002 more) \u00B7 /srv/www/lib"},
  };
  for (const auto& c : cases) EXPECT_EQ(runSummary(c.run, c.separator, c.scanningIn), c.text);
}

}  // namespace
}  // namespace vellum
