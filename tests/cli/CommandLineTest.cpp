#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellum {
namespace {

CommandLine parse(const std::vector<const char*>& arguments) { return CommandLine::parse(arguments); }

TEST(CommandLine, ReadsOptionsAndOneFolder) {
  const struct {
    std::vector<const char*> arguments;
    bool json;
    bool save;
    const char* folder;
  } cases[] = {
      {{}, false, false, "."},
      {{"/srv"}, false, false, "/srv"},
      {{"--json", "/srv"}, true, false, "/srv"},
      {{"/srv", "--save", "--json"}, true, true, "/srv"},
      {{"-"}, false, false, "-"},
      {{"--", "--json"}, false, false, "--json"},
      {{"--save", "--", "-x"}, false, true, "-x"},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.arguments);
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.json, c.json);
    EXPECT_EQ(line.save, c.save);
    EXPECT_EQ(line.folder, c.folder);
  }
}

TEST(CommandLine, RejectsUnknownOptionsAndASecondFolder) {
  EXPECT_EQ(parse({"--jsn"}).error, "unknown option '--jsn'");
  EXPECT_EQ(parse({"-j"}).error, "unknown option '-j'");
  EXPECT_EQ(parse({"/a", "/b"}).error, "only one FOLDER may be given");
  EXPECT_EQ(parse({"/a", "--", "/b"}).error, "only one FOLDER may be given");
}

TEST(CommandLine, RecognisesHelpAndVersion) {
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"-h"}).help);
  EXPECT_TRUE(parse({"/srv", "--version"}).version);
}

}  // namespace
}  // namespace vellum
