// SPDX-License-Identifier: MIT
// --merge --format cyclonedx: the fleet as one CycloneDX inventory, one
// component per host holding the certificates found on it. A host's
// copies arrive before its verdict, so only the host being read is held:
// its component is written whole when its verdict comes, and the document
// closes with which hosts' answers are complete.
#include "cli/CycloneDx.h"
#include "cli/merge/MergeForm.h"
#include "cli/TerminalText.h"

namespace vellum {
namespace {

class CycloneDxForm final : public MergeForm {
 public:
  explicit CycloneDxForm(Write write) : write_(std::move(write)), facts_(certificateFactsOf(Target::all())) {
    write_(cycloneDxOpening(VELLUM_VERSION, {}));
  }

  void copy(const MergedCopy& copy) override {
    host_.add(copy.certificate, copy.sha256, {copy.path, copy.offset, copy.encoding, copy.extent});
  }

  void host(const HostResult& result, const HostVerdict& verdict) override {
    const std::string ref = "host/" + result.name;
    std::vector<std::pair<std::string, std::string>> properties;
    if (!result.machine.empty()) properties.emplace_back("machine", result.machine);
    for (const RootOutcome& root : result.roots) properties.emplace_back("root", root.root);
    properties.emplace_back("answer", verdict.meaning);
    write_((written_ ? "," : "") + machineComponent(ref, result.name, properties, certificateComponents(host_, facts_, ref + "/")));
    written_ = true;
    (verdict.status == kExitTrouble ? incomplete_ : complete_).push_back(ref);
    host_ = {};
  }

  // Changes since a baseline are another report's matter: an inventory
  // lists what is there now.
  void changes(const HostResult&, const RunChanges&) override {}
  void stray(std::string_view) override {}

  void end() override { write_(cycloneDxClosing(complete_, incomplete_)); }

 private:
  Write write_;
  CertificateFacts facts_;
  FoundCertificates host_;
  bool written_ = false;
  std::vector<std::string> complete_;
  std::vector<std::string> incomplete_;
};

}  // namespace

std::unique_ptr<MergeForm> makeCycloneDxForm(MergeForm::Write write) {
  return std::make_unique<CycloneDxForm>(std::move(write));
}

}  // namespace vellum
