// SPDX-License-Identifier: MIT
// Archives and compressed files: the one place that knows which formats
// Vellum unpacks, the limits that bound unpacking, how the holes of sparse
// members are passed over, how a member is named ("outer!/member", see
// MemberPath.h) and how to walk down to one (MemberWindow.h). The scan of
// one file's members lives here; the scanning engine calls it after the
// file's own bytes are searched, with the descriptor it already holds. It
// is one detail::Unpacking per file: opening what a member is
// (detail/UnpackingOpen.cpp), and searching its bytes as they are unpacked
// through one BlockSearch (detail/UnpackingSearch.cpp).
// Two kinds of container are named by what they hold rather than by their
// entries: a container image's files by image and layer
// (detail/ImageScan.h), a key store's certificates by alias
// (detail/KeyStore.h).
//
// The main decision: members are read as byte streams, never written to
// disk, and every byte unpacked counts against one budget per file, so
// that no archive can cost more than the limits allow (ArchiveLimits.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "archive/ArchiveLimits.h"
#include "matching/IndexRange.h"
#include "matching/Matcher.h"
#include "matching/Target.h"
#include "records/Run.h"

namespace vellum {
namespace detail {
class Unpacking;
}  // namespace detail
class ImageFolder;

// What ArchiveScan::scan() made of one file.
struct ArchiveScanResult {
  // Empty when the file was fully searched, or when the scan was stopped;
  // otherwise why it was not, a fixed English phrase: "limit reached: 1 GiB
  // unpacked", "limit reached: 100,000 entries", "limit reached: nested 8
  // deep", "limit reached: unpacked 1000 times its size", "limit reached:
  // 120 seconds of work" (with the limits' own figures), "damaged",
  // "encrypted", "needs too much memory", "entries outside the zip
  // directory", "changed while read" or, for a layer of an image folder,
  // "a link, not followed". The first cause met is the one given.
  std::string notFullySearched;

  [[nodiscard]] bool fullySearched() const { return notFullySearched.empty(); }

  // Where members that were searched lie in the file's own bytes, stored
  // there as they are (StoredMembers.h): a copy the file's own search found
  // inside one is that member's, reported as the member.
  std::vector<IndexRange> storedMembers{};

  // For an image folder: the same for each layer blob, by the blob's name
  // ("blobs/sha256/HEX"), with the blob as it was read, so that the copies
  // in the blob's own bytes (a file the scan meets anyway) are told apart
  // from its members' only in that very file.
  struct StoredLayer {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::vector<IndexRange> members;
  };
  std::map<std::string, StoredLayer, std::less<>> storedLayers{};
};

// Unpacks files for one matcher. Holds no mutable state: any number of
// workers may call scan() at once, each with its own scratch buffer.
class ArchiveScan {
 public:
  // How a key store was searched (scanKeyStore()).
  struct KeyStoreOutcome {
    // Its certificates' findings were reported by name: the file's own
    // findings are among them and stand for nothing more.
    bool named = false;
    // Why it was not fully searched ("encrypted", "damaged", "limit
    // reached: key store over 16 MiB", "limit reached: key derivation over
    // 600,000 iterations", "limit reached: safe bags nested 8 deep"); empty
    // when it was, or on a stop.
    std::string notFullySearched;
  };

  ArchiveScan(const Matcher& matcher, const std::vector<Target>& targets, ArchiveLimits limits);

  // The scratch space scan() needs: a block for reading the file and one
  // per depth for the members open there.
  [[nodiscard]] std::size_t scratchSize() const;

  // Unpacks the regular file open on `fd` (read from its start, whatever
  // the descriptor's offset; the caller keeps and closes it), whose hits
  // are named after `path`, members within members down to the depth
  // limit, streaming each member's bytes through the matcher in blocks
  // that carry overlap() bytes into the next, as a file scan does. Each
  // member with findings reaches `onHit` as a Hit of its own, named
  // "path!/member" ("path!/outer!/inner" for nested ones) with its steps in
  // Hit::members, and offsets in the member's unpacked bytes; an inner
  // archive's hits come before its own. `stopRequested` is asked between
  // blocks and entries. In a container image archive on disk, the files
  // of its layers are named "path!/IMAGE!/file" instead, with Hit::image
  // set, and come after all other hits of the file.
  //
  // Says why when the file was not fully searched: a limit was reached, a
  // decoder would need more memory than the limits allow, or it or a member
  // could not be unpacked to its end (damaged, truncated, encrypted,
  // changed while read). A stop is not such a case. Findings made before
  // either are kept. A file that only matched a weak signature
  // (ArchiveSniff.h) and that no reader can open is a plain file, fully
  // searched. `scratch` is the worker's buffer; when it holds less than
  // scratchSize(), scan() allocates.
  [[nodiscard]] ArchiveScanResult scan(int fd, const std::string& path, std::span<std::uint8_t> scratch,
                          const std::function<void(Hit)>& onHit, const std::function<bool()>& stopRequested) const;

  // Reads the key store open on `fd` (one looksLikeKeyStore() accepts;
  // from its start, whatever the descriptor's offset) and reports the
  // findings in each of its certificates as a Hit named "path!/ALIAS"
  // (the alias or friendly name, else the certificate's index), with
  // offsets in the certificate's DER. A PKCS#12 store is opened with the
  // public default passwords only (detail/KeyStore.h); read whole up to
  // 16 MiB. `stopRequested` is asked between its key derivations, none of
  // which runs long (detail/KeyStore.h).
  [[nodiscard]] KeyStoreOutcome scanKeyStore(int fd, const std::string& path, const std::function<void(Hit)>& onHit,
                                             const std::function<bool()>& stopRequested = {}) const;

  // Unpacks the layers of the image kept as the folder `folder`, each a
  // file of the folder, as scan() unpacks the layers of an image tar: the
  // files of its layers are named "FOLDER!/IMAGE!/file", with Hit::image
  // set, and come once all layers are read. The layers' own bytes are not
  // searched here: each is a file the scan meets anyway. Says why a layer
  // was not fully searched, or is missing.
  [[nodiscard]] ArchiveScanResult scanImageFolder(const ImageFolder& folder, std::span<std::uint8_t> scratch,
                                                  const std::function<void(Hit)>& onHit,
                                                  const std::function<bool()>& stopRequested) const;

  // The same for a stream open on `fd` (a pipe, standard input), read once
  // from where it stands to its end: its own bytes are searched as a file
  // scan would, and reach `onHit` as a hit named `path` with no members;
  // when they begin like an archive, the archive is unpacked as the bytes
  // arrive ("tar c /srv | vellum-scan -z -"). Seeking is impossible, so a
  // zip, whose directory is at its end, is read from its local headers, and
  // a container image is read as nested archives. The ratio limit is of
  // what was unpacked to what was read so far.
  [[nodiscard]] ArchiveScanResult scanStream(int fd, const std::string& path, std::span<std::uint8_t> scratch,
                                const std::function<void(Hit)>& onHit,
                                const std::function<bool()>& stopRequested) const;

 private:
  friend class detail::Unpacking;

  const Matcher& matcher_;
  const std::vector<Target>& targets_;
  const ArchiveLimits limits_;
};

}  // namespace vellum
