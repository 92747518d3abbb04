// SPDX-License-Identifier: MIT
// A root that is a stream, read as grep reads one: standard input given as
// "-", and a named pipe given by its path.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "cli/ChildProcess.h"
#include "support/ArchiveBuilder.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::ChildProcess;
using testing::TempTree;

const std::string kProgram = VELLUM_SCAN_PATH;

// A stream of more than one pipe's worth, with a certificate's key across
// the first 64 KiB, where a read of a pipe ends, and a PEM copy at its end.
Bytes streamBytes() {
  Bytes bytes = testing::filler(200 * 1024);
  testing::plant(bytes, 64 * 1024 - 20, testing::derFragment(0));
  const std::string pem = testing::pemOf(1);
  bytes.insert(bytes.end(), pem.begin(), pem.end());
  return bytes;
}

// Writes `bytes` into the named pipe `path` once a reader opens it.
std::thread feed(const std::string& path, const Bytes& bytes) {
  return std::thread([path, bytes] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (count <= 0) break;
      written += static_cast<std::size_t>(count);
    }
    ::close(fd);
  });
}

struct StreamCase {
  const char* label;
  bool standardInput;  // given as "-", else by the pipe's path
};

TEST(VellumScanStream, APipeIsReadToItsEndWithNothingLostAtAReadsEnd) {
  const StreamCase cases[] = {{"standard input as -", true}, {"a named pipe as the root", false}};
  for (const StreamCase& one : cases) {
    SCOPED_TRACE(one.label);
    TempTree tree;
    const std::string pipe = tree.fifo("stream").string();
    std::thread writer = feed(pipe, streamBytes());
    const std::string root = one.standardInput ? "-" : pipe;
    const std::string named = one.standardInput ? "/dev/stdin" : pipe;
    const ChildProcess::Result result =
        ChildProcess({kProgram, "--json-lines", root}, {{"DPKG_ADMINDIR", tree.path("none").string()}},
                     ChildProcess::ErrorPipe::open, one.standardInput ? pipe : "/dev/null")
            .finish();
    writer.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(R"({"type":"found","path":")" + named + R"(","certificate":")"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(R"("encoding":"DER","offset":)" + std::to_string(64 * 1024 - 20)), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(R"("encoding":"Base64")"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(R"("files":1,"found":1,"unreadable":0)"), std::string::npos) << result.out;
  }
}

// With -z, a stream that is an archive is unpacked as it arrives, as
// "tar c /srv | vellum-scan -z -" needs; a compressed one too.
TEST(VellumScanStream, AnArchiveOnStandardInputIsUnpackedAsItArrives) {
  for (const testing::Filter filter : {testing::Filter::none, testing::Filter::gzip}) {
    TempTree tree;
    const Bytes tar = testing::archive(testing::Format::gnutar, filter,
                                       {{"srv/readme.txt", testing::bytesOf("nothing\n")},
                                        {"srv/caf\xE9.pem", testing::bytesOf(testing::pemOf(1))},
                                        {"srv/big.bin", streamBytes()}});
    const std::string pipe = tree.fifo("stream").string();
    std::thread writer = feed(pipe, tar);
    const ChildProcess::Result result =
        ChildProcess({kProgram, "-z", "-l0", "-"}, {{"DPKG_ADMINDIR", tree.path("none").string()}},
                     ChildProcess::ErrorPipe::open, pipe)
            .finish();
    writer.join();
    EXPECT_EQ(result.status, 0) << result.err;
    // An uncompressed tar holds its members' bytes as they are: those copies
    // are the members', reported as such only, compressed or not.
    const std::string expected = std::string("/dev/stdin!/srv/caf\xE9.pem") + '\0' + "/dev/stdin!/srv/big.bin" + '\0';
    EXPECT_EQ(result.out, expected);
  }
}

}  // namespace
}  // namespace vellum
