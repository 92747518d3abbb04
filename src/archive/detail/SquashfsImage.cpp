// SPDX-License-Identifier: MIT
#include "archive/detail/SquashfsImage.h"

#include <sqfs/compressor.h>
#include <sqfs/data_reader.h>
#include <sqfs/dir.h>
#include <sqfs/dir_reader.h>
#include <sqfs/error.h>
#include <sqfs/inode.h>
#include <sqfs/io.h>
#include <sqfs/super.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "archive/detail/ZipLayout.h"

namespace vellum::detail {
namespace {

constexpr std::uint8_t kSquashfsMagic[4] = {'h', 's', 'q', 's'};

// Folders nested deeper than this are taken for a loop of folders that
// refer to their ancestors: no real image comes near it.
constexpr int kDeepestFolder = 256;

std::uint64_t littleEndian(ByteView bytes, std::size_t at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t index = count; index-- > 0;) value = value << 8 | bytes[at + index];
  return value;
}

// Whether `head` is an ELF file marked as an AppImage of type 2, whose
// image is a squashfs (type 1 carries an ISO 9660 image instead).
bool isAppImage(ByteView head) {
  return head.size() >= 64 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' &&
         head[8] == 'A' && head[9] == 'I' && head[10] == 2;
}

// The end of an ELF file's section header table, which ends the file's
// ELF part: an AppImage's runtime is followed by its image there.
std::optional<std::int64_t> elfEnd(ByteView head) {
  const bool wide = head[4] == 2;  // ELFCLASS64
  if (head[5] != 1) return std::nullopt;  // only little-endian runtimes are made
  const std::uint64_t sections = wide ? littleEndian(head, 0x28, 8) : littleEndian(head, 0x20, 4);
  const std::uint64_t entrySize = littleEndian(head, wide ? 0x3A : 0x2E, 2);
  const std::uint64_t count = littleEndian(head, wide ? 0x3C : 0x30, 2);
  if (sections > (std::uint64_t{1} << 40)) return std::nullopt;
  return static_cast<std::int64_t>(sections + entrySize * count);
}

// A view of the file's bytes from the image's start, as libsquashfs reads
// its input: at offsets, each read whole or failed.
struct FileView {
  sqfs_file_t base;
  int fd;
  std::int64_t offset;
  std::int64_t size;
};

int readAtView(sqfs_file_t* file, sqfs_u64 offset, void* buffer, size_t size) {
  auto* view = reinterpret_cast<FileView*>(file);
  if (offset > static_cast<sqfs_u64>(view->size) || size > static_cast<sqfs_u64>(view->size) - offset) {
    return SQFS_ERROR_OUT_OF_BOUNDS;
  }
  const std::size_t got = readAt(view->fd, std::span(static_cast<std::uint8_t*>(buffer), size),
                                 view->offset + static_cast<std::int64_t>(offset));
  return got == size ? 0 : SQFS_ERROR_IO;
}

int refuseWrite(sqfs_file_t*, sqfs_u64, const void*, size_t) { return SQFS_ERROR_UNSUPPORTED; }
sqfs_u64 sizeOfView(const sqfs_file_t* file) { return static_cast<sqfs_u64>(reinterpret_cast<const FileView*>(file)->size); }
int refuseTruncate(sqfs_file_t*, sqfs_u64) { return SQFS_ERROR_UNSUPPORTED; }
void keepView(sqfs_object_t*) {}  // owned by the image, not by libsquashfs

struct InodeFree {
  void operator()(sqfs_inode_generic_t* inode) const { sqfs_free(inode); }
};
using Inode = std::unique_ptr<sqfs_inode_generic_t, InodeFree>;

bool isFolder(const sqfs_inode_generic_t& inode) {
  return inode.base.type == SQFS_INODE_DIR || inode.base.type == SQFS_INODE_EXT_DIR;
}

bool isRegularFile(const sqfs_inode_generic_t& inode) {
  return inode.base.type == SQFS_INODE_FILE || inode.base.type == SQFS_INODE_EXT_FILE;
}

// The bytes of one regular file of the image, read block by block through
// the data reader; a sparse block reads as zeros.
class SquashfsFile final : public MemberBytes {
 public:
  SquashfsFile(sqfs_data_reader_t* data, const sqfs_inode_generic_t* inode) : data_(data), inode_(inode) {
    sqfs_u64 size = 0;
    if (inode != nullptr && sqfs_inode_get_file_size(inode, &size) == 0) size_ = size;
  }

  std::size_t read(std::span<std::uint8_t> to) override {
    std::size_t done = 0;
    while (done < to.size() && offset_ < size_ && !failed_) {
      const auto want = static_cast<sqfs_u32>(std::min<sqfs_u64>({to.size() - done, size_ - offset_, 1u << 30}));
      const sqfs_s32 got = sqfs_data_reader_read(data_, inode_, offset_, to.data() + done, want);
      if (got <= 0) {
        failed_ = true;
        break;
      }
      done += static_cast<std::size_t>(got);
      offset_ += static_cast<sqfs_u64>(got);
    }
    return done;
  }
  std::int64_t skipped() const override { return 0; }
  bool failed() const override { return failed_; }

 private:
  sqfs_data_reader_t* data_;
  const sqfs_inode_generic_t* inode_;
  sqfs_u64 size_ = 0;
  sqfs_u64 offset_ = 0;
  bool failed_ = false;
};

}  // namespace

struct SquashfsImage::Parts {
  FileView view{};
  sqfs_super_t super{};
  sqfs_compressor_t* compressor = nullptr;
  sqfs_dir_reader_t* folders = nullptr;
  sqfs_data_reader_t* data = nullptr;

  ~Parts() {
    sqfs_destroy(data);
    sqfs_destroy(folders);
    sqfs_destroy(compressor);
  }
};

std::optional<std::int64_t> squashfsOffset(int fd, std::int64_t size, ByteView head) {
  if (head.size() >= 4 && std::memcmp(head.data(), kSquashfsMagic, 4) == 0) return 0;
  if (!isAppImage(head)) return std::nullopt;
  const std::optional<std::int64_t> end = elfEnd(head);
  if (!end || *end <= 0 || *end + 4 > size) return std::nullopt;
  std::uint8_t magic[4];
  if (readAt(fd, magic, *end) != 4 || std::memcmp(magic, kSquashfsMagic, 4) != 0) return std::nullopt;
  return *end;
}

bool looksLikeSquashfs(ByteView head) {
  return (head.size() >= 4 && std::memcmp(head.data(), kSquashfsMagic, 4) == 0) || isAppImage(head);
}

SquashfsImage::SquashfsImage(int fd, std::int64_t offset, std::int64_t size) : parts_(std::make_unique<Parts>()) {
  FileView& view = parts_->view;
  view.base.base.destroy = keepView;
  view.base.read_at = readAtView;
  view.base.write_at = refuseWrite;
  view.base.get_size = sizeOfView;
  view.base.truncate = refuseTruncate;
  view.fd = fd;
  view.offset = offset;
  view.size = size - offset;
  sqfs_file_t* const file = &view.base;
  if (sqfs_super_read(&parts_->super, file) != 0) return;
  sqfs_compressor_config_t config{};
  if (sqfs_compressor_config_init(&config, static_cast<SQFS_COMPRESSOR>(parts_->super.compression_id),
                                  parts_->super.block_size, SQFS_COMP_FLAG_UNCOMPRESS) != 0 ||
      sqfs_compressor_create(&config, &parts_->compressor) != 0) {
    status_ = Status::unsupportedCompressor;
    return;
  }
  parts_->folders = sqfs_dir_reader_create(&parts_->super, parts_->compressor, file, 0);
  parts_->data = sqfs_data_reader_create(file, parts_->super.block_size, parts_->compressor, 0);
  if (parts_->folders == nullptr || parts_->data == nullptr ||
      sqfs_data_reader_load_fragment_table(parts_->data, &parts_->super) != 0) {
    return;
  }
  status_ = Status::opened;
}

SquashfsImage::~SquashfsImage() = default;

std::string SquashfsImage::compressorName() const {
  const char* name = sqfs_compressor_name_from_id(static_cast<SQFS_COMPRESSOR>(parts_->super.compression_id));
  return name != nullptr ? name : "compressor " + std::to_string(parts_->super.compression_id);
}

SquashfsImage::End SquashfsImage::walk(std::int64_t entryLimit, const Visit& visit) {
  if (status_ != Status::opened) return End::damaged;
  sqfs_dir_reader_t* const folders = parts_->folders;
  std::int64_t entries = 0;
  std::int64_t visited = 0;
  // Reads a folder's entries whole before any of them is visited, since the
  // reader holds one open folder at a time; every entry read counts against
  // the limit, so that a loop of folders ends there.
  const std::function<End(const sqfs_inode_generic_t&, const std::string&, int)> walkFolder =
      [&](const sqfs_inode_generic_t& folder, const std::string& prefix, int depth) -> End {
    if (depth > kDeepestFolder) return End::damaged;
    if (sqfs_dir_reader_open_dir(folders, &folder, 0) != 0) return End::damaged;
    std::vector<std::pair<std::string, Inode>> children;
    for (;;) {
      sqfs_dir_entry_t* entry = nullptr;
      const int status = sqfs_dir_reader_read(folders, &entry);
      if (status > 0) break;
      if (status < 0) return End::damaged;
      std::string name(reinterpret_cast<const char*>(entry->name), std::size_t{entry->size} + 1);
      sqfs_free(entry);
      if (++entries > entryLimit) return End::tooManyEntries;
      sqfs_inode_generic_t* inode = nullptr;
      if (sqfs_dir_reader_get_inode(folders, &inode) != 0) return End::damaged;
      children.emplace_back(prefix + name, Inode(inode));
    }
    for (auto& [name, inode] : children) {
      SquashfsFile bytes(parts_->data, isRegularFile(*inode) ? inode.get() : nullptr);
      if (!visit(name, visited++, isRegularFile(*inode), bytes)) return End::halted;
      if (isFolder(*inode)) {
        if (const End end = walkFolder(*inode, name + "/", depth + 1); end != End::end) return end;
      }
      inode.reset();
    }
    return End::end;
  };
  sqfs_inode_generic_t* root = nullptr;
  if (sqfs_dir_reader_get_root_inode(folders, &root) != 0) return End::damaged;
  const Inode rootInode(root);
  return walkFolder(*rootInode, "", 1);
}

}  // namespace vellum::detail
