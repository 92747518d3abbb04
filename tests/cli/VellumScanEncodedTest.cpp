// SPDX-License-Identifier: MIT
// Copies stored encoded, through the command: found only with -z, printed
// with their form, carried as "storedAs" in JSON lines, named in SARIF,
// and read back so by --merge, whose table shows the same form.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cli/ChildProcess.h"
#include "matching/Target.h"
#include "support/ByteBuilders.h"
#include "support/EncodedForms.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::ChildProcess;
using testing::TempTree;

const std::string kProgram = VELLUM_SCAN_PATH;

// One file in each stored form, and where its run starts.
class VellumScanEncodedTest : public ::testing::Test {
 protected:
  // Each write call returns the encoded file's bytes and stores in its last argument the offset
  // where the encoded run starts. The tests build their expected lines from those offsets.
  VellumScanEncodedTest() {
    const std::string pem = testing::pemOf(2);
    // The hex dump holds certificate 0 and the two PEM forms hold certificate 2, so the expected
    // names differ by file.
    const Bytes& der = Target::all()[0].certificate;
    const auto& forms = testing::encodedForms();
    // Forms are picked by position: 0, 7 and 13 must stay Base64 of PEM, hex of DER and UTF-16 PEM
    // in encodedForms(), or the texts expected below no longer match.
    kubeconfig = tree.file("kubeconfig", forms[0].write(testing::asBytes(pem), kubeconfigAt)).string();
    dump = tree.file("ca.hex", forms[7].write(der, dumpAt)).string();
    wide = tree.file("ca16.pem", forms[13].write(testing::asBytes(pem), wideAt)).string();
    ::setenv("DPKG_ADMINDIR", data.path("no-dpkg").c_str(), 1);
  }
  // The variable belongs to the whole test process and would otherwise outlast this fixture.
  ~VellumScanEncodedTest() override { ::unsetenv("DPKG_ADMINDIR"); }

  // Runs the command to its end with the options first and the tree's root last, so an option that
  // takes a value must bring it along, as in {"--format", "sarif"}.
  [[nodiscard]] ChildProcess::Result scan(std::vector<std::string> options) const {
    std::vector<std::string> arguments{kProgram};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(tree.root().string());
    ChildProcess child(arguments);
    return child.finish();
  }

  TempTree tree;
  TempTree data;  // the data home and the merge's folder, outside the scanned tree
  std::string kubeconfig, dump, wide;
  std::int64_t kubeconfigAt = 0, dumpAt = 0, wideAt = 0;
};

TEST_F(VellumScanEncodedTest, FoundOnlyWithLookingInsideAndPrintedWithTheirForm) {
  const ChildProcess::Result plain = scan({});
  // Status 1 goes with a run that found nothing, 0 with one that found something.
  EXPECT_EQ(plain.status, 1) << plain.out;
  EXPECT_TRUE(plain.out.empty()) << plain.out;

  const ChildProcess::Result inside = scan({"-z"});
  EXPECT_EQ(inside.status, 0) << inside.err;
  const std::string aaa = Target::all()[2].name;
  for (const std::string& line :
       {kubeconfig + ": " + aaa + " (Base64 of PEM at " + std::to_string(kubeconfigAt) + ")",
        dump + ": " + Target::all()[0].name + " (hex of DER at " + std::to_string(dumpAt) + ")",
        wide + ": " + aaa + " (UTF-16 PEM at " + std::to_string(wideAt) + ")"}) {
    // A search rather than an equality, so the order of the hits is free; the added newline
    // demands that the form ends the line. With an offset of 120 the kubeconfig line ends in
    // "(Base64 of PEM at 120)".
    EXPECT_NE(inside.out.find(line + "\n"), std::string::npos) << line << "\n" << inside.out;
  }
}

TEST_F(VellumScanEncodedTest, JsonLinesSarifAndTheMergeCarryTheForm) {
  const ChildProcess::Result lines = scan({"-z", "--json-lines"});
  ASSERT_EQ(lines.status, 0) << lines.err;
  // The value names the outer encoding alone, "Base64" where the printed form says "Base64 of
  // PEM".
  for (const char* storedAs : {R"("storedAs":"Base64")", R"("storedAs":"hex")", R"("storedAs":"UTF-16")"}) {
    EXPECT_NE(lines.out.find(storedAs), std::string::npos) << storedAs << "\n" << lines.out;
  }

  const ChildProcess::Result sarif = scan({"-z", "--format", "sarif"});
  EXPECT_NE(sarif.out.find("(Base64 of PEM, "), std::string::npos) << sarif.out.substr(0, 2000);
  EXPECT_NE(sarif.out.find("(hex of DER, "), std::string::npos);

  const std::filesystem::path results = data.path("results");
  std::filesystem::create_directories(results);
  // Both streams are temporaries, closed at the end of their statements, so the files are complete
  // before the merge starts.
  std::ofstream(results / "web1.jsonl") << lines.out;
  std::ofstream(results / "web1.status") << "0\n";
  ChildProcess merge({kProgram, "--merge", results.string()});
  const ChildProcess::Result merged = merge.finish();
  for (const char* form : {"Base64 of PEM", "hex of DER", "UTF-16 PEM"}) {
    EXPECT_NE(merged.out.find(form), std::string::npos) << form << "\n" << merged.out;
  }
  // Merging to JSON lines shows that the form survives being read and written out again.
  ChildProcess again({kProgram, "--merge", results.string(), "--format", "json-lines"});
  const ChildProcess::Result mergedLines = again.finish();
  EXPECT_NE(mergedLines.out.find(R"("storedAs":"UTF-16")"), std::string::npos) << mergedLines.out;
}

}  // namespace
}  // namespace vellum
