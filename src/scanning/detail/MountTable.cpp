// SPDX-License-Identifier: MIT
#include "scanning/detail/MountTable.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <cstdint>
#include <vector>

#include "base/FileDescriptor.h"
#include "base/WholeFile.h"

namespace vellum::detail {
namespace {

// The fields of one line, split at spaces.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const std::size_t end = line.find(' ');
    // A space at the very start leaves `end` at 0 and adds nothing, so a run of spaces yields no
    // empty fields.
    if (end != 0) fields.push_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end + 1);
  }
  return fields;
}

// Succeeds only if the whole text is one decimal number that fits: "98" passes, while "98x" stops
// early at the x, and empty text or a sign fails.
bool readNumber(std::string_view text, unsigned& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

MountTable MountTable::ofThisProcess() {
  // A machine with thousands of mounts (containers) lists well under this.
  constexpr std::int64_t kMostListed = 64 * 1024 * 1024;  // 64 MiB
  const FileDescriptor listing(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
  if (!listing.isOpen()) return {};
  const WholeFile text = readWholeStream(listing.get(), kMostListed);
  return text.isRead() ? parse(text.bytes) : MountTable();
}

MountTable MountTable::parse(std::string_view mountinfo) {
  MountTable table;
  while (!mountinfo.empty()) {
    const std::size_t end = mountinfo.find('\n');
    const std::string_view line = mountinfo.substr(0, end);
    // A last line without a newline must consume everything here: `npos + 1` wraps to 0 and the
    // loop would never end.
    mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": a
    // varying number of optional fields ends at "-", and the type follows.
    const std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.size() < 7) continue;
    // Six fixed fields come first, so the search starts at index 6. In the example "master:1" is
    // at 6, "-" at 7 and the type "ext3" at 8.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // Leaves out a line with no "-" as well as one that ends at it, so the read of `separator + 1`
    // below stays in range.
    if (separator + 1 >= fields.size()) continue;
    const std::string_view device = fields[2];
    const std::size_t colon = device.find(':');
    unsigned major = 0;
    unsigned minor = 0;
    if (colon == std::string_view::npos || !readNumber(device.substr(0, colon), major) ||
        !readNumber(device.substr(colon + 1), minor)) {
      continue;
    }
    // A device mounted in several places is listed once for each; `emplace` keeps the first type.
    // `makedev` packs the pair into the form `st_dev` has, which `typeOf` looks up.
    table.types_.emplace(makedev(major, minor), std::string(fields[separator + 1]));
  }
  return table;
}

// The view points into the table's own string, so it must not outlive the table.
std::string_view MountTable::typeOf(dev_t device) const {
  const auto found = types_.find(device);
  return found == types_.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace vellum::detail
