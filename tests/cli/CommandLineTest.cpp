// SPDX-License-Identifier: MIT
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellum {
namespace {

using Output = CommandLine::Output;

// The command line `arguments` make, which must be accepted.
CommandLine parse(const std::vector<const char*>& arguments) {
  // The wrapper keeps either the parsed line or the reason it was refused. The reason is streamed
  // into the failure message, so a refused command line shows its own error in the test log.
  ValueOr<CommandLine> line = CommandLine::parse(arguments);
  EXPECT_TRUE(line) << line.reason();
  // A refusal is recorded but does not stop the test: ASSERT_* needs a void function, so this
  // helper hands back a default CommandLine and the caller's checks go on against that.
  return line ? std::move(line).value() : CommandLine{};
}

// Why `arguments` are refused; empty when they are accepted.
std::string errorOf(const std::vector<const char*>& arguments) { return CommandLine::parse(arguments).reason(); }

// Roots keep the order they were given in, with options taken out from between them. No root at
// all gives ".", a lone "-" is a root like any other name, and after "--" even words such as
// "--json" are roots.
TEST(CommandLine, ReadsRootsInAnyPlaceAmongTheOptions) {
  const struct {
    std::vector<const char*> arguments;
    std::vector<std::string> roots;
  } cases[] = {
      {{}, {"."}},
      {{"/srv"}, {"/srv"}},
      {{"/etc", "/opt", "/srv"}, {"/etc", "/opt", "/srv"}},
      {{"/etc", "-x", "/srv"}, {"/etc", "/srv"}},
      {{"-"}, {"-"}},
      {{"--", "--json", "-x"}, {"--json", "-x"}},
  };
  for (const auto& c : cases) {
    const ValueOr<CommandLine> line = CommandLine::parse(c.arguments);
    // Comparing the reason with "" prints the parser's message on failure, and ASSERT stops the
    // test before line-> would reach into a value that is not there.
    ASSERT_EQ(line.reason(), "");
    EXPECT_EQ(line->roots, c.roots);
  }
}

// One long command line sets many options at once, so an option that disturbs its neighbours shows
// up. The short parses after it cover other spellings and the values that hold when an option is
// left out.
TEST(CommandLine, ReadsEveryOption) {
  // "-xzj" is three short options in one word, and the last takes the next word as its value: x
  // and z are switched on and j reads 3. "--exclude /a" and "--exclude=/b" are two spellings of
  // one option, and both values are kept, in order.
  const ValueOr<CommandLine> parsed = CommandLine::parse(std::vector<const char*>{"-xzj", "3", "--nice", "--exclude", "/a", "--exclude=/b", "--exclude-glob", "*.iso", "--exclude-from", "list",
                                  "--no-summary", "--sort", "path", "--show-unreadable", "--save-to", "/runs", "-0", "/srv"});
  ASSERT_EQ(parsed.reason(), "");
  // This refers into `parsed`, which must outlive the checks that use it; it does, being a local
  // of the same test.
  const CommandLine& line = *parsed;
  EXPECT_TRUE(line.oneFileSystem);
  EXPECT_TRUE(line.archives);
  EXPECT_TRUE(line.nice);
  EXPECT_EQ(line.threads, 3);
  EXPECT_EQ(line.excludedPaths, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(line.excludedGlobs, std::vector<std::string>{"*.iso"});
  EXPECT_EQ(line.excludeFiles, std::vector<std::string>{"list"});
  EXPECT_FALSE(line.summary);
  EXPECT_TRUE(line.sortByPath);
  EXPECT_TRUE(line.showUnreadable);
  // No --save was given: --save-to alone switches saving on and also names the folder.
  EXPECT_TRUE(line.save);
  EXPECT_EQ(line.saveTo, "/runs");
  EXPECT_TRUE(line.null);
  // -0 sets `null` and leaves the output form alone, so without a form option the output is still
  // lines.
  EXPECT_EQ(line.output, Output::lines);
  EXPECT_EQ(line.roots, std::vector<std::string>{"/srv"});

  EXPECT_EQ(parse({"--threads=8"}).threads, 8);
  EXPECT_TRUE(parse({"--save"}).save);
  // Plain --save names no folder, which callers see as an empty saveTo next to save being true.
  EXPECT_EQ(parse({"--save"}).saveTo, "");
  EXPECT_FALSE(parse({"/srv"}).archives);
  EXPECT_FALSE(parse({"/srv"}).nice);
  EXPECT_TRUE(parse({"--keep-cache", "/srv"}).keepCache);
  EXPECT_TRUE(parse({"--local", "/"}).localFileSystems);
  EXPECT_FALSE(parse({"/"}).localFileSystems);
  // This looks at the long command line again: -x was given there and must not switch on the
  // setting that belongs to --local.
  EXPECT_FALSE(line.localFileSystems);
  EXPECT_FALSE(parse({"/srv"}).keepCache);
}

TEST(CommandLine, PicksOneOutputForm) {
  const struct {
    const char* option;
    Output output;
  } cases[] = {
      {"-l", Output::paths},        {"--files-with-matches", Output::paths}, {"-q", Output::quiet},
      {"--quiet", Output::quiet},   {"--json", Output::json},                {"--json-lines", Output::jsonLines},
  };
  // A short option and its long spelling must give the same form. The option is added to the
  // message because the two compared values alone would not say which row failed.
  for (const auto& c : cases) EXPECT_EQ(parse({c.option}).output, c.output) << c.option;
  EXPECT_EQ(parse({}).output, Output::lines);
  // Two short options share a word: l picks the form and 0 sets `null`, so -0 goes together with
  // paths as well as with lines.
  EXPECT_EQ(parse({"-l0"}).output, Output::paths);
  EXPECT_TRUE(parse({"-l0"}).null);
}

// The full message is compared, so a change of wording must be made here too. Some rows pin what
// is quoted: "--jsn=1" is reported without its value, "-xk" names just the unknown letter, and a
// bad value for -j is explained under the name --threads. An empty value, as in "--files-from=",
// has its own message, apart from a missing one.
TEST(CommandLine, UsageErrors) {
  const struct {
    std::vector<const char*> arguments;
    std::string error;
  } cases[] = {
      {{"--jsn"}, "unknown option '--jsn'"},
      {{"--jsn=1"}, "unknown option '--jsn'"},
      {{"-k"}, "unknown option '-k'"},
      {{"-xk"}, "unknown option '-k'"},
      {{"-j"}, "option '-j' needs a value"},
      {{"--threads"}, "option '--threads' needs a value"},
      {{"-j", "0"}, "--threads takes a whole number from 1 to 1024, not '0'"},
      {{"-j", "2x"}, "--threads takes a whole number from 1 to 1024, not '2x'"},
      {{"--sort", "size"}, "--sort takes 'path', not 'size'"},
      {{"--save-to="}, "--save-to needs a folder"},
      {{"-l", "--json"}, "choose one of -l, -q, --json and --json-lines"},
      {{"--json", "--json-lines"}, "choose one of -l, -q, --json and --json-lines"},
      {{"-q", "-l"}, "choose one of -l, -q, --json and --json-lines"},
      {{"-0", "--json-lines"}, "-0 writes paths in lines; JSON output has no use for it"},
      {{"--merge", "results", "/srv"}, "--merge reads a folder of results and scans nothing; give no ROOT"},
      {{"--files-from", "list", "/srv"}, "--files-from names the files to scan; give no ROOT"},
      {{"--files-from="}, "--files-from needs a file, or '-' for standard input"},
      {{"--files-from", "-", "--merge", "results"}, "--merge scans nothing; it takes no --files-from"},
      {{"-x", "--local", "/"}, "-x stays on each root's file system and --local crosses into every local one: give one of them"},
  };
  // front() labels the row in the failure message, so a new row needs at least one argument: on an
  // empty vector front() is undefined.
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.arguments), c.error) << c.arguments.front();
}

TEST(CommandLine, ParsesAfreshEachTime) {
  // getopt_long keeps its place in globals; a second parse must not start
  // where the first one stopped.
  EXPECT_EQ(parse({"-x", "/a"}).roots, std::vector<std::string>{"/a"});
  // Both calls pass two words. A position left over from the first would already stand behind the
  // second, and "/b" would not be found.
  EXPECT_EQ(parse({"-x", "/b"}).roots, std::vector<std::string>{"/b"});
}

// These options are accepted without a root, and --version is still seen after one. Parsing just
// sets a flag or stores the value; the test expects no printing or exit from it.
TEST(CommandLine, RecognisesTheInformationOptions) {
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"-h"}).help);
  EXPECT_TRUE(parse({"/srv", "--version"}).version);
  EXPECT_TRUE(parse({"--list-certificates"}).listCertificates);
  EXPECT_EQ(parse({"--merge", "results"}).merge, "results");
}

TEST(CommandLine, HelpNamesTheSkippedFoldersAndTheExitStatus) {
  const std::string help = usageText();
  for (const char* folder : {"/proc", "/sys", "/dev", "/run", "/media", "/mnt", "/net"}) {
    EXPECT_NE(help.find(folder), std::string::npos) << folder;
  }
  // The digit is searched for with its line start and the spaces around it, so a 0, 1 or 2
  // elsewhere in the help does not count as a documented status.
  for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  "}) EXPECT_NE(help.find(status), std::string::npos);
}

TEST(CommandLine, ExcludeListTellsPathsFromGlobs) {
  // The list mixes what a hand-edited file may hold: a "#" comment and a blank line, which give no
  // entry, a line ended by "\r\n", whose "\r" must not end up in the glob, and a bare name.
  const ExcludeList list = parseExcludeList(
      "# backups\n/var/backups\n\n*.iso\r\nnode_modules\n/srv/cache\n/home/*/.cache\n*/build/*\n/srv/log?\n/srv/[ab]");
  // A path starts with "/" and has none of the characters *, ? or [. "node_modules" has no glob
  // character either, but without a leading "/" it goes to the globs. Each list keeps the order of
  // the file.
  EXPECT_EQ(list.paths, (std::vector<std::string>{"/var/backups", "/srv/cache"}));
  // A line with a glob character is a glob, from "/" too.
  EXPECT_EQ(list.globs, (std::vector<std::string>{"*.iso", "node_modules", "/home/*/.cache", "*/build/*", "/srv/log?", "/srv/[ab]"}));
}

TEST(CommandLine, FilesFromListsAreSplitAsFindWritesThem) {
  EXPECT_EQ(parse({"--files-from", "-"}).filesFrom, "-");
  EXPECT_TRUE(parse({"--files-from", "-"}).roots.empty()) << "no \".\" in place of the list";
  // With false, names end at a newline. Empty lines are dropped and a space stays inside its name.
  // Unlike in an exclude list, "\r" is kept, since a file name may really end in it.
  EXPECT_EQ(parseFileList("/a\n/b c\n\n/d\r\n", false), (std::vector<std::string>{"/a", "/b c", "/d\r"}));
  // With true, names end at a NUL and a newline is part of the name. The length must be passed,
  // because a string made from the bare literal would end at its first NUL. 8 characters reach up
  // to the NUL after "/c", which ends that name and adds no empty one.
  EXPECT_EQ(parseFileList(std::string("/a\nb\0/c\0\0", 8), true), (std::vector<std::string>{"/a\nb", "/c"}));
  EXPECT_TRUE(parseFileList("", false).empty());
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

// Which --format values go with a scan, --merge and --compare, and which other options each
// refuses. A conflict that involves --format gets a message that lists --format among the choices,
// while one between -l, -q and the JSON options leaves it out.
TEST(CommandLine, FormsGoWithWhatPrintsThem) {
  const struct {
    std::vector<const char*> arguments;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"--merge", "r", "--format", "tsv"}, ""},
      {{"--merge", "r", "--format", "html"}, ""},
      {{"--merge", "r", "--group-by", "package", "--format", "csv"}, ""},
      {{"--merge", "r", "--baseline", "old"}, ""},
      {{"--format", "sarif", "/srv"}, ""},
      {{"--format", "json-lines", "/srv"}, ""},
      {{"--compare", "a.json", "b.jsonl"}, ""},
      {{"--compare", "a.json", "b.jsonl", "--format", "tsv"}, ""},
      {{"--format", "yaml", "/srv"}, "--format takes 'table', 'tsv', 'csv', 'json-lines', 'html', 'sarif' or 'cyclonedx', not 'yaml'"},
      {{"--format", "tsv", "/srv"}, "--format tsv is for --merge and --compare; a scan prints lines, --json, --json-lines, --format sarif or --format cyclonedx"},
      {{"--merge", "r", "--format", "sarif"}, "--format sarif is for a scan; --merge prints table, tsv, csv, json-lines, html or cyclonedx"},
      {{"--compare", "a", "b", "--format", "sarif"}, "--format sarif is for a scan; --compare prints table, tsv, csv or json-lines"},
      {{"--compare", "a", "b", "--format", "html"}, "--format html is for --merge"},
      {{"--compare", "a", "b", "--format", "cyclonedx"}, "--format cyclonedx is for a scan and --merge"},
      {{"--compare", "a", "b", "-l"}, "--compare prints its changes with --format; -l, -0, -q, --json, --json-lines, --sort and --no-summary are for a scan"},
      {{"-q", "--compare", "a", "b"}, "--compare prints its changes with --format; -l, -0, -q, --json, --json-lines, --sort and --no-summary are for a scan"},
      {{"--merge", "r", "--format", "cyclonedx", "--group-by", "path"}, "--format cyclonedx lists every copy; leave out --group-by"},
      {{"-0", "--format", "cyclonedx", "/srv"}, "-0 writes paths in lines; CycloneDX has no use for it"},
      {{"--merge", "r", "--format", "html", "--group-by", "path"}, "--format html draws its own groups; leave out --group-by"},
      {{"--group-by", "path", "/srv"}, "--group-by goes with --merge"},
      {{"--baseline", "old", "/srv"}, "--baseline goes with --merge or a scan's --format sarif"},
      {{"--baseline", "old", "--format", "sarif", "/srv"}, ""},
      {{"--baseline", "old", "--format", "cyclonedx", "/srv"}, "--baseline goes with --merge or a scan's --format sarif"},
      {{"--merge", "r", "--group-by", "host"}, "--group-by takes 'path', 'package' or 'owner', not 'host'"},
      {{"--compare", "a"}, "--compare takes two files: OLD NEW"},
      {{"--compare", "a", "b", "c"}, "--compare takes two files: OLD NEW"},
      {{"--compare", "a", "b", "--merge", "r"}, "--merge reads a folder of results and scans nothing; give no ROOT"},
      {{"--json", "--format", "sarif", "/srv"}, "choose one of -l, -q, --json, --json-lines and --format"},
      {{"-0", "--format", "sarif", "/srv"}, "-0 writes paths in lines; SARIF has no use for it"},
  };
  // reason() is empty for an accepted line, so one comparison serves both kinds of row. The label
  // is just the first word, which several rows share; the compared messages tell those apart.
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.arguments), c.error) << c.arguments.front();

  EXPECT_EQ(parse({"--merge", "r", "--format", "csv"}).mergeFormat, MergeFormat::csv);
  EXPECT_EQ(parse({"--merge", "r", "--group-by", "path"}).grouping, MergeGrouping::path);
  EXPECT_EQ(parse({"--merge", "r", "--group-by", "package"}).grouping, MergeGrouping::package);
  EXPECT_EQ(parse({"--merge", "r", "--group-by", "owner"}).grouping, MergeGrouping::owner);
  EXPECT_EQ(parse({"--format", "sarif", "/srv"}).output, Output::sarif);
  // "--format json-lines" ends in the same Output value as --json-lines, so code that asks for the
  // output form need not know which spelling was used.
  EXPECT_EQ(parse({"--format", "json-lines", "/srv"}).output, Output::jsonLines);
  // --compare takes OLD as its own value, and NEW arrives as an ordinary root. That is why one
  // file too few or too many is noticed by the count of roots, and why --compare together with
  // --merge is refused with the message about giving no ROOT.
  const CommandLine compare = parse({"--compare", "old.json", "new.json"});
  EXPECT_EQ(compare.compareOld, "old.json");
  EXPECT_EQ(compare.roots, std::vector<std::string>{"new.json"});
}

}  // namespace
}  // namespace vellum
