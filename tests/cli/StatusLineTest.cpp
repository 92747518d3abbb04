#include "cli/StatusLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vellum {
namespace {

TEST(StatusLine, GroupsDigitsByThousands) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {-1234, "-1,234"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(groupedDigits(c.value), c.text) << c.value;
}

TEST(StatusLine, RoundsDurationsToTheNearestSecond) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.0, "0:00:00"},       {0.49, "0:00:00"},     {0.5, "0:00:01"},
      {65.0, "0:01:05"},      {3599.6, "1:00:00"},   {36000 + 59 * 60 + 59, "10:59:59"},
      {-3.0, "0:00:00"},      {std::numeric_limits<double>::quiet_NaN(), "0:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(clockDuration(c.seconds), c.text) << c.seconds;
}

TEST(StatusLine, SummarisesAFinishedRun) {
  vellum::Run run;
  run.root = "/srv/www";
  run.files = 1234;
  run.duration = 5.2;
  run.hits = {{"/srv/www/a.pem", {}}, {"/srv/www/b.der", {}}, {"/srv/www/c.der", {}}};

  EXPECT_EQ(statusLine(run), "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 done in 0:00:05");

  run.unreadable = 1;
  run.stopped = true;
  EXPECT_EQ(statusLine(run), "/srv/www \u00B7 1,234 files \u00B7 3 found \u00B7 1 unreadable \u00B7 stopped after 0:00:05");

  run.hits.clear();
  run.unreadable = 2000;
  EXPECT_EQ(statusLine(run), "/srv/www \u00B7 1,234 files \u00B7 0 found \u00B7 2,000 unreadable \u00B7 stopped after 0:00:05");
}

}  // namespace
}  // namespace vellum
