// SPDX-License-Identifier: MIT
// The CycloneDX inventory of a scan and of a merge: what each component and
// composition says, read back with a JSON parser. Each document made here is
// also handed to `make report-test`, which checks it against the CycloneDX
// 1.6 schema (SchemaCheck.h).
#include "cli/CycloneDx.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <map>

#include "cli/SchemaCheck.h"
#include "cli/merge/MergeForm.h"
#include "matching/TargetInfo.h"

namespace vellum {
namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// The qualified name picks the shared helper in vellum::testing rather than this wrapper. Each
// document is kept under a name of its own; a new test should choose one that is not taken.
void keepForSchemaCheck(const std::string& name, const std::string& document) {
  testing::keepForSchemaCheck("VELLUM_CYCLONEDX_OUTPUTS", name + ".json", document);
}

// value() throws when the element is not a string, and a missing field throws already on its way
// into the parameter. Either way the test fails there instead of comparing an empty text.
std::string text(element value) { return std::string(value.get_string().value()); }

// Each certificate component's name with its occurrences as "location@offset: context".
std::map<std::string, std::vector<std::string>> occurrencesIn(array components) {
  std::map<std::string, std::vector<std::string>> found;
  for (const element component : components) {
    EXPECT_EQ(text(component["type"]), "cryptographic-asset");
    EXPECT_EQ(text(component["cryptoProperties"]["assetType"]), "certificate");
    // The entry is made as soon as the name is read, so a component with an empty list of
    // occurrences still appears in the result and would upset a comparison of the whole map.
    auto& copies = found[text(component["name"])];
    // The array gets a name before the loop. Looping straight over the value of a temporary result
    // could leave the loop with a reference to something already gone.
    const array occurrences = component["evidence"]["occurrences"].get_array().value();
    for (const element occurrence : occurrences) {
      copies.push_back(text(occurrence["location"]) + "@" + std::to_string(occurrence["offset"].get_int64().value()) + ": " +
                       text(occurrence["additionalContext"]));
    }
  }
  return found;
}

// The refs of each composition, by its aggregate.
std::map<std::string, std::vector<std::string>> compositionsIn(element document) {
  std::map<std::string, std::vector<std::string>> byAggregate;
  const array compositions = document["compositions"].get_array().value();
  for (const element composition : compositions) {
    // Compositions with the same aggregate are joined into one list of refs, so the tests compare
    // what is called complete or incomplete and not how many compositions say it.
    auto& refs = byAggregate[text(composition["aggregate"])];
    const array assemblies = composition["assemblies"].get_array().value();
    for (const element ref : assemblies) refs.push_back(text(ref));
  }
  return byAggregate;
}

Run runOfTwoCertificates() {
  Run run;
  run.root = "/srv";
  // Target 2 is in both files and target 0 just in the first, which gives three copies of two
  // certificates. The second hit lies inside an archive, so it also lists its member, and its name
  // holds the byte 0xFF, which is not valid UTF-8.
  run.hits = {{"/srv/a/ca.pem", {{Target::all()[2].name, Encoding::base64, 412, 20}, {Target::all()[0].name, Encoding::der, 900, 48}}},
              {"/srv/app.jar!/certs/x\xFF.der", {{Target::all()[2].name, Encoding::der, 9, 48}}, {{"certs/x\xFF.der", 3}}}};
  return run;
}

TEST(CycloneDx, AScanListsEachCertificateOnceWithEveryCopyAsEvidence) {
  // The outcome reports nothing that falls short: no unreadable files, not stopped, the root was
  // read, and nothing left partly searched. The table of incomplete answers further down sets
  // these same fields one at a time.
  const std::string document = cycloneDxForScan({runOfTwoCertificates()}, {{"/srv", 2, 0, false, false, 0}}, Target::all(), "web1", "1.0");
  keepForSchemaCheck("scan", document);
  simdjson::dom::parser parser;
  // The parser owns the memory that `root` and everything read from it point into. It must stay
  // alive, and must not parse another document, while they are in use.
  const element root = parser.parse(document).value();
  EXPECT_EQ(text(root["specVersion"]), "1.6");
  EXPECT_EQ(text(root["metadata"]["component"]["name"]), "web1");
  // The ref is read from the document, so the test checks that the composition points at this
  // machine's component without fixing how a ref is spelled.
  const std::string hostRef = text(root["metadata"]["component"]["bom-ref"]);
  const auto found = occurrencesIn(root["components"].get_array().value());
  // JSON text must be valid UTF-8, so the 0xFF byte is expected as U+FFFD, the three bytes EF BF
  // BD. Copies are listed in the order of the hits.
  const std::map<std::string, std::vector<std::string>> expected{
      {Target::all()[2].name, {"/srv/a/ca.pem@412: Base64", "/srv/app.jar!/certs/x\xEF\xBF\xBD.der@9: DER"}},
      {Target::all()[0].name, {"/srv/a/ca.pem@900: DER"}},
  };
  EXPECT_EQ(found, expected);
  EXPECT_EQ(compositionsIn(root), (std::map<std::string, std::vector<std::string>>{{"complete", {hostRef}}}));
}

TEST(CycloneDx, AKnownCertificateCarriesItsFactsAndHash) {
  const std::string document = cycloneDxForScan({runOfTwoCertificates()}, {{"/srv", 2, 0, false, false, 0}}, Target::all(), "web1", "1.0");
  simdjson::dom::parser parser;
  const element root = parser.parse(document).value();
  const array components = root["components"].get_array().value();
  // Counts the components whose facts were compared. Without it, a document with no components or
  // only unknown names would pass, because the checks in the loop would never run.
  std::size_t checked = 0;
  for (const element component : components) {
    const std::string name = text(component["name"]);
    for (const Target& target : Target::all()) {
      if (target.name != name) continue;
      const TargetInfo info = targetInfo(target);
      const element facts = component["cryptoProperties"]["certificateProperties"];
      EXPECT_EQ(text(facts["subjectName"]), info.subject);
      EXPECT_EQ(text(facts["issuerName"]), info.issuer);
      EXPECT_EQ(text(facts["notValidBefore"]), info.notBefore);
      EXPECT_EQ(text(facts["notValidAfter"]), info.notAfter);
      std::string hash = info.sha256;
      // The document carries the hash as bare lower-case hex, so the fingerprint is brought into
      // that form first: "AB:CD" would become "abcd".
      std::erase(hash, ':');
      // The cast to unsigned char is needed because tolower is undefined for negative values other
      // than EOF, and a plain char may be negative.
      for (char& character : hash) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
      EXPECT_EQ(text(component["hashes"].at(0)["content"]), hash);
      ++checked;
    }
  }
  // Two, not three: the certificate found in both files must be a single component. Listed once
  // per copy, it would be counted twice here.
  EXPECT_EQ(checked, 2U);
}

// Each way a root's answer falls short marks the machine incomplete and
// says why.
TEST(CycloneDx, AnAnswerThatIsNotCompleteIsSaidInTheCompositions) {
  const struct {
    const char* name;
    RootOutcome outcome;
    std::string why;
  } cases[] = {
      {"stopped", {"/srv", 0, 0, true, false, 0}, "/srv: stopped before the scan ended"},
      {"root-unreadable", {"/srv", 0, 0, false, true, 0}, "/srv: the root could not be read"},
      {"unreadable", {"/srv", 0, 3, false, false, 0}, "/srv: 3 unreadable"},
      {"not-fully-searched", {"/srv", 0, 0, false, false, 2}, "/srv: 2 not fully searched"},
  };
  for (const auto& testCase : cases) {
    // No runs are passed, so the verdict can come from the outcome alone.
    const std::string document = cycloneDxForScan({}, {testCase.outcome}, Target::all(), "web1", "1.0");
    keepForSchemaCheck(std::string("incomplete-") + testCase.name, document);
    simdjson::dom::parser parser;
    const element root = parser.parse(document).value();
    const std::string hostRef = text(root["metadata"]["component"]["bom-ref"]);
    // The whole map is compared, so the machine must be listed as incomplete and must not also be
    // listed as complete.
    EXPECT_EQ(compositionsIn(root), (std::map<std::string, std::vector<std::string>>{{"incomplete", {hostRef}}})) << testCase.name;
    std::vector<std::string> reasons;
    const array properties = root["metadata"]["component"]["properties"].get_array().value();
    for (const element property : properties) {
      // Other properties on the component are passed over. The reasons gathered here must be
      // exactly the one expected, so a row also fails if a second shortcoming is claimed.
      if (text(property["name"]) == "vellum:incomplete") reasons.push_back(text(property["value"]));
    }
    EXPECT_EQ(reasons, std::vector<std::string>{testCase.why}) << testCase.name;
  }
}

TEST(CycloneDx, ACertificateVellumDoesNotKnowIsNamedWithoutFacts) {
  vellum::Run run;
  run.root = "/srv";
  // The name matches no entry of Target::all(), which is where subject, dates and hash are looked
  // up.
  run.hits = {{"/srv/x.pem", {{"Someone's Root", Encoding::base64, 5, 20}}}};
  const std::string document = cycloneDxForScan({run}, {{"/srv", 1, 0, false, false, 0}}, Target::all(), "web1", "1.0");
  keepForSchemaCheck("unknown-certificate", document);
  simdjson::dom::parser parser;
  const element component = parser.parse(document).value()["components"].at(0);
  EXPECT_EQ(text(component["name"]), "Someone's Root");
  // A field that must be absent is tested through error(), since value() would throw. Leaving the
  // field out differs from writing it empty, which would fail here.
  EXPECT_TRUE(component["cryptoProperties"]["certificateProperties"].error() == simdjson::NO_SUCH_FIELD);
  EXPECT_TRUE(component["hashes"].error() == simdjson::NO_SUCH_FIELD);
}

TEST(CycloneDx, AMergeHasAComponentPerHostHoldingWhatWasFoundThere) {
  std::string document;
  // The form hands its text to the callback in pieces, which are joined in `document`. The lambda
  // holds a reference, so the string must live as long as the form.
  const std::unique_ptr<MergeForm> form = makeCycloneDxForm([&document](std::string_view text) { document += text; });
  const std::string sha256 = targetInfo(Target::all()[2]).sha256;
  for (const char* path : {"/etc/ssl/certs/java/cacerts", "/opt/app/ca.pem"}) {
    // A copy names its host itself, and web1's copies are handed over before host() is called for
    // web1. No offset is set, which is why the occurrences below read "@0".
    MergedCopy copy;
    copy.host = "web1";
    copy.path = path;
    copy.certificate = Target::all()[2].name;
    copy.encoding = "DER";
    copy.extent = "whole certificate";
    copy.sha256 = sha256;
    form->copy(copy);
  }
  HostResult web1;
  web1.name = "web1";
  web1.roots = {{"/", 2, 0, false, false, 0}};
  form->host(web1, {0, "0: found", {}});
  HostResult web2;
  web2.name = "web2";
  web2.state = HostState::unreachable;
  // An unreachable host is still handed over, though it has no copies and no roots, so that the
  // document says nothing is known for sure about it.
  form->host(web2, {2, "2: not a complete answer (unreachable)", {}});
  // end() comes after the last host, and the text is read back only after it.
  form->end();
  keepForSchemaCheck("merge", document);

  simdjson::dom::parser parser;
  const element root = parser.parse(document).value();
  const array hosts = root["components"].get_array().value();
  std::map<std::string, std::map<std::string, std::vector<std::string>>> byHost;
  std::map<std::string, std::string> refs;
  for (const element host : hosts) {
    EXPECT_EQ(text(host["type"]), "device");
    refs[text(host["name"])] = text(host["bom-ref"]);
    array nested;
    // get(nested) returns an error code instead of throwing, so a host without nested components
    // counts as one with nothing found. The condition is evaluated first, so `nested` is filled
    // before occurrencesIn reads it.
    byHost[text(host["name"])] = host["components"].get(nested) != simdjson::SUCCESS ? std::map<std::string, std::vector<std::string>>{}
                                                                                      : occurrencesIn(nested);
  }
  EXPECT_EQ(byHost["web1"], (std::map<std::string, std::vector<std::string>>{
                                {Target::all()[2].name,
                                 {"/etc/ssl/certs/java/cacerts@0: DER, whole certificate", "/opt/app/ca.pem@0: DER, whole certificate"}}}));
  EXPECT_TRUE(byHost["web2"].empty());
  // Each host is judged by itself: web2 being unreachable must not take "complete" away from web1.
  // The refs come from the device components, so a composition that points at something else
  // fails.
  EXPECT_EQ(compositionsIn(root), (std::map<std::string, std::vector<std::string>>{{"complete", {refs["web1"]}}, {"incomplete", {refs["web2"]}}}));
}

}  // namespace
}  // namespace vellum
