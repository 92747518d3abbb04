// SPDX-License-Identifier: MIT
// The option table against everything that lists the options by hand: the
// manual page's OPTIONS section and the bash, zsh and fish completions, as
// installed from the source tree. Each must name every option and no
// other, with its short form, whether it takes a value, its fixed values
// and (zsh, fish) its summary; and the parser must take every option the
// table defines.
#include "cli/OptionDefs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace vellum {
namespace {

// What one listing says of one option.
struct Listed {
  // NUL means that the option has no short form.
  char shortName = '\0';
  bool takesValue = false;
  std::string choices;  // space-separated, as in the table; empty when the listing gives none
  std::string summary;  // empty when the listing gives none

  // Compares all four fields. A listing that gives no choices or summary must therefore be
  // compared with an expectation that leaves them empty too, which is what the flags of expected()
  // are for.
  friend bool operator==(const Listed&, const Listed&) = default;
};

// Lets GoogleTest print both sides when two entries differ. A missing short form prints as empty
// quotes instead of putting a NUL byte into the message.
std::ostream& operator<<(std::ostream& out, const Listed& listed) {
  return out << "{short '" << (listed.shortName != '\0' ? std::string(1, listed.shortName) : "") << "', value "
             << listed.takesValue << ", choices '" << listed.choices << "', summary '" << listed.summary << "'}";
}

using Listing = std::map<std::string, Listed>;

// A file that cannot be opened fails the test here but still returns, with no lines. The caller
// then gets an empty listing, and expectSame() goes on to report the options as left out; the
// failure to look at is the first one, which names the path.
std::vector<std::string> linesOf(const std::string& relative) {
  std::ifstream file(std::string(VELLUM_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(file.good()) << relative;
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Splits at whitespace of any length, so no word is ever empty.
std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Puts one space between words. joined(wordsOf(text)) is used throughout to trim a text and shrink
// its runs of spaces, so that indentation and alignment in a listing don't count as differences.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// The table as each listing should say it: `withChoices` and
// `withSummary` say what that listing gives.
Listing expected(bool withChoices, bool withSummary, bool capitalised = false) {
  Listing listing;
  for (const OptionDef& definition : optionDefs()) {
    // A row listed again repeats the name of an earlier one. Letting it through would overwrite
    // the entry that the defining row made.
    if (definition.listedAgain) continue;
    std::string summary = withSummary ? std::string(definition.summary) : "";
    // The fish file starts its summaries with a capital where the table does not: "read files"
    // becomes "Read files". The cast to unsigned char is needed because toupper is undefined for
    // negative values other than EOF.
    if (capitalised && !summary.empty()) summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    listing[std::string(definition.name)] =
        Listed{definition.shortName, definition.takesValue, withChoices ? std::string(definition.choices) : "", summary};
  }
  return listing;
}

// "*-j*, *--threads* _N_", "*--sort path*", "*--group-by* _path_|_package_".
Listing manPageOptions() {
  Listing listing;
  bool inOptions = false;
  for (const std::string& line : linesOf("docs/vellum-scan.1.scd")) {
    // Any top-level heading switches the state, so the section ends at the next one. A "## "
    // heading does not start with "# " and leaves it as it was.
    if (line.starts_with("# ")) inOptions = line == "# OPTIONS";
    if (!inOptions || !line.starts_with("*-")) continue;
    std::string_view rest = line;
    Listed listed;
    // In "*-j*, *--threads* _N_" the character at index 2 is the short letter; in "*--sort path*"
    // it is a second dash, which means there is no short form.
    if (rest.size() > 2 && rest[2] != '-') {
      listed.shortName = rest[2];
      EXPECT_TRUE(rest.substr(3).starts_with("*, ")) << line;
      // Seven is the length of "*-j*, *", which leaves "--threads* _N_". The min keeps a shorter,
      // malformed line from cutting past its end; the check for "--" below then reports it.
      rest.remove_prefix(std::min<std::size_t>(rest.size(), 7));
    } else {
      rest.remove_prefix(1);
    }
    EXPECT_TRUE(rest.starts_with("--")) << line;
    rest.remove_prefix(std::min<std::size_t>(rest.size(), 2));
    // The name ends at the closing star or at a space, since a fixed value can stand inside the
    // bold text: "threads* _N_" gives threads and "sort path*" gives sort.
    const std::size_t nameEnd = rest.find_first_of("* ");
    const std::string name(rest.substr(0, nameEnd));
    std::string value;
    // What is left after the name, without its markup, is the value: "* _N_" becomes " N", one
    // word, so the option takes a value. A bare "*" becomes empty, so it takes none. The min turns
    // a missing name end into an empty rest, where substr would otherwise throw.
    for (const char character : rest.substr(std::min(nameEnd, rest.size()))) {
      if (character != '*' && character != '_') value += character;
    }
    listed.takesValue = !wordsOf(value).empty();
    // An option may have an entry per use (--format); they must agree.
    const auto [entry, added] = listing.emplace(name, listed);
    if (!added) {
      EXPECT_EQ(entry->second, listed) << line;
    }
  }
  return listing;
}

// The words offered after "-" (each short form just before its long one),
// and the patterns of "case $prev", which complete an option's value.
Listing bashOptions() {
  // One pass over the script fills the listing from two places, in this order: the patterns of the
  // case give values and choices by long name, then the word list adds the remaining names and the
  // short forms.
  Listing listing;
  std::set<char> shortValued;
  bool inCase = false;
  bool afterDash = false;
  std::string offered;
  for (const std::string& line : linesOf("contrib/completions/vellum-scan.bash")) {
    if (line.find("case $prev in") != std::string::npos) {
      inCase = true;
      continue;
    }
    if (line.find("esac") != std::string::npos) inCase = false;
    // In a case pattern such as "-j|--threads)" the first closing parenthesis ends the list of
    // forms.
    const std::size_t close = line.find(')');
    if (inCase && close != std::string::npos) {
      std::string choices;
      // The 4 is the length of the text searched for, so list + 4 is the first character inside
      // the quotes. A list that starts with $ is worked out when the user completes, so it counts
      // as giving no fixed choices.
      if (const std::size_t list = line.find("-W \""); list != std::string::npos && line[list + 4] != '$') {
        choices = joined(wordsOf(line.substr(list + 4, line.find('"', list + 4) - list - 4)));
      }
      std::stringstream forms(line.substr(0, close));
      for (std::string form; std::getline(forms, form, '|');) {
        // Trims the indentation before the first form, without which the test for "--" would fail.
        form = joined(wordsOf(form));
        if (form.starts_with("--")) {
          listing[form.substr(2)].takesValue = true;
          listing[form.substr(2)].choices = choices;
        } else if (form.size() == 2) {
          // A short form can't be filed yet, because the listing is keyed by long name and the
          // pairing is learnt from the word list further down.
          shortValued.insert(form[1]);
        }
      }
      continue;
    }
    if (line.find("$cur == -*") != std::string::npos) afterDash = true;
    if (!afterDash) continue;
    // The quoted word list may run over several lines. Lines are skipped until the one that opens
    // it, whose first 12 characters from the match are the search text itself; later lines are
    // appended whole until a closing quote turns up.
    const std::size_t list = line.find("compgen -W \"");
    if (offered.empty() && list == std::string::npos) continue;
    offered += " " + line.substr(offered.empty() ? list + 12 : 0);
    if (offered.find('"') == std::string::npos) continue;
    const std::vector<std::string> words = wordsOf(offered.substr(0, offered.find('"')));
    for (std::size_t index = 0; index < words.size(); ++index) {
      if (words[index].starts_with("--")) {
        // The lookup alone creates an entry for an option that takes no value, and leaves one
        // already filled in from the case untouched.
        listing[words[index].substr(2)];
      } else if (words[index].size() == 2 && index + 1 < words.size() && words[index + 1].starts_with("--")) {
        // For "-j --threads" the short word is filed under the word after it. The long word then
        // gets its own turn in the loop and changes nothing.
        listing[words[index + 1].substr(2)].shortName = words[index][1];
      } else {
        ADD_FAILURE() << "bash offers '" << words[index] << "' without its long form after it";
      }
    }
    // The first complete word list ends the reading; the rest of the script is not looked at.
    break;
  }
  // Now that short and long forms are paired, each short form seen in the case must belong to a
  // long one that takes a value.
  for (const char shortName : shortValued) {
    bool valued = false;
    for (const auto& [name, listed] : listing) valued = valued || (listed.shortName == shortName && listed.takesValue);
    EXPECT_TRUE(valued) << "bash completes a value after -" << shortName << ", whose long form takes none";
  }
  return listing;
}

// "'(-j --threads)'{-j+,--threads=}'[read files on N threads]:threads:' \".
Listing zshOptions() {
  // Traced on the line above: without its quotes, trailing backslash and leading group it reads
  // "{-j+,--threads=}[read files on N threads]:threads:". The braces give the forms, the brackets
  // the summary, and what follows them the choices.
  Listing listing;
  for (const std::string& line : linesOf("contrib/completions/_vellum-scan")) {
    std::string completion;
    for (const char character : line) {
      if (character != '\'') completion += character;
    }
    completion = joined(wordsOf(completion));
    if (completion.ends_with(" \\")) completion.resize(completion.size() - 2);
    // The leading parentheses name the options that exclude this one. They must go before the
    // forms are read, or "-j" would be taken from the wrong place.
    if (completion.starts_with('(')) completion.erase(0, completion.find(')') + 1);
    if (completion.starts_with('*')) completion.erase(0, 1);
    // Drops the lines that describe no option, now that whatever may precede one has been removed.
    if (!completion.starts_with('-') && !completion.starts_with('{')) continue;
    std::vector<std::string> forms;
    const std::size_t open = completion.find('[');
    if (completion.starts_with('{')) {
      // "{-j+,--threads=}" is split at the comma into "-j+" and "--threads="; an option with a
      // single form has no braces and ends at its bracket.
      std::stringstream list(completion.substr(1, completion.find('}') - 1));
      for (std::string form; std::getline(list, form, ',');) forms.push_back(form);
    } else {
      forms.push_back(completion.substr(0, open));
    }
    Listed listed;
    listed.summary = completion.substr(open + 1, completion.find(']', open) - open - 1);
    const std::string after = completion.substr(completion.find(']', open) + 1);
    // Fixed values stand in parentheses at the very end. The ":threads:" of the example has none,
    // so its choices stay empty.
    if (after.ends_with(')') && after.find('(') != std::string::npos) {
      listed.choices = joined(wordsOf(after.substr(after.find('(') + 1, after.size() - after.find('(') - 2)));
    }
    std::string name;
    for (std::string form : forms) {
      // A trailing = or + marks a form that takes a value. It has to be removed first: "-j+" is
      // three characters long and would miss the size test for a short form below. The loop
      // variable is a copy, so the forms themselves stay as read.
      const bool value = form.ends_with('=') || form.ends_with('+');
      if (value) form.pop_back();
      listed.takesValue = listed.takesValue || value;
      if (form.starts_with("--")) {
        name = form.substr(2);
      } else if (form.size() == 2) {
        listed.shortName = form[1];
      }
    }
    EXPECT_FALSE(name.empty()) << line;
    // Unlike the manual page, the completions may list an option just once, so a second entry is a
    // failure even if it agrees with the first.
    EXPECT_TRUE(listing.emplace(name, listed).second) << "zsh lists --" << name << " twice";
  }
  return listing;
}

// "complete -c vellum-scan -s j -l threads -x -d 'Read files on N threads'".
Listing fishOptions() {
  Listing listing;
  for (const std::string& line : linesOf("contrib/completions/vellum-scan.fish")) {
    if (!line.starts_with("complete ")) continue;
    std::vector<std::string> tokens;
    std::string token;
    bool quoted = false;
    // The added space ends the last token, which would otherwise never be stored. Quotes are
    // dropped and spaces between them kept, so 'Read files on N threads' becomes one token.
    for (const char character : line + " ") {
      if (character == '\'') {
        quoted = !quoted;
      } else if (character == ' ' && !quoted) {
        if (!token.empty()) tokens.push_back(token);
        token.clear();
      } else {
        token += character;
      }
    }
    std::string name;
    Listed listed;
    // Looks at each token as a possible flag and at the one after it as its value. For the last
    // token the value is empty, not an access past the end.
    for (std::size_t index = 0; index < tokens.size(); ++index) {
      const std::string& flag = tokens[index];
      const std::string next = index + 1 < tokens.size() ? tokens[index + 1] : "";
      if (flag == "-s") listed.shortName = next.empty() ? '\0' : next[0];
      if (flag == "-l") name = next;
      // In fish -r requires a value and -x does the same while also turning off file names, so
      // either one marks the option.
      if (flag == "-x" || flag == "-r") listed.takesValue = true;
      // A value that starts with a parenthesis is a command substitution, run at completion time,
      // and so gives no fixed choices.
      if (flag == "-a" && !next.starts_with('(')) listed.choices = joined(wordsOf(next));
      if (flag == "-d") listed.summary = next;
    }
    EXPECT_FALSE(name.empty()) << line;
    EXPECT_TRUE(listing.emplace(name, listed).second) << "fish lists --" << name << " twice";
  }
  return listing;
}

// Checks both directions, because a lookup by the table's names alone would not notice an extra
// one. Failures here don't stop the test, so one run names all the differences.
void expectSame(const Listing& listed, const Listing& defined, std::string_view where) {
  for (const auto& [name, entry] : defined) {
    const auto found = listed.find(name);
    if (found == listed.end()) {
      ADD_FAILURE() << where << " leaves out --" << name;
      continue;
    }
    EXPECT_EQ(found->second, entry) << where << ": --" << name;
  }
  for (const auto& [name, entry] : listed) {
    if (!defined.contains(name)) ADD_FAILURE() << where << " lists --" << name << ", which is no option";
  }
}

TEST(OptionDefs, TheTableIsWhole) {
  std::set<std::string_view> names;
  std::set<char> shortNames;
  for (const OptionDef& definition : optionDefs()) {
    EXPECT_FALSE(definition.help.empty()) << definition.name;
    // A repeated row needs nothing but its help text and an earlier row that defines the name; the
    // checks below are for defining rows.
    if (definition.listedAgain) {
      EXPECT_TRUE(names.contains(definition.name)) << definition.name << " is listed again before it is defined";
      continue;
    }
    EXPECT_TRUE(names.insert(definition.name).second) << definition.name << " is defined twice";
    EXPECT_FALSE(definition.summary.empty()) << definition.name;
    EXPECT_EQ(definition.takesValue, !definition.shownValue.empty()) << definition.name;
    if (!definition.choices.empty()) {
      EXPECT_TRUE(definition.takesValue) << definition.name;
    }
    if (definition.shortName != '\0') {
      // The code is the short letter itself or else lies above 255, outside the range of a single
      // byte, so an option without a short form can't be mistaken for a letter.
      EXPECT_EQ(definition.code, definition.shortName) << definition.name;
      EXPECT_TRUE(shortNames.insert(definition.shortName).second) << definition.shortName;
    } else {
      EXPECT_GT(definition.code, 255) << definition.name;
    }
  }
}

TEST(OptionDefs, TheParserTakesEveryOption) {
  for (const OptionDef& definition : optionDefs()) {
    if (definition.listedAgain) continue;
    // The first fixed value is one the option should know; "x" stands in where the table gives no
    // choices. Other complaints about the value are allowed, since the test looks for just two
    // messages.
    const std::string value = definition.choices.empty() ? "x" : wordsOf(definition.choices).front();
    std::vector<std::string> forms{"--" + std::string(definition.name)};
    if (definition.shortName != '\0') forms.push_back(std::string("-") + definition.shortName);
    for (const std::string& form : forms) {
      std::vector<const char*> arguments{form.c_str()};
      // -j takes a thread count, so it gets a number.
      if (definition.takesValue) arguments.push_back(definition.code == 'j' ? "2" : value.c_str());
      const std::string error = CommandLine::parse(arguments).reason();
      EXPECT_FALSE(error.starts_with("unknown option")) << form << ": " << error;
      EXPECT_EQ(error.find("needs a value"), std::string::npos) << form << ": " << error;
    }
    if (!definition.takesValue) continue;
    const std::string form = "--" + std::string(definition.name);
    // The opposite case: a long form that takes a value must ask for one when it is the last
    // argument.
    EXPECT_NE(CommandLine::parse(std::vector<const char*>{form.c_str()}).reason().find("needs a value"), std::string::npos) << form;
  }
}

TEST(OptionDefs, TheHelpListsEveryRowInItsGroup) {
  const std::string help = usageText();
  // The position is carried over from row to row and from group to group and never goes back, so a
  // row that is printed out of the table's order, or under an earlier group, is not found.
  std::size_t at = 0;
  for (const OptionGroup group : {OptionGroup::output, OptionGroup::scanning, OptionGroup::certificates, OptionGroup::runs,
                                  OptionGroup::information}) {
    for (const OptionDef& definition : optionDefs()) {
      if (definition.group != group) continue;
      std::string row = "--" + std::string(definition.name);
      if (!definition.shownValue.empty()) row += " " + std::string(definition.shownValue);
      const std::string firstLine(definition.help.substr(0, definition.help.find('\n')));
      at = help.find(row, at);
      ASSERT_NE(at, std::string::npos) << row;
      EXPECT_NE(help.find(firstLine, at), std::string::npos) << row;
      // Measured from the row's "--" to the end of its line. A missing newline gives npos, which
      // also fails.
      EXPECT_LE(help.find('\n', at), 80 + at) << row;
    }
  }
}

// The manual page is compared by name, short form and whether a value is taken, as its reader
// collects neither choices nor summaries.
TEST(OptionDefs, TheManualPageListsEveryOption) { expectSame(manPageOptions(), expected(false, false), "the manual page"); }

TEST(OptionDefs, TheBashCompletionOffersEveryOption) {
  expectSame(bashOptions(), expected(true, false), "the bash completion");
}

TEST(OptionDefs, TheZshCompletionOffersEveryOption) { expectSame(zshOptions(), expected(true, true), "the zsh completion"); }

TEST(OptionDefs, TheFishCompletionOffersEveryOption) {
  expectSame(fishOptions(), expected(true, true, true), "the fish completion");
}

}  // namespace
}  // namespace vellum
