// SPDX-License-Identifier: MIT
// Snippet::load: one bounded read around a finding, widened and cut to a body.
#include "preview/Snippet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "archive/MemberPath.h"
#include "archive/MemberWindow.h"
#include "matching/Matcher.h"
#include "base/FileDescriptor.h"
#include "preview/ReadWindow.h"
#include "preview/detail/WindowSnippet.h"

namespace vellum {
namespace detail {

const Snippet::Unreadable noLongerExists{"This file no longer exists."};
const Snippet::Unreadable cannotRead{"Can't read this file."};
const Snippet::Unreadable hasChanged{"The file has changed since the scan."};

}  // namespace detail
namespace {

using detail::cannotRead;
using detail::hasChanged;
using detail::noLongerExists;

constexpr std::int64_t kHexMargin = 64;    // bytes of context around a hex match
constexpr std::int64_t kHexAlignment = 16;  // so every dump line starts at a multiple of 16
constexpr std::size_t kContextLines = 12;  // pieces of text kept on each side of a text match

// Only a missing entry, or a missing folder on the way to it, means the file
// is gone; any other failure to look (a folder we may not search) means it
// may well be there but cannot be read.
bool mayExist(const std::string& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

const Target* targetNamed(const std::vector<Target>& targets, std::string_view name) {
  const auto found = std::find_if(targets.begin(), targets.end(), [&](const Target& target) { return target.name == name; });
  return found == targets.end() ? nullptr : &*found;
}

ByteView slice(ByteView window, std::int64_t from, std::int64_t to) {
  return window.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

Snippet::Hex hexBody(std::int64_t readStart, ByteView window, IndexRange range) {
  const auto size = static_cast<std::int64_t>(window.size());
  const std::int64_t low = std::max<std::int64_t>(range.lower - kHexMargin, 0) / kHexAlignment * kHexAlignment;
  const std::int64_t high =
      std::min((range.upper + kHexMargin + kHexAlignment - 1) / kHexAlignment * kHexAlignment, size);
  const ByteView excerpt = slice(window, low, high);
  return {readStart + low, Bytes(excerpt.begin(), excerpt.end()), {range.lower - low, range.upper - low}};
}

// The last `kContextLines` pieces of `text` cut at line feeds: what follows
// the kContextLines-th line feed from the end.
std::string lastLines(std::string text) {
  std::size_t feeds = 0;
  for (std::size_t at = text.size(); at > 0; --at) {
    if (text[at - 1] == '\n' && ++feeds == kContextLines) return text.substr(at);
  }
  return text;
}

// The first `kContextLines` pieces of `text`: what precedes its
// kContextLines-th line feed.
std::string firstLines(std::string text) {
  std::size_t feeds = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' && ++feeds == kContextLines) return text.substr(0, at);
  }
  return text;
}

// Each part is cleaned on its own, so a character cut by the match's edge
// shows as U+FFFD on both sides rather than shifting the highlight.
Snippet::Text textBody(ByteView window, IndexRange range) {
  const auto size = static_cast<std::int64_t>(window.size());
  return {lastLines(Snippet::text(slice(window, 0, range.lower))),
          Snippet::text(slice(window, range.lower, range.upper)),
          firstLines(Snippet::text(slice(window, range.upper, size)))};
}

// Whether the bytes a finding names are still a piece of its certificate's
// key in the finding's form, so that other bytes are never highlighted as
// it.
bool holdsFinding(ByteView window, const ReadWindow& plan, const Found& found, const Target& target) {
  const ByteView recorded = slice(window, plan.lead, plan.end);
  const Matcher matcher(std::vector<Target>{target});
  return std::any_of(matcher.patterns().begin(), matcher.patterns().end(), [&](const Matcher::Pattern& pattern) {
    return pattern.match.encoding == found.encoding && std::ranges::equal(pattern.bytes, recorded);
  });
}

}  // namespace

Snippet::LoadResult detail::snippetFromWindow(ByteView window, const ReadWindow& plan, const Found& found,
                                              const std::vector<Target>& targets) {
  if (static_cast<std::int64_t>(window.size()) < plan.end) return hasChanged;
  const IndexRange recorded{plan.lead, plan.end};
  const Target* target = targetNamed(targets, found.certificate);
  // A copy stored encoded is shown as its run stands: its bytes are no
  // piece of the key to widen.
  const Snippet::Widened widened = target != nullptr && !found.storedAs
                                       ? Snippet::widen(window, recorded, *target, found.encoding)
                                       : Snippet::Widened{recorded, Extent::fragment};

  // The scan judged a member's extent from the bytes it unpacked: bytes
  // that no longer show the same are not the ones it searched.
  if (found.extent && !found.storedAs && *found.extent != widened.extent) return hasChanged;
  Snippet snippet;
  // A copy stored encoded keeps the extent judged from its decoded bytes.
  snippet.extent = found.storedAs && found.extent ? *found.extent : widened.extent;
  snippet.offset = plan.start + widened.range.lower;
  snippet.length = widened.range.length();
  if (found.storedAs ? *found.storedAs == StoredAs::utf16 : found.encoding == Encoding::der) {
    snippet.body = hexBody(plan.start, window, widened.range);
  } else {
    snippet.body = textBody(window, widened.range);
  }
  return snippet;
}

namespace {

// The snippet of `found` in the member `where` names, with the messages of
// a plain file: a member gone from its archive no longer exists, and an
// archive that cannot be walked to it has changed.
Snippet::LoadResult loadMember(const MemberPath& where, const Found& found, const std::vector<Target>& targets) {
  const std::optional<ReadWindow> plan = ReadWindow::around(found.offset, found.length);
  if (!plan) return hasChanged;
  const MemberWindow window = readMemberWindow(where, plan->start, plan->request);
  switch (window.status) {
    case MemberWindow::Status::read: break;
    case MemberWindow::Status::gone: return noLongerExists;
    case MemberWindow::Status::cannotRead: return cannotRead;
    case MemberWindow::Status::changed: return hasChanged;
  }
  // A member is found again by its name and index: should the archive have
  // been rewritten since, or the run predate indexes (another member of the
  // same name may come first), its bytes must still be the finding.
  const Target* target = targetNamed(targets, found.certificate);
  if (static_cast<std::int64_t>(window.bytes.size()) >= plan->end && target != nullptr && !found.storedAs &&
      !holdsFinding(window.bytes, *plan, found, *target)) {
    return hasChanged;
  }
  return detail::snippetFromWindow(window.bytes, *plan, found, targets);
}

}  // namespace

std::optional<Snippet::Unreadable> Snippet::elsewhere(const Run& run) {
  if (run.host.empty()) return std::nullopt;
  return Unreadable{"On " + Snippet::text(ByteView(reinterpret_cast<const std::uint8_t*>(run.host.data()), run.host.size())) +
                    ": not on this machine."};
}

Snippet::LoadResult Snippet::load(const std::string& path, const Found& found, const std::vector<Target>& targets) {
  return load(Hit{path, {}, {}}, found, targets);
}

Snippet::LoadResult Snippet::load(const Hit& hit, const Found& found, const std::vector<Target>& targets) {
  // An encoded run may be long: its start is what is shown.
  constexpr std::int64_t kShownRun = 4096;
  if (found.storedAs && found.length > kShownRun) {
    Found start = found;
    start.length = kShownRun;
    return load(hit, start, targets);
  }
  // A member of an archive, "archive!/member": read through the archive.
  if (const MemberPath where = memberPathOf(hit); where.isMember()) return loadMember(where, found, targets);
  const std::string& path = hit.path;

  // The path is opened as it stands, not wherever it may point now: the
  // scan never followed a final symbolic link, so a link at the path is not
  // the file that was scanned and is refused (ELOOP, "Can't read"). Non-
  // blocking, so that a FIFO or a device now at the path cannot stall the
  // open; regular files ignore the flag.
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  } while (descriptor < 0 && errno == EINTR);
  const FileDescriptor file(descriptor);
  if (!file.isOpen()) return mayExist(path) ? cannotRead : noLongerExists;

  // Only a regular file can still be the file that was scanned; a folder,
  // FIFO or device node now at the path counts as a change, and is never
  // read.
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return hasChanged;

  const std::optional<ReadWindow> plan = ReadWindow::around(found.offset, found.length);
  if (!plan) return hasChanged;

  // One request: a regular file returns less only where it ends. A signal
  // that interrupts it says nothing about the file, so the read is retried.
  Bytes buffer(static_cast<std::size_t>(plan->request));
  ssize_t got = -1;
  do {
    got = ::pread(file.get(), buffer.data(), buffer.size(), static_cast<off_t>(plan->start));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return hasChanged;
  buffer.resize(static_cast<std::size_t>(got));
  return detail::snippetFromWindow(buffer, *plan, found, targets);
}

}  // namespace vellum
