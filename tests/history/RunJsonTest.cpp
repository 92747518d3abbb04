// SPDX-License-Identifier: MIT
#include "history/RunJson.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/Utf8.h"

namespace vellum {
namespace {

using namespace std::chrono;

Run::Clock::time_point utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  return time_point_cast<Run::Clock::duration>(sys_days(std::chrono::year(year) / month / day) + hours(hour) +
                                               minutes(minute) + seconds(second));
}

Run exampleRun() {
  Run run;
  run.id = *Uuid::parse("5B1E2C7A-94D3-4F0B-8E61-C2A7D49B3F08");
  run.root = "/Users/Shared/projects";
  run.started = utc(2025, 3, 14, 9, 26, 53);
  run.duration = 41.27832996845245;
  run.files = 18422;
  run.unreadable = 3;
  run.hits = {
      {"/Users/Shared/projects/certs/aaa-root.cer", {{"AAA Certificate Services", Encoding::der, 353, 48}}},
      {"/Users/Shared/projects/web/ca-bundle.pem",
       {{"emSign Root TLS CA - G3", Encoding::base64, 412, 20},
        {"AAA Certificate Services", Encoding::base64, 1960, 20}}},
  };
  return run;
}

constexpr std::string_view kExampleJson = R"({
  "duration" : 41.27832996845245,
  "files" : 18422,
  "hits" : [
    {
      "found" : [
        {
          "certificate" : "AAA Certificate Services",
          "encoding" : "DER",
          "length" : 48,
          "offset" : 353
        }
      ],
      "path" : "\/Users\/Shared\/projects\/certs\/aaa-root.cer"
    },
    {
      "found" : [
        {
          "certificate" : "emSign Root TLS CA - G3",
          "encoding" : "Base64",
          "length" : 20,
          "offset" : 412
        },
        {
          "certificate" : "AAA Certificate Services",
          "encoding" : "Base64",
          "length" : 20,
          "offset" : 1960
        }
      ],
      "path" : "\/Users\/Shared\/projects\/web\/ca-bundle.pem"
    }
  ],
  "id" : "5B1E2C7A-94D3-4F0B-8E61-C2A7D49B3F08",
  "root" : "\/Users\/Shared\/projects",
  "started" : "2025-03-14T09:26:53Z",
  "stopped" : false,
  "unreadable" : 3
})";

void expectSameRun(const Run& actual, const Run& expected) {
  EXPECT_EQ(actual.id, expected.id);
  EXPECT_EQ(actual.root, expected.root);
  EXPECT_EQ(actual.started, floor<seconds>(expected.started));
  EXPECT_EQ(actual.duration, expected.duration);
  EXPECT_EQ(actual.stopped, expected.stopped);
  EXPECT_EQ(actual.files, expected.files);
  EXPECT_EQ(actual.unreadable, expected.unreadable);
  ASSERT_EQ(actual.hits.size(), expected.hits.size());
  for (std::size_t index = 0; index < actual.hits.size(); ++index) {
    EXPECT_EQ(actual.hits[index].path, expected.hits[index].path);
    EXPECT_EQ(actual.hits[index].found, expected.hits[index].found);
  }
}

// Replaces the first occurrence of `from` in the example with `to`.
std::string exampleWith(std::string_view from, std::string_view to) {
  std::string text(kExampleJson);
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(RunJsonWriter, WritesTheDocumentedExampleByteForByte) {
  EXPECT_EQ(writeRunJson(exampleRun()), kExampleJson);
}

TEST(RunJsonWriter, EscapesSlashQuoteBackslashControlsAndKeepsUtf8) {
  vellum::Run run = exampleRun();
  run.root = "/a\"b\\c\td\xC3\xA9t\xC3\xA9\x01";
  run.hits.clear();
  const std::string json = writeRunJson(run);
  EXPECT_NE(json.find(R"("root" : "\/a\"b\\c\td)" "\xC3\xA9t\xC3\xA9" R"(\u0001")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("hits" : [])"), std::string::npos);
  const auto back = readRunJson(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->root, run.root);
  EXPECT_TRUE(back->hits.empty());
}

// Linux file names are any bytes. A run whose root, paths or certificate
// names are no UTF-8 must still be written as a file the reader accepts,
// with each ill-formed sequence shown as U+FFFD.
// A root, path or member name that is no UTF-8 is written as repaired text,
// so that the file stays JSON, with its real bytes as base64 beside it; a
// certificate's name is only ever text.
TEST(RunJsonWriter, WritesInvalidUtf8AsTextWithTheRealBytesBeside) {
  vellum::Run run = exampleRun();
  run.root = "/srv/caf\xE9";                 // Latin-1 e-acute
  run.hits[0].path = "/srv/\xFF\xFEname";   // no UTF-8 at all
  run.hits[1].members = {Member{"old\xE9.tar", 3}, Member{"inner.pem", 0}};
  run.hits[1].found[0].certificate = "cut \xE2\x82";  // a truncated sequence
  const std::string json = writeRunJson(run);
  ASSERT_TRUE(isValidUtf8(json)) << json;
  EXPECT_NE(json.find(R"("rootBytes" : "L3Nydi9jYWbp")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("pathBytes" : "L3Nydi\/\/\/m5hbWU=")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("nameBytes" : "b2xk6S50YXI=")"), std::string::npos) << json;
  // Only where the bytes are not the text: one member name of the two.
  EXPECT_EQ(json.find("nameBytes"), json.rfind("nameBytes")) << json;
  const auto back = readRunJson(json);
  ASSERT_TRUE(back.has_value()) << json;
  EXPECT_EQ(back->root, run.root);
  EXPECT_EQ(back->hits[0].path, run.hits[0].path);
  EXPECT_EQ(back->hits[1].members, run.hits[1].members);
  EXPECT_EQ(back->hits[1].found[0].certificate, "cut \uFFFD");
  EXPECT_EQ(writeRunJson(*back), json);
}

// The bytes beside a name are the truth only when they agree with it; a
// member that cannot be decoded, or whose bytes repair to other text, makes
// the file malformed, like any other member of the wrong form.
TEST(RunJsonReader, RefusesNameBytesThatDisagreeWithTheText) {
  vellum::Run run = exampleRun();
  run.hits[0].path = "/srv/caf\xE9.pem";
  const std::string json = writeRunJson(run);
  const std::string good = R"("pathBytes" : "L3Nydi9jYWbpLnBlbQ==")";
  ASSERT_NE(json.find(good), std::string::npos) << json;
  const auto with = [&](std::string_view member) {
    std::string changed = json;
    changed.replace(changed.find(good), good.size(), member);
    return readRunJson(changed);
  };
  EXPECT_TRUE(with(good).has_value());
  EXPECT_FALSE(with(R"("pathBytes" : "not base64!")").has_value());
  EXPECT_FALSE(with(R"("pathBytes" : 12)").has_value());
  // "/srv/cafe.pem": valid bytes whose text is not the "path" beside them.
  EXPECT_FALSE(with(R"("pathBytes" : "L3Nydi9jYWZlLnBlbQ==")").has_value());
}

// A duration of -0 (no scan produces one, but a file may hold "-0.0") must
// not change between writes: the reader takes "-0" as the integer 0.
TEST(RunJsonWriter, WritesNegativeZeroAsZeroSoRewritingIsStable) {
  vellum::Run run = exampleRun();
  run.duration = -0.0;
  const std::string json = writeRunJson(run);
  EXPECT_NE(json.find("\"duration\" : 0,"), std::string::npos) << json;
  const auto back = readRunJson(json);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(writeRunJson(*back), json);

  const auto fromFile = readRunJson(exampleWith("41.27832996845245", "-0.0"));
  ASSERT_TRUE(fromFile.has_value());
  const std::string rewritten = writeRunJson(*fromFile);
  EXPECT_EQ(writeRunJson(*readRunJson(rewritten)), rewritten);
  EXPECT_EQ(rewritten, exampleWith("41.27832996845245", "0"));
}

// Any finite duration reads back exactly, and writing it again gives the
// same text; a huge one must not come out as a run of digits the reader
// takes for an integer too large for 64 bits.
TEST(RunJsonWriter, EveryFiniteDurationReadsBackExactly) {
  for (const double duration : {0.1 + 0.2, 41.0, 3.7305490241391126e20, 1e18, -2.5e19, 1e300,
                                std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()}) {
    SCOPED_TRACE(duration);
    vellum::Run run = exampleRun();
    run.duration = duration;
    const std::string json = writeRunJson(run);
    const auto back = readRunJson(json);
    ASSERT_TRUE(back.has_value()) << json.substr(0, 40);
    EXPECT_EQ(back->duration, duration);
    EXPECT_EQ(writeRunJson(*back), json);
  }
}

TEST(RunJsonWriter, RoundTripLosesOnlyTheFractionOfASecond) {
  vellum::Run run = exampleRun();
  run.id = Uuid::random();
  run.started = Run::Clock::now();
  run.duration = 0.1 + 0.2;
  run.stopped = true;
  run.files = INT64_MAX;
  run.unreadable = -5;
  const auto back = readRunJson(writeRunJson(run));
  ASSERT_TRUE(back);
  expectSameRun(*back, run);
}

// The mount points a scan left out are written only when there are any,
// each with its type, a name that is not UTF-8 with its real bytes beside.
TEST(RunJsonWriter, TheMountPointsLeftOutReadBack) {
  EXPECT_EQ(writeRunJson(exampleRun()).find("leftOut"), std::string::npos);
  vellum::Run run = exampleRun();
  run.leftOut = {{"/home", "ext4"}, {"/snap/core22/1122", "squashfs"}, {"/mnt/caf\xE9", ""}};
  const std::string json = writeRunJson(run);
  EXPECT_NE(json.find(R"("fileSystem" : "squashfs")"), std::string::npos) << json;
  const auto back = readRunJson(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->leftOut, run.leftOut);
  EXPECT_EQ(writeRunJson(*back), json);
  for (const auto& [from, to] : {std::pair{R"("fileSystem" : "squashfs",)", ""}, std::pair{R"("fileSystem" : "ext4")", R"("fileSystem" : 4)"}}) {
    std::string broken = json;
    broken.replace(broken.find(from), std::string_view(from).size(), to);
    EXPECT_FALSE(readRunJson(broken).has_value()) << to;
  }
}

TEST(RunJsonWriter, WritesFourDigitYearsAcrossTheClocksRange) {
  for (const char* date : {"1700-01-02T03:04:05Z", "0999-12-31T23:59:59Z", "2262-01-01T00:00:00Z"}) {
    SCOPED_TRACE(date);
    const auto run = readRunJson(exampleWith("2025-03-14T09:26:53Z", date));
    if (std::string_view(date).starts_with("0999")) {
      EXPECT_FALSE(run.has_value());  // before the earliest instant the clock can hold
      continue;
    }
    ASSERT_TRUE(run);
    EXPECT_NE(writeRunJson(*run).find(std::string("\"started\" : \"") + date + "\""), std::string::npos);
  }
}

TEST(RunJsonReader, ReadsTheExample) {
  const auto run = readRunJson(kExampleJson);
  ASSERT_TRUE(run);
  expectSameRun(*run, exampleRun());
}

TEST(RunJsonReader, AcceptsFreeOrderExtraMembersLowerCaseIdAndEscapes) {
  const std::string reordered = R"({"unreadable":3,"stopped":false,"comment":"hand-made",
    "started":"2025-03-14T09:26:53Z","root":"\u002fUsers\/Shared\/projects","id":"5b1e2c7a-94d3-4f0b-8e61-c2a7d49b3f08",
    "hits":[{"path":"/Users/Shared/projects/certs/aaa-root.cer","extra":[1,2],
             "found":[{"offset":353,"length":48,"encoding":"DER","certificate":"AAA Certificate Services","x":null}]},
            {"path":"\/Users\/Shared\/projects\/web\/ca-bundle.pem","found":[
              {"certificate":"emSign Root TLS CA - G3","encoding":"Base64","length":20,"offset":412},
              {"certificate":"AAA Certificate Services","encoding":"Base64","length":20,"offset":1960}]}],
    "files":18422,"duration":41.27832996845245})";
  const auto run = readRunJson(reordered);
  ASSERT_TRUE(run);
  expectSameRun(*run, exampleRun());
  EXPECT_EQ(run->id.toString(), "5B1E2C7A-94D3-4F0B-8E61-C2A7D49B3F08");
}

TEST(RunJsonReader, AcceptsIntegerDurationAndEmptyFound) {
  const auto run = readRunJson(exampleWith("41.27832996845245", "41"));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->duration, 41.0);
  const auto empty = readRunJson(R"({"duration":0,"files":0,"hits":[{"found":[],"path":"/x"}],
    "id":"5B1E2C7A-94D3-4F0B-8E61-C2A7D49B3F08","root":"/","started":"2025-03-14T09:26:53Z",
    "stopped":true,"unreadable":0})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->hits.at(0).found.empty());
}

TEST(RunJsonReader, RefusesTheWholeFileForAnyFault) {
  const std::pair<std::string_view, std::string_view> faults[] = {
      {R"("stopped" : false,)", ""},                            // a missing member
      {R"("stopped" : false)", R"("stopped" : null)"},           // null in its place
      {R"("stopped" : false)", R"("stopped" : 0)"},              // a number for a boolean
      {R"("stopped" : false)", R"("stopped" : "false")"},        // a string for a boolean
      {R"("encoding" : "DER")", R"("encoding" : "der")"},        // wrong letter case
      {R"("2025-03-14T09:26:53Z")", R"("yesterday")"},            // not a date-time
      {R"("2025-03-14T09:26:53Z")", R"("2025-02-30T09:26:53Z")"}, // no such day
      {R"("2025-03-14T09:26:53Z")", R"("2025-03-14 09:26:53Z")"}, // no "T"
      {R"("files" : 18422)", R"("files" : 12.5)"},                // not an integer
      {R"("files" : 18422)", R"("files" : 9223372036854775808)"}, // beyond 64 bits
      {R"("5B1E2C7A-94D3-4F0B-8E61-C2A7D49B3F08")", R"("5B1E2C7A94D34F0B8E61C2A7D49B3F08")"},
      {R"("found" : [)", R"("found" : {"a":[)"},                  // not an array (and invalid JSON)
      {R"("offset" : 1960)", R"("offset" : "1960")"},            // the last found object of the last hit
  };
  for (const auto& [from, to] : faults) {
    SCOPED_TRACE(std::string(from) + " -> " + std::string(to));
    std::string text(kExampleJson);
    const auto at = from == R"("offset" : 1960)" ? text.rfind(from) : text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), to);
    EXPECT_FALSE(readRunJson(text).has_value());
  }
}

TEST(RunJsonReader, RefusesDocumentsThatAreNoRunObject) {
  for (const std::string_view text : {"", "[]", "null", "{}", "\"run\"", "{\"duration\":1", "\xEF\xBB\xBF{}"}) {
    EXPECT_FALSE(readRunJson(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace vellum
