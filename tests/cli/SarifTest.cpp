// SPDX-License-Identifier: MIT
// The SARIF log checked against what the SARIF 2.1.0 schema requires of
// each object this command writes (no copy of the schema is packaged for
// Debian, and the tests fetch nothing): the log's version and runs, each
// run's tool.driver.name, each rule's id, each result's message text, a
// ruleIndex within the rules and pointing at the rule of its ruleId, an
// artifactLocation whose uri is a relative reference resolved by a declared
// uriBaseId, and a region with a non-negative byteOffset and byteLength.
#include "cli/Sarif.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <map>
#include <set>

#include "cli/ChildProcess.h"
#include "cli/SchemaCheck.h"
#include "matching/TargetInfo.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::ChildProcess;
using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// Whether `uri` is a URI reference made only of characters RFC 3986 allows.
bool isUriReference(std::string_view uri) {
  for (std::size_t index = 0; index < uri.size(); ++index) {
    const auto byte = static_cast<unsigned char>(uri[index]);
    if (byte == '%') {
      if (index + 2 >= uri.size() || !std::isxdigit(static_cast<unsigned char>(uri[index + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(uri[index + 2]))) {
        return false;
      }
      continue;
    }
    if (!std::isalnum(byte) && std::string_view("-._~:/?#[]@!$&'()*+,;=").find(static_cast<char>(byte)) == std::string_view::npos) return false;
  }
  return true;
}

// The findings the log holds, as "uri@offset+length"; fails the test on
// anything the schema refuses.
std::vector<std::string> validatedResults(const std::string& log) {
  simdjson::dom::parser parser;
  element root;
  EXPECT_EQ(parser.parse(log).get(root), simdjson::SUCCESS) << log;
  EXPECT_EQ(root["version"].get_string().value(), "2.1.0");
  std::vector<std::string> found;
  array runs;
  EXPECT_EQ(root["runs"].get(runs), simdjson::SUCCESS);
  for (const element run : runs) {
    object driver;
    EXPECT_EQ(run["tool"]["driver"].get(driver), simdjson::SUCCESS);
    EXPECT_FALSE(driver["name"].get_string().value().empty());
    std::vector<std::string> ruleIds;
    // Each array is named before it is walked: a range over a temporary
    // result would read a parse that has ended.
    const array rules = driver["rules"].get_array().value();
    for (const element rule : rules) {
      ruleIds.emplace_back(rule["id"].get_string().value());
      EXPECT_FALSE(rule["shortDescription"]["text"].get_string().value().empty());
      EXPECT_FALSE(rule["fullDescription"]["text"].get_string().value().empty());
    }
    object bases;
    EXPECT_EQ(run["originalUriBaseIds"].get(bases), simdjson::SUCCESS);
    const array results = run["results"].get_array().value();
    for (const element result : results) {
      EXPECT_FALSE(result["message"]["text"].get_string().value().empty());
      std::int64_t ruleIndex = -1;
      if (result["ruleIndex"].get(ruleIndex) == simdjson::SUCCESS) {
        EXPECT_GE(ruleIndex, 0);
        EXPECT_LT(ruleIndex, static_cast<std::int64_t>(ruleIds.size()));
        EXPECT_EQ(result["ruleId"].get_string().value(), ruleIds.at(static_cast<std::size_t>(ruleIndex)));
      }
      const array locations = result["locations"].get_array().value();
      for (const element location : locations) {
        const element physical = location["physicalLocation"];
        const std::string_view uri = physical["artifactLocation"]["uri"].get_string().value();
        EXPECT_TRUE(isUriReference(uri)) << uri;
        EXPECT_FALSE(uri.starts_with('/')) << uri;
        const std::string_view base = physical["artifactLocation"]["uriBaseId"].get_string().value();
        std::string_view baseUri;
        EXPECT_EQ(bases[base]["uri"].get(baseUri), simdjson::SUCCESS) << base;
        EXPECT_TRUE(baseUri.ends_with('/')) << baseUri;
        // A finding inside an archive has no region: its offset is the member's.
        element region;
        if (physical["region"].get(region) != simdjson::SUCCESS) {
          found.emplace_back(uri);
          continue;
        }
        std::int64_t offset = -1, length = -1;
        EXPECT_EQ(region["byteOffset"].get(offset), simdjson::SUCCESS);
        EXPECT_EQ(region["byteLength"].get(length), simdjson::SUCCESS);
        EXPECT_GE(offset, 0);
        EXPECT_GT(length, 0);
        found.push_back(std::string(uri) + "@" + std::to_string(offset) + "+" + std::to_string(length));
      }
    }
  }
  return found;
}

TEST(Sarif, OneRulePerCertificateOneResultPerFinding) {
  vellum::Run run;
  run.root = "/srv/repo/";
  run.hits = {{"/srv/repo/a b/ca.pem", {{Target::all()[2].name, Encoding::base64, 412, 20}, {Target::all()[2].name, Encoding::der, 9, 48}}},
              {"/srv/repo/x\xFF.der", {{Target::all()[0].name, Encoding::der, 0, 48}}}};
  const std::string log = sarifLog({run}, {}, Target::all(), "0.1.0");
  EXPECT_EQ(validatedResults(log), (std::vector<std::string>{"a%20b/ca.pem@412+20", "a%20b/ca.pem@9+48", "x%FF.der@0+48"}));
  EXPECT_NE(log.find("\"id\":\"" + std::string("D7A7A0FB5D7E2731D771E9484EBCDEF71D5F0C3E0A2948782BC83EE0EA699EF4") + "\""), std::string::npos);
  EXPECT_NE(log.find(R"("uri":"file:///srv/repo/")"), std::string::npos) << log;
}

// The file a result points at is the one on disk, as the hit's steps say:
// a plain file under a folder named "dir!" is that file, not a member of a
// file "dir", and a member's file is its outermost archive.
TEST(Sarif, ResultsPointAtTheFileTheStepsName) {
  const std::string& name = Target::all()[0].name;
  vellum::Run run;
  run.root = "/srv/repo";
  run.archives = true;
  run.hits = {{"/srv/repo/dir!/x.pem", {{name, Encoding::base64, 7, 20}}},
              {"/srv/repo/a.jar!/lib/b.zip!/c.der", {{name, Encoding::der, 3, 48}}, {{"lib/b.zip", 1}, {"c.der", 0}}},
              {"/srv/repo/odd!/in.zip!/n!/m.der", {{name, Encoding::der, 5, 48}}, {{"n!/m.der", 2}}}};
  const std::string log = sarifLog({run}, {}, Target::all(), "0.1.0");
  EXPECT_EQ(validatedResults(log), (std::vector<std::string>{"dir%21/x.pem@7+20", "a.jar", "odd%21/in.zip"}));
  EXPECT_NE(log.find("of the member lib/b.zip!/c.der)"), std::string::npos) << log;
  EXPECT_NE(log.find("of the member n!/m.der)"), std::string::npos) << log;
  EXPECT_EQ(log.find("of the member x.pem"), std::string::npos) << log;
}

// The mount points a scan left out are notes of its invocation, each
// naming its place; a scan that left none out carries none.
TEST(Sarif, TheMountPointsLeftOutAreNotesOfTheInvocation) {
  vellum::Run run;
  run.root = "/";
  run.leftOut = {{"/home", "ext4"}, {"/srv/a b", "nfs4"}};
  simdjson::dom::parser parser;
  const std::string log = sarifLog({run}, {}, Target::all(), "0.1.0");
  element root;
  ASSERT_EQ(parser.parse(log).get(root), simdjson::SUCCESS) << log;
  element invocation;
  ASSERT_EQ(root["runs"].at(0)["invocations"].at(0).get(invocation), simdjson::SUCCESS) << log;
  array list;
  ASSERT_EQ(invocation["toolExecutionNotifications"].get(list), simdjson::SUCCESS) << log;
  std::vector<std::string> notes;
  for (const element note : list) {
    EXPECT_EQ(note["level"].get_string().value(), "note");
    notes.emplace_back(std::string(note["message"]["text"].get_string().value()) + " @ " +
                       std::string(note["locations"].at(0)["physicalLocation"]["artifactLocation"]["uri"].get_string().value()));
  }
  EXPECT_EQ(notes, (std::vector<std::string>{"mount point left out, not entered: /home (ext4) @ file:///home",
                                             "mount point left out, not entered: /srv/a b (nfs4) @ file:///srv/a%20b"}));
  EXPECT_EQ(invocation["properties"]["leftOut"].get_int64().value(), 2);
  // What -x or --local asked to leave out is no failure of the run.
  EXPECT_TRUE(invocation["executionSuccessful"].get_bool().value());

  run.leftOut.clear();
  EXPECT_EQ(sarifLog({run}, {}, Target::all(), "0.1.0").find("toolExecutionNotifications"), std::string::npos);
}

TEST(Sarif, TheCommandWritesOneLogForAllRoots) {
  testing::TempTree tree;
  tree.file("one/ca.der", ByteView(Target::all()[2].certificate));
  tree.dir("two");
  const ChildProcess::Result result =
      ChildProcess({VELLUM_SCAN_PATH, "--format", "sarif", tree.path("one").string(), tree.path("two").string()}).finish();
  EXPECT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> found = validatedResults(result.out);
  ASSERT_FALSE(found.empty()) << result.out;
  EXPECT_TRUE(found.front().starts_with("ca.der@")) << found.front();
}

TEST(Sarif, TheCommandNamesAPlainFileUnderAFolderEndingInBang) {
  testing::TempTree tree;
  tree.file("dir!/ca.der", ByteView(Target::all()[2].certificate));
  const ChildProcess::Result result = ChildProcess({VELLUM_SCAN_PATH, "-z", "--format", "sarif", tree.root().string()}).finish();
  EXPECT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> found = validatedResults(result.out);
  ASSERT_FALSE(found.empty()) << result.out;
  for (const std::string& uri : found) EXPECT_TRUE(uri.starts_with("dir%21/ca.der@")) << uri;
}

// The invocation of each run: its answer whole or not, and why not.
struct Invocation {
  bool successful = false;
  std::vector<std::string> notifications;  // "id: text"
};

Invocation invocationOf(const std::string& log, std::size_t runIndex) {
  simdjson::dom::parser parser;
  const element invocation = parser.parse(log).value()["runs"].at(runIndex)["invocations"].at(0);
  Invocation read;
  read.successful = invocation["executionSuccessful"].get_bool().value();
  array notifications;
  if (invocation["toolExecutionNotifications"].get(notifications) == simdjson::SUCCESS) {
    for (const element notification : notifications) {
      read.notifications.push_back(std::string(notification["descriptor"]["id"].get_string().value()) + ": " +
                                   std::string(notification["message"]["text"].get_string().value()));
    }
  }
  return read;
}

// Each way a root's answer falls short makes the run unsuccessful, with a
// notification that says how, so that a pipeline uploading the log never
// shows a partial scan as a clean one.
TEST(Sarif, ARunWhoseAnswerIsNotWholeSaysSoAndWhy) {
  vellum::Run stopped;
  stopped.root = "/srv";
  stopped.stopped = true;
  vellum::Run unreadable;
  unreadable.root = "/srv";
  unreadable.unreadable = 3;
  vellum::Run archives;
  archives.root = "/srv";
  archives.archives = true;
  archives.notFullySearched = 2;
  archives.notFullySearchedFiles = {{"/srv/a.zip", "encrypted"}};
  vellum::Run missing;
  missing.root = "/gone";
  vellum::Run whole;
  whole.root = "/srv";
  const struct {
    const char* name;
    vellum::Run run;
    RootOutcome outcome;
    Invocation expected;
  } cases[] = {
      {"stopped", stopped, {"/srv", 0, 0, true, false, 0}, {false, {"stopped: the scan was stopped before it ended"}}},
      {"unreadable", unreadable, {"/srv", 0, 3, false, false, 0}, {false, {"unreadable: 3 files or folders could not be read"}}},
      {"archives", archives, {"/srv", 0, 0, false, false, 2},
       {false, {"not-fully-searched: /srv/a.zip: not fully searched: encrypted", "not-fully-searched: 1 more archives not fully searched"}}},
      {"missing root", missing, {"/gone", 0, 0, false, true, 0}, {false, {"root-unreadable: /gone could not be read"}}},
      {"whole", whole, {"/srv", 0, 0, false, false, 0}, {true, {}}},
  };
  for (const auto& testCase : cases) {
    const std::string log = sarifLog({testCase.run}, {testCase.outcome}, Target::all(), "0.1.0");
    testing::keepForSchemaCheck("VELLUM_SARIF_OUTPUTS", std::string("invocation-") + testCase.name + ".sarif", log);
    const Invocation invocation = invocationOf(log, 0);
    EXPECT_EQ(invocation.successful, testCase.expected.successful) << testCase.name;
    EXPECT_EQ(invocation.notifications, testCase.expected.notifications) << testCase.name;
  }
}

TEST(Sarif, ACopyInAMemberIsPlacedInANestedArtifactAtTheMembersOffset) {
  vellum::Run run;
  run.root = "/srv";
  run.archives = true;
  run.hits = {{"/srv/app.jar!/lib/inner.zip!/ca.der", {{Target::all()[2].name, Encoding::der, 353, 48}}, {{"lib/inner.zip", 4}, {"ca.der", 0}}},
              {"/srv/dir!/ca.der", {{Target::all()[2].name, Encoding::der, 9, 48}}}};
  const std::string log = sarifLog({run}, {}, Target::all(), "0.1.0");
  testing::keepForSchemaCheck("VELLUM_SARIF_OUTPUTS", "members.sarif", log);
  simdjson::dom::parser parser;
  const element parsed = parser.parse(log).value()["runs"].at(0);
  std::vector<std::string> artifacts;  // "uri<parentIndex"
  const array list = parsed["artifacts"].get_array().value();
  for (const element artifact : list) {
    std::int64_t parent = -1;
    if (artifact["parentIndex"].get(parent) != simdjson::SUCCESS) parent = -1;
    artifacts.push_back(std::string(artifact["location"]["uri"].get_string().value()) + "<" + std::to_string(parent));
  }
  EXPECT_EQ(artifacts, (std::vector<std::string>{"app.jar<-1", "lib/inner.zip<0", "ca.der<1", "dir%21/ca.der<-1"}));
  const element member = parsed["results"].at(0);
  EXPECT_EQ(member["locations"].at(0)["physicalLocation"]["artifactLocation"]["uri"].get_string().value(), "app.jar");
  const element related = member["relatedLocations"].at(0)["physicalLocation"];
  EXPECT_EQ(related["artifactLocation"]["index"].get_int64().value(), 2);
  EXPECT_EQ(related["region"]["byteOffset"].get_int64().value(), 353);
  const element plain = parsed["results"].at(1);
  EXPECT_EQ(plain["locations"].at(0)["physicalLocation"]["artifactLocation"]["uri"].get_string().value(), "dir%21/ca.der");
  EXPECT_EQ(plain["relatedLocations"].error(), simdjson::NO_SUCH_FIELD);
}

// The line and column of a copy held as text, counted in code points from
// the file's own bytes, with the seam cases of a copy at the start of a
// line and after multi-byte characters.
TEST(Sarif, ACopyHeldAsTextHasItsLineAndColumn) {
  testing::TempTree tree;
  const std::string text = "first line\n\xC3\xA9t\xC3\xA9: AAAA\nBBBB";
  tree.file("notes.txt", text);
  const struct {
    std::int64_t offset;
    std::int64_t line;
    std::int64_t column;
  } cases[] = {{0, 1, 1}, {11, 2, 1}, {18, 2, 6}, {23, 3, 1}};
  for (const auto& testCase : cases) {
    vellum::Run run;
    run.root = tree.path("").string();
    run.hits = {{tree.path("notes.txt").string(), {{Target::all()[0].name, Encoding::base64, testCase.offset, 4}}}};
    simdjson::dom::parser parser;
    const std::string log = sarifLog({run}, {}, Target::all(), "0.1.0");
    const element region = parser.parse(log).value()["runs"].at(0)["results"].at(0)["locations"].at(0)["physicalLocation"]["region"];
    EXPECT_EQ(region["startLine"].get_int64().value(), testCase.line) << testCase.offset;
    EXPECT_EQ(region["startColumn"].get_int64().value(), testCase.column) << testCase.offset;
  }
  // Raw bytes have no line worth giving.
  vellum::Run binary;
  binary.root = tree.path("").string();
  binary.hits = {{tree.path("notes.txt").string(), {{Target::all()[0].name, Encoding::der, 11, 48}}}};
  simdjson::dom::parser parser;
  const std::string log = sarifLog({binary}, {}, Target::all(), "0.1.0");
  EXPECT_EQ(parser.parse(log).value()["runs"].at(0)["results"].at(0)["locations"].at(0)["physicalLocation"]["region"]["startLine"].error(),
            simdjson::NO_SUCH_FIELD);
}

// A copy keeps its fingerprint when it moves within its file, and two
// copies that differ in certificate, file, member or form do not share one.
TEST(Sarif, EachCopyHasAFingerprintThatSurvivesAMove) {
  const auto fingerprint = [](const Hit& hit) {
    vellum::Run run;
    run.root = "/srv";
    run.hits = {hit};
    simdjson::dom::parser parser;
    const std::string log = sarifLog({run}, {}, Target::all(), "0.1.0");
    return std::string(parser.parse(log).value()["runs"].at(0)["results"].at(0)["partialFingerprints"]["vellumCopy/v1"].get_string().value());
  };
  const std::string& aaa = Target::all()[2].name;
  const std::string original = fingerprint({"/srv/a.pem", {{aaa, Encoding::base64, 10, 20}}});
  EXPECT_EQ(fingerprint({"/srv/a.pem", {{aaa, Encoding::base64, 900, 20}}}), original);
  const std::vector<std::string> others{
      fingerprint({"/srv/b.pem", {{aaa, Encoding::base64, 10, 20}}}),
      fingerprint({"/srv/a.pem", {{Target::all()[0].name, Encoding::base64, 10, 20}}}),
      fingerprint({"/srv/a.pem", {{aaa, Encoding::der, 10, 48}}}),
      fingerprint({"/srv/a.pem!/x", {{aaa, Encoding::base64, 10, 20}}, {{"x", 0}}}),
      fingerprint({"/srv/a.pem!/x", {{aaa, Encoding::base64, 10, 20}}, {{"x", 1}}}),
  };
  for (const std::string& other : others) EXPECT_NE(other, original);
  EXPECT_EQ(std::set<std::string>(others.begin(), others.end()).size(), others.size());
}

// Against an earlier scan each result says where it stands, and what is
// gone is a result of its own, so that code scanning can close its alert.
TEST(Sarif, AgainstABaselineEachResultSaysWhetherItIsNew) {
  const std::string& aaa = Target::all()[2].name;
  const std::string& tls = Target::all()[0].name;
  vellum::Run before;
  before.root = "/srv";
  before.archives = true;
  before.hits = {{"/srv/kept.pem", {{aaa, Encoding::base64, 10, 20}}},
                 {"/srv/edited.pem", {{aaa, Encoding::der, 5, 48}}},
                 {"/srv/app.jar!/gone.der", {{tls, Encoding::der, 7, 48}}, {{"gone.der", 2}}}};
  vellum::Run now = before;
  now.hits = {{"/srv/kept.pem", {{aaa, Encoding::base64, 10, 20}}},
              {"/srv/edited.pem", {{aaa, Encoding::der, 900, 48}}},
              {"/srv/new.pem", {{tls, Encoding::base64, 3, 20}}}};
  const std::vector<vellum::Run> baseline{before};
  const std::string log = sarifLog({now}, {}, Target::all(), "0.1.0", &baseline);
  testing::keepForSchemaCheck("VELLUM_SARIF_OUTPUTS", "baseline.sarif", log);
  simdjson::dom::parser parser;
  std::map<std::string, std::string> states;  // message -> baselineState
  const array results = parser.parse(log).value()["runs"].at(0)["results"].get_array().value();
  std::vector<std::string> absentUris;
  for (const element result : results) {
    std::string_view state;
    ASSERT_EQ(result["baselineState"].get(state), simdjson::SUCCESS);
    states[std::string(result["message"]["text"].get_string().value())] = std::string(state);
    if (state == "absent") {
      absentUris.emplace_back(result["locations"].at(0)["physicalLocation"]["artifactLocation"]["uri"].get_string().value());
    }
  }
  EXPECT_EQ(states, (std::map<std::string, std::string>{
                        {aaa + " (Base64, 20 bytes at offset 10)", "unchanged"},
                        {aaa + " (DER, 48 bytes at offset 900)", "updated"},
                        {tls + " (Base64, 20 bytes at offset 3)", "new"},
                        {tls + " (DER, 48 bytes at offset 7 of the member gone.der), gone since the baseline", "absent"},
                    }));
  // The copy that is gone is placed by its recorded steps: in the archive.
  EXPECT_EQ(absentUris, std::vector<std::string>{"app.jar"});
  // Without a baseline no result carries a state.
  EXPECT_EQ(sarifLog({now}, {}, Target::all(), "0.1.0").find("baselineState"), std::string::npos);
}

}  // namespace
}  // namespace vellum
