// SPDX-License-Identifier: MIT
// A hit's name, from the walk to every place it leaves the command: file
// and member names that are valid UTF-8, that are not, and that hold a
// newline, each checked in -0, --json, --json-lines and a saved run. The
// bytes must be the real ones wherever a program acts on them, and the text
// valid UTF-8 wherever it is read as text.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "cli/ChildProcess.h"
#include "history/History.h"
#include "history/RunJson.h"
#include "matching/Base64.h"
#include "support/ArchiveBuilder.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::ChildProcess;
using testing::TempTree;

const std::string kProgram = VELLUM_SCAN_PATH;

Bytes withCertificate() {
  Bytes der = testing::filler(300);
  testing::plant(der, 40, testing::derFragment(0));
  return der;
}

std::string decoded(std::string_view base64) {
  const std::optional<Bytes> bytes = decodeBase64(base64);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(not base64)");
}

// The "found" lines of --json-lines output, as path bytes: "pathBytes"
// where present, else "path", which must be valid text either way.
std::vector<std::string> jsonLinePaths(const std::string& output) {
  std::vector<std::string> paths;
  simdjson::dom::parser parser;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    const simdjson::padded_string line(output.substr(start, end - start));
    simdjson::dom::object object;
    EXPECT_FALSE(parser.parse(line).get_object().get(object)) << line;
    std::string_view type;
    std::string_view path;
    std::string_view bytes;
    if (object["type"].get_string().get(type) || type != "found") continue;
    EXPECT_FALSE(object["path"].get_string().get(path));
    EXPECT_TRUE(isValidUtf8(path));
    if (object["pathBytes"].get_string().get(bytes) == simdjson::SUCCESS) {
      EXPECT_NE(repairUtf8(decoded(bytes)), decoded(bytes)) << "pathBytes written for valid UTF-8";
      EXPECT_EQ(repairUtf8(decoded(bytes)), path);
      paths.push_back(decoded(bytes));
    } else {
      paths.emplace_back(path);
    }
  }
  return paths;
}

struct NameCase {
  const char* label;
  std::string file;    // the file's name in the tree
  std::string member;  // the member holding the certificate; none for a plain file
  testing::Format format = testing::Format::gnutar;
  // Compressed, so that the certificate is found in the member only.
  testing::Filter filter = testing::Filter::none;
};

class VellumScanNamesTest : public ::testing::TestWithParam<NameCase> {
 protected:
  VellumScanNamesTest() { ::setenv("DPKG_ADMINDIR", data.path("no-dpkg").c_str(), 1); }
  ~VellumScanNamesTest() override { ::unsetenv("DPKG_ADMINDIR"); }

  // Writes the case's file and returns the path its hit must carry.
  std::string plant(const NameCase& name) {
    if (name.member.empty()) return tree.file("names/" + name.file, withCertificate()).string();
    const Bytes archive = testing::archive(name.format, name.filter, {{name.member, withCertificate()}});
    return tree.file("names/" + name.file, archive).string() + "!/" + name.member;
  }

  TempTree tree;
  TempTree data;
};

TEST_P(VellumScanNamesTest, TheRealBytesLeaveByEveryOutput) {
  const NameCase& name = GetParam();
  const std::string expected = plant(name);
  const std::string folder = tree.path("names").string();

  const ChildProcess::Result nul = ChildProcess({kProgram, "-z", "-l0", folder}).finish();
  EXPECT_EQ(nul.out, expected + '\0');

  const ChildProcess::Result lines = ChildProcess({kProgram, "-z", "--json-lines", folder}).finish();
  EXPECT_EQ(jsonLinePaths(lines.out), std::vector<std::string>{expected}) << lines.out;

  const ChildProcess::Result json = ChildProcess({kProgram, "-z", "--json", folder}).finish();
  const std::optional<vellum::Run> run = readRunJson(json.out);
  ASSERT_TRUE(run) << json.out;
  ASSERT_EQ(run->hits.size(), 1U);
  EXPECT_EQ(run->hits[0].path, expected);
  if (!name.member.empty()) {
    ASSERT_EQ(run->hits[0].members.size(), 1U);
    EXPECT_EQ(run->hits[0].members[0].name, name.member);
  }
  // The text a reader that predates the bytes sees is valid UTF-8.
  EXPECT_TRUE(isValidUtf8(json.out));
  if (isValidUtf8(expected)) {
    EXPECT_EQ(json.out.find("Bytes\""), std::string::npos) << json.out;
  }

  const TempTree runs;
  (void)ChildProcess({kProgram, "-q", "-z", "--save-to", runs.root().string(), folder}).finish();
  const std::vector<vellum::Run> saved = History(runs.root()).load();
  ASSERT_EQ(saved.size(), 1U);
  ASSERT_EQ(saved[0].hits.size(), 1U);
  EXPECT_EQ(saved[0].hits[0].path, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, VellumScanNamesTest,
    ::testing::Values(NameCase{"Utf8", "caf\xC3\xA9.der", ""},
                      NameCase{"Latin1", "caf\xE9.pem", ""},
                      NameCase{"Newline", "a\nb.der", ""},
                      // A tar from an old system: the name's bytes as they are.
                      NameCase{"TarMemberHighBytes", "old.tgz", "certs/caf\xE9.der", testing::Format::gnutar,
                               testing::Filter::gzip},
                      // A zip's UTF-8 flag over a valid name, which the command,
                      // in the C locale, used to lose.
                      NameCase{"ZipMemberUtf8", "new.zip", "certs/caf\xC3\xA9.der", testing::Format::zip}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// Vellum's own files are no findings: its program, under any name (the
// built-in certificates are stored masked), and the file of the
// certificates added to the app, known by identity rather than by name.
TEST(VellumScanOwnFiles, NeitherTheProgramNorTheAddedCertificatesAreReported) {
  TempTree data;
  (void)data.file("Vellum/Certificates.pem", testing::pemOf(1));
  std::filesystem::copy_file(kProgram, data.path("Vellum/renamed-copy"));
  const std::vector<std::pair<std::string, std::string>> environment{{"XDG_DATA_HOME", data.root().string()},
                                                                     {"DPKG_ADMINDIR", data.path("no-dpkg").string()}};

  const ChildProcess::Result own = ChildProcess({kProgram, "-l", data.root().string()}, environment).finish();
  EXPECT_EQ(own.out, "");
  EXPECT_EQ(own.status, 1) << own.err;

  // The same bytes under the same name elsewhere are a finding like any other.
  TempTree other;
  const std::filesystem::path copy = other.file("Vellum/Certificates.pem", testing::pemOf(1));
  const ChildProcess::Result elsewhere = ChildProcess({kProgram, "-l", other.root().string()}, environment).finish();
  EXPECT_EQ(elsewhere.out, copy.string() + "\n");
}

}  // namespace
}  // namespace vellum
