// SPDX-License-Identifier: MIT
// One file from its open to its reports: the plain search, then, with
// archives looked in, the key store or archive its first chunk showed.
#include "scanning/detail/FileRoute.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "archive/ArchiveSniff.h"
#include "archive/EncodedCopies.h"
#include "archive/StoredMembers.h"
#include "base/FileDescriptor.h"
#include "matching/BlockSearch.h"
#include "records/HitFromResults.h"
#include "scanning/detail/FileScan.h"
#include "scanning/detail/HeadReader.h"
#include "scanning/detail/ImageFolders.h"
#include "scanning/detail/ListedFile.h"
#include "scanning/detail/NotFullySearchedLog.h"
#include "scanning/detail/PageCache.h"

namespace vellum::detail {

namespace {

// What a file is, as far as its first chunk tells: an archive, or a key
// store.
struct Kind {
  bool archive = false;
  bool keyStore = false;
};

// What a file's search looks for beside the matcher's findings, when
// archives are looked in: what its first chunk says the file is, and the
// encoded runs in all its bytes, each byte the search sees handed on to be
// decoded where a run is long. Made in place, since its callbacks point
// into it.
struct Inside {
  explicit Inside(const FileRoute::Engine& engine) {
    if (!engine.archives) return;
    recognise = [this](ByteView head) {
      headSize = head.size();
      kind.archive = looksLikeArchive(head);
      kind.keyStore = !kind.archive && looksLikeKeyStore(head);
      return kind.archive || kind.keyStore;
    };
    copies.emplace(engine.matcher, engine.targets);
    watch = [this](ByteView bytes, std::int64_t offset) { copies->feed(bytes, offset); };
  }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;

  Kind kind;
  std::optional<std::size_t> headSize;  // the first read's, once there was one
  std::function<bool(ByteView)> recognise;
  std::optional<EncodedCopies> copies;
  BlockSearch::Watch watch;
};

}  // namespace

FileRoute::FileRoute(Engine engine, ScanRoot root, ImageFolders& images, Reports reports)
    : engine_(engine), root_(root), images_(images), reports_(reports) {}

void FileRoute::open(const ListedFile& listed, OpenedFile& opened) const {
  openListed(listed, root_, engine_.fileScan, engine_.archivePages, &engine_.stop, opened);
}

void FileRoute::reportUnreadable(const std::string& path, std::error_code reason) const {
  if (reports_.onUnreadable) reports_.onUnreadable(path, reason);
}

bool FileRoute::scan(const ListedFile& listed, std::span<std::uint8_t> buffer, HeadReader* reader) const {
  const std::string& path = listed.path;
  const auto unreadable = [&](int error) {
    reportUnreadable(path, std::error_code(error, std::generic_category()));
    return true;
  };
  // The file as the reader opened and began to read it, or as opened here.
  OpenedFile own;
  OpenedFile* opened = reader != nullptr ? reader->take(listed) : nullptr;
  const HeadReader::Held held(opened != nullptr ? reader : nullptr, listed);
  if (buffer.empty()) return unreadable(ENOMEM);
  if (opened == nullptr) {
    open(listed, own);
    opened = &own;
  }
  if (opened->error) {
    reportUnreadable(path, opened->error);
    return true;
  }
  const FileDescriptor file(std::move(opened->file));
  const struct stat status = opened->status;
  std::optional<PageCache> archivePages = std::move(opened->archivePages);
  const ArchiveScan& archives = engine_.archiveScan;
  const std::function<bool()> stopRequested = [this] { return stopped(); };

  // A stream is read once: searched and, when it is an archive, unpacked
  // as it arrives.
  if (listed.stream && engine_.archives) {
    ArchiveScanResult scanned = archives.scanStream(file.get(), path, buffer, reports_.onHit, stopRequested);
    if (!scanned.fullySearched()) reports_.notFullySearched.note(path, std::move(scanned.notFullySearched));
    return false;
  }
  Inside inside(engine_);
  // A file the reader did not reach tells it, by its first read, whether
  // the tree is cached (HeadReader::foundUncached()); one it read says
  // nothing more.
  const FileScan& fileScan = engine_.fileScan;
  FileScan::Start start = opened->start ? std::move(*opened->start)
                                        : fileScan.begin(file.get(), status, listed.stream, reader != nullptr);
  int error = 0;
  const std::optional<MatchResults> results = fileScan.scan(
      file.get(), buffer, start, opened->head ? &*opened->head : nullptr, &error, inside.recognise, inside.watch);
  // The head is matched: its memory goes back to the reader for the next.
  held.giveBack();
  if (reader != nullptr && start.headWasCached == false) reader->foundUncached();
  if (!results) return unreadable(error);
  // The first read may have held less than recognition looks at: the file
  // starts with a hole, or only its first pages were cached. It is then
  // recognised by reads of its own, so that neither changes the answer.
  Kind& kind = inside.kind;
  if (engine_.archives && !listed.stream && !kind.archive && !kind.keyStore &&
      (!inside.headSize || mayHoldMoreThan(*inside.headSize)) && !stopped()) {
    kind.archive = looksLikeArchive(file.get(), buffer);
  }
  // The decoded runs are searched now that the buffer is free again for
  // the archives and key stores some of them hold.
  const std::vector<Found> encoded =
      inside.copies ? decodedCopies(*inside.copies, path, buffer) : std::vector<Found>{};
  if (results->empty() && encoded.empty() && !kind.archive && !kind.keyStore) return false;
  // A key store's findings are named by the certificates that hold them,
  // when it opens; else its own bytes are all there is.
  if (kind.keyStore && nameKeyStoreFindings(file.get(), path)) return false;
  // A hit names the file by its real bytes, which need not be UTF-8: it is
  // opened, revealed and handed to programs by them, and made text only
  // where it is shown.
  Hit fileHit = hitFromResults(path, *results, engine_.targets);
  // A copy stored encoded in a member stored as it is, too, is that
  // member's: members' encoded runs are searched as the file's are.
  fileHit.found.insert(fileHit.found.end(), encoded.begin(), encoded.end());
  sortInFileOrder(fileHit.found);
  if (kind.archive) unpack(file.get(), path, buffer, fileHit);
  if (!fileHit.found.empty()) reports_.onHit(std::move(fileHit));
  if (kind.archive && archivePages) archivePages->release(file.get(), static_cast<std::int64_t>(status.st_size));
  return false;
}

std::vector<Found> FileRoute::decodedCopies(EncodedCopies& copies, const std::string& path,
                                            std::span<std::uint8_t> buffer) const {
  const std::function<bool()> stop = [this] { return stopped(); };
  const EncodedCopies::Containers containers{engine_.archiveScan, path, buffer, reports_.onHit, stop};
  EncodedCopies::Outcome outcome = copies.finish(&containers);
  if (!outcome.notFullySearched.empty()) reports_.notFullySearched.note(path, std::move(outcome.notFullySearched));
  return std::move(outcome.found);
}

bool FileRoute::nameKeyStoreFindings(int fd, const std::string& path) const {
  ArchiveScan::KeyStoreOutcome outcome =
      engine_.archiveScan.scanKeyStore(fd, path, reports_.onHit, [this] { return stopped(); });
  if (!outcome.notFullySearched.empty()) reports_.notFullySearched.note(path, std::move(outcome.notFullySearched));
  return outcome.named;
}

void FileRoute::unpack(int fd, const std::string& path, std::span<std::uint8_t> buffer, Hit& fileHit) const {
  const std::function<bool()> stopRequested = [this] { return stopped(); };
  // Inside archives: after the file's own bytes, from the same descriptor
  // and with the same buffer. A layer of an image kept as a folder is
  // unpacked with its image, once, by the worker that met one of the
  // image's layers first.
  const ImageFolders::Claim image = images_.claim(path, root_.path, root_.folder, engine_.archiveLimits);
  if (image.folder == nullptr) {
    ArchiveScanResult scanned = engine_.archiveScan.scan(fd, path, buffer, reports_.onHit, stopRequested);
    if (!scanned.fullySearched()) reports_.notFullySearched.note(path, std::move(scanned.notFullySearched));
    // A copy in a member stored as it is was reported as that member.
    dropFoundInMembers(fileHit.found, scanned.storedMembers);
  } else {
    // The blob's own copies wait for its image's unpacking, which tells
    // those its members hold.
    if (!fileHit.found.empty()) images_.reportOwn(image, fd, std::move(fileHit), reports_.onHit);
    fileHit.found.clear();
    if (image.mine) {
      ArchiveScanResult scanned =
          engine_.archiveScan.scanImageFolder(*image.folder, buffer, reports_.onHit, stopRequested);
      images_.unpacked(image, scanned, reports_.onHit);
      if (!scanned.fullySearched()) {
        reports_.notFullySearched.note(image.folder->path(), std::move(scanned.notFullySearched));
      }
    }
  }
}

}  // namespace vellum::detail
