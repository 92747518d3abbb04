// SPDX-License-Identifier: MIT
#include "scanning/detail/Walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "scanning/detail/DescriptorRoom.h"
#include "scanning/detail/OpenPath.h"
#include "scanning/detail/SkipList.h"

namespace vellum::detail {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Reads every entry of the folder open as `fd` into `names` in the Folder
// layout; returns 0, or the errno of a listing that failed part way.
int list(int fd, std::string& names) {
  // The listing gets a descriptor of its own, which closedir() closes, so
  // that `fd` stays open for the children.
  const int listing = openWithRoom([&] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
  if (listing < 0) return errno;
  DIR* const folder = ::fdopendir(listing);
  if (folder == nullptr) {
    const int error = errno;
    ::close(listing);
    return error;
  }
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* const found = ::readdir(folder);
    if (found == nullptr) {
      error = errno;
      break;
    }
    if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) continue;
    names += static_cast<char>(found->d_type);
    names += found->d_name;
    names += '\0';
  }
  ::closedir(folder);
  return error;
}

bool isSame(int fd, dev_t device, ino_t inode) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

}  // namespace

Walk::Walk(std::string root) : Walk(std::move(root), Rules{}) {}

Walk::Walk(std::string root, Rules rules)
    : root_(std::move(root)),
      heldFolders_(std::max<std::size_t>(rules.heldFolders, 1)),
      oneFileSystem_(rules.oneFileSystem),
      localFileSystems_(rules.localFileSystems),
      mounts_(std::move(rules.mounts)),
      excludedPaths_(rules.excludedPaths.begin(), rules.excludedPaths.end()),
      excludedFiles_(rules.excludedFiles.begin(), rules.excludedFiles.end()) {
  // Read only when a mount's type decides anything: a plain walk enters
  // every mount but pseudo file systems, which statfs tells.
  if (!mounts_ && (oneFileSystem_ || localFileSystems_)) mounts_ = std::make_shared<MountTable>(MountTable::ofThisProcess());
  for (std::string& glob : rules.excludedGlobs) {
    const bool wholePath = glob.find('/') != std::string::npos;
    excludedGlobs_.emplace_back(std::move(glob), wholePath);
  }
}

Walk::~Walk() {
  for (const Folder& folder : folders_) {
    if (folder.fd >= 0) ::close(folder.fd);
  }
}

bool Walk::next(Entry& entry) {
  if (ahead_.empty()) return read(entry);
  entry = std::move(ahead_.front());
  ahead_.pop_front();
  return true;
}

bool Walk::readAhead(std::size_t limit) {
  if (ahead_.size() >= limit) return false;
  Entry entry;
  if (!read(entry)) return false;
  ahead_.push_back(std::move(entry));
  return true;
}

bool Walk::read(Entry& entry) {
  if (!isOpen() || over_) return false;
  entry = Entry{};
  if (!started_) {
    started_ = true;
    readRoot(entry);
    return true;
  }
  while (!folders_.empty()) {
    Folder& folder = folders_.back();
    if (folder.next == folder.names.size()) {
      if (leave(entry)) return true;
      continue;
    }
    const auto type = static_cast<unsigned char>(folder.names[folder.next]);
    const char* const name = folder.names.data() + folder.next + 1;
    folder.next += 1 + std::strlen(name) + 1;
    if (readChild(type, name, pathOf(path_, name), entry)) return true;
  }
  over_ = true;
  return false;
}

void Walk::readRoot(Entry& entry) {
  entry.path = root_;
  // Opened without O_NOFOLLOW: a root that is a symbolic link is followed,
  // to a file as to a folder. O_PATH opens it without reading it, which
  // for a device or a pipe could block or have effects.
  const int probe = openWithRoom([&] { return openPath(root_, O_PATH | O_CLOEXEC); });
  struct stat status {};
  if (probe < 0 || ::fstat(probe, &status) != 0) {
    entry.kind = Entry::Kind::unreadable;
    entry.error = errno;
    if (probe >= 0) ::close(probe);
    return;
  }
  if (!S_ISDIR(status.st_mode)) {
    ::close(probe);
    // A root the user named is read whatever it is; below the root,
    // pipes and devices are passed over.
    const bool stream = S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
    if ((S_ISREG(status.st_mode) && status.st_size > 0) || stream) {
      entry.kind = stream ? Entry::Kind::stream : Entry::Kind::file;
      entry.identity = FileIdentity{status.st_dev, status.st_ino};
    }
    return;
  }
  const int fd = openWithRoom([&] { return ::openat(probe, ".", kFolderFlags); });
  const int error = errno;
  ::close(probe);
  if (fd < 0) {
    entry.kind = Entry::Kind::unreadable;
    entry.error = error;
    return;
  }
  rootDevice_ = status.st_dev;
  (void)enter(fd, root_, entry);
}

bool Walk::readChild(unsigned char type, const char* name, std::string path, Entry& entry) {
  if (isNeverExamined(type) || isExcluded(path, name)) return false;
  const int parent = folders_.back().fd;
  struct stat status {};
  if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    entry = Entry{Entry::Kind::unreadable, std::move(path), errno};
    return true;
  }
  if (S_ISREG(status.st_mode)) {
    // Empty files can hold nothing and are not worth an open.
    if (status.st_size == 0) return false;
    if (!excludedFiles_.empty() && excludedFiles_.contains(FileIdentity{status.st_dev, status.st_ino})) return false;
    entry = Entry{Entry::Kind::file, std::move(path), 0, FileIdentity{status.st_dev, status.st_ino}};
    return true;
  }
  if (!S_ISDIR(status.st_mode) || isSkipped(path, root_)) return false;
  const int fd = openWithRoom([&] { return ::openat(parent, name, kFolderFlags | O_NOFOLLOW); });
  if (fd < 0) {
    entry = Entry{Entry::Kind::unreadable, std::move(path), errno};
    return true;
  }
  return enter(fd, std::move(path), entry);
}

bool Walk::enter(int fd, std::string path, Entry& entry) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    entry = Entry{Entry::Kind::unreadable, std::move(path), errno};
    ::close(fd);
    return true;
  }
  // Only a mount point can change the device, so the file system's type is
  // asked for at most once per mount.
  if (!folders_.empty() && status.st_dev != folders_.back().device) {
    std::string type;
    bool pseudo = false;
    if (isLeftOutMount(fd, status.st_dev, type, pseudo)) {
      ::close(fd);
      entry = Entry{Entry::Kind::leftOut, std::move(path), 0, {}, std::move(type)};
      return true;
    }
    if (pseudo) {
      ::close(fd);
      return false;
    }
  }
  if (!folders_.empty() && entered_.contains({status.st_dev, status.st_ino})) {  // a cycle
    ::close(fd);
    return false;
  }

  Folder folder;
  folder.fd = fd;
  folder.device = status.st_dev;
  folder.inode = status.st_ino;
  folder.pathLength = path.size();
  const int error = list(fd, folder.names);
  folders_.push_back(std::move(folder));
  entered_.insert({status.st_dev, status.st_ino});
  if (folders_.size() > heldFolders_) {
    Folder& far = folders_[folders_.size() - 1 - heldFolders_];
    if (far.fd >= 0) ::close(std::exchange(far.fd, -1));
  }
  path_ = path;
  entry = Entry{Entry::Kind::folder, std::move(path), error};
  return true;
}

bool Walk::isLeftOutMount(int fd, dev_t device, std::string& type, bool& pseudo) const {
  struct statfs system {};
  const long magic = ::fstatfs(fd, &system) == 0 ? static_cast<long>(system.f_type) : 0;
  if (mounts_) type = mounts_->typeOf(device);
  const FileSystemKind kind = kindOf(type, magic);
  pseudo = kind == FileSystemKind::pseudo;
  if (pseudo) return false;
  if (oneFileSystem_ && device != rootDevice_) return true;
  return localFileSystems_ && (kind == FileSystemKind::network || kind == FileSystemKind::image);
}

bool Walk::leave(Entry& entry) {
  Folder done = std::move(folders_.back());
  folders_.pop_back();
  entered_.erase({done.device, done.inode});
  if (folders_.empty()) {
    ::close(done.fd);
    return false;
  }
  Folder& parent = folders_.back();
  path_.resize(parent.pathLength);
  int error = 0;
  if (parent.fd < 0) {
    // Reopened through "..", checked to be the same folder; should it have
    // moved, by its path. Failing both, its remaining entries are lost.
    parent.fd = openWithRoom([&] { return ::openat(done.fd, "..", kFolderFlags); });
    if (parent.fd >= 0 && !isSame(parent.fd, parent.device, parent.inode)) ::close(std::exchange(parent.fd, -1));
    if (parent.fd < 0) parent.fd = openPath(path_, kFolderFlags);
    if (parent.fd >= 0 && !isSame(parent.fd, parent.device, parent.inode)) {
      ::close(std::exchange(parent.fd, -1));
      errno = ENOENT;
    }
    error = errno;
  }
  ::close(done.fd);
  if (parent.fd >= 0) return false;
  parent.next = parent.names.size();
  entry = Entry{Entry::Kind::unreadable, path_, error};
  return true;
}

bool Walk::isNeverExamined(unsigned char type) {
  return type == DT_LNK || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

std::string Walk::pathOf(const std::string& folder, const char* name) {
  std::string path = folder;
  if (path.back() != '/') path += '/';  // only the root "/" ends in one
  path += name;
  return path;
}

bool Walk::passesOver(const std::string& path, const char* name) const {
  return isExcluded(path, name) || isSkipped(path, root_);
}

bool Walk::isExcluded(const std::string& path, const char* name) const {
  if (excludedPaths_.contains(path)) return true;
  for (const auto& [glob, wholePath] : excludedGlobs_) {
    // No FNM_PATHNAME: '*' crosses '/', as in find -path, so "*/cache/*"
    // and "**/cache" exclude a cache folder at any depth.
    if (::fnmatch(glob.c_str(), wholePath ? path.c_str() : name, 0) == 0) return true;
  }
  return false;
}

}  // namespace vellum::detail
