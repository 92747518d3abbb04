// SPDX-License-Identifier: MIT
// The fleet as JSON lines: one "copy" object per copy, written as read,
// one "host" object per host with its totals and its verdict, and one
// "stray" object per entry of the folder that belongs to no host. The path
// is valid UTF-8 text; "pathBytes" carries the real bytes, base64-encoded,
// when they differ from it.
#include "base/JsonText.h"
#include "base/Utf8.h"
#include "cli/JsonLines.h"
#include "cli/merge/MergeForm.h"
#include "cli/RunCompare.h"
#include "matching/Base64.h"

namespace vellum {
namespace {

// Turns a merge's results into JSON text, one object per line, passing each finished line to the
// write callback as soon as it is built. Nothing is held between calls, so lines come out in the
// order the methods are called and end() has nothing to flush. Besides copies, hosts and strays,
// each change since a baseline gets a line whose "type" is the kind of change. Copies, changes and
// strays share one helper for their path members, which compares the text with the raw bytes and
// adds the second member only when they differ.
std::string pathMembers(const std::string& text, const std::string& bytes) {
  std::string members = R"("path":)" + jsonString(text);
  if (bytes != text) {
    members += R"(,"pathBytes":)" + jsonString(encodeBase64(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  }
  return members;
}

class JsonLinesForm final : public MergeForm {
 public:
  explicit JsonLinesForm(Write write) : write_(std::move(write)) {}

  void copy(const MergedCopy& copy) override {
    std::string line = R"({"type":"copy","host":)" + jsonString(copy.host) + R"(,"machine":)" + jsonString(copy.machine) + "," +
                       pathMembers(copy.path, copy.pathBytes);
    // Optional members are left out when empty rather than written as "", so a reader must test
    // for their presence.
    if (!copy.package.empty()) line += R"(,"package":)" + jsonString(copy.package);
    line += R"(,"certificate":)" + jsonString(copy.certificate) + R"(,"encoding":)" + jsonString(copy.encoding);
    if (!copy.storedAs.empty()) line += R"(,"storedAs":)" + jsonString(copy.storedAs);
    // An empty extent is written as "fragment", so this member is present on every copy line.
    line += R"(,"offset":)" + std::to_string(copy.offset) + R"(,"length":)" + std::to_string(copy.length) +
            R"(,"extent":)" + jsonString(copy.extent.empty() ? "fragment" : copy.extent) + R"(,"sha256":)" + jsonString(copy.sha256) + "}\n";
    write_(line);
  }

  void host(const HostResult& result, const HostVerdict& verdict) override {
    std::string line = R"({"type":"host","host":)" + jsonString(result.name) + R"(,"machine":)" + jsonString(result.machine) +
                       R"(,"state":)" + jsonString(rawValue(result.state)) + R"(,"roots":)" + std::to_string(result.roots.size()) +
                       R"(,"files":)" + std::to_string(result.files) + R"(,"found":)" + std::to_string(result.found) +
                       R"(,"copies":)" + std::to_string(result.copies) + R"(,"unreadable":)" + std::to_string(result.unreadable) +
                       R"(,"notFullySearched":)" + std::to_string(result.notFullySearched) +
                       R"(,"status":)" + std::to_string(verdict.status) + R"(,"meaning":)" + jsonString(verdict.meaning);
    // "leftOut" is the number of mounts and "leftOutMounts" lists them; a host that left none out
    // has neither member.
    if (!result.leftOut.empty()) {
      line += R"(,"leftOut":)" + std::to_string(result.leftOut.size()) + R"(,"leftOutMounts":[)";
      for (const LeftOutMount& mount : result.leftOut) {
        // The loop variable is a reference into the vector, so comparing addresses finds the first
        // element, the one that takes no comma before it.
        if (&mount != &result.leftOut.front()) line += ",";
        line += R"({"path":)" + jsonString(repairUtf8(mount.path)) + R"(,"fileSystem":)" + jsonString(mount.fileSystem) + "}";
      }
      line += "]";
    }
    // Tests whether there is a status, not its value: an exit status of 0 is still written.
    if (result.commandStatus) line += R"(,"commandStatus":)" + std::to_string(*result.commandStatus);
    if (!result.commandError.empty()) line += R"(,"stderr":)" + jsonString(repairUtf8(result.commandError));
    write_(line + "}\n");
  }

  void changes(const HostResult& result, const RunChanges& changes) override {
    for (const CopyChange& change : changes.changes) {
      // Unchanged copies get no line, so a host where everything stayed adds nothing here.
      if (change.kind == CopyChange::Kind::stayed) continue;
      std::string line = R"({"type":)" + jsonString(rawValue(change.kind)) + R"(,"host":)" + jsonString(result.name) + "," +
                         pathMembers(repairUtf8(change.path), change.path) + R"(,"certificate":)" + jsonString(change.certificate) +
                         R"(,"encoding":)" + jsonString(rawValue(change.encoding));
      // A negative offset means that side has none, and its member is omitted; 0 is a real offset,
      // the start of the file, and is written.
      if (change.oldOffset >= 0) line += R"(,"oldOffset":)" + std::to_string(change.oldOffset);
      if (change.newOffset >= 0) line += R"(,"newOffset":)" + std::to_string(change.newOffset);
      write_(line + "}\n");
    }
  }

  void stray(std::string_view name) override {
    write_(R"({"type":"stray",)" + pathMembers(repairUtf8(name), std::string(name)) + "}\n");
  }

  void end() override {}

 private:
  Write write_;
};

}  // namespace

std::unique_ptr<MergeForm> makeJsonLinesForm(MergeForm::Write write) { return std::make_unique<JsonLinesForm>(std::move(write)); }

}  // namespace vellum
