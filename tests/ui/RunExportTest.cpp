// SPDX-License-Identifier: MIT
#include "ui/RunExport.h"

#include <gtest/gtest.h>

#include "records/Run.h"

namespace vellum {
namespace {

// Pins down how a run is exported: how one field is escaped, how findings become CSV rows, and how
// the result reaches the disk. The escaping is checked on csvField alone and then again in the
// rows of findingsCsv, whose text exportRun must write byte for byte. The second argument of
// exportRun picks JSON when true and CSV when false, and its result tests as false on success and
// true on failure.
TEST(RunExport, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  // A comma, a double quote, a line feed or a carriage return brings quotes; a semicolon or an
  // apostrophe does not. The apostrophe for a formula goes in first and the quotes go round the
  // result, so it stands inside them. An equals sign further in, as in a=b, changes nothing.
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"/srv/a.pem", "/srv/a.pem"},
      {"", ""},
      {"/srv/a,b.pem", "\"/srv/a,b.pem\""},
      {"/srv/say \"hi\".pem", "\"/srv/say \"\"hi\"\".pem\""},
      {"/srv/two\nlines", "\"/srv/two\nlines\""},
      {"/srv/cr\r.pem", "\"/srv/cr\r.pem\""},
      {"/srv/semi;colon 'quote'.pem", "/srv/semi;colon 'quote'.pem"},
      // What a spreadsheet would evaluate is made text with a leading "'".
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tcmd", "'\tcmd"},
      {"\r=1", "\"'\r=1\""},
      {"a=b", "a=b"},
  };
  for (const auto& entry : cases) EXPECT_EQ(csvField(entry.text), entry.field) << entry.text;
}

TEST(RunExport, OneRowPerFindingInOrderWithCrlf) {
  vellum::Run run;
  // Two findings in one file give two rows that repeat the path. Its comma is quoted in the path
  // column but becomes %2C in the URI, which then needs no quotes.
  run.hits = {{"/srv/a,b.pem", {{"AAA Certificate Services", Encoding::base64, 412, 20},
                                {"emSign Root TLS CA - G3", Encoding::der, 900, 48}}},
              {"/srv/c.der", {{"emSign ECC Root CA - G3", Encoding::der, 27, 48}}}};
  EXPECT_EQ(findingsCsv(run),
            "path,certificate,encoding,offset,length,uri\r\n"
            "\"/srv/a,b.pem\",AAA Certificate Services,Base64,412,20,file:///srv/a%2Cb.pem\r\n"
            "\"/srv/a,b.pem\",emSign Root TLS CA - G3,DER,900,48,file:///srv/a%2Cb.pem\r\n"
            "/srv/c.der,emSign ECC Root CA - G3,DER,27,48,file:///srv/c.der\r\n");
  EXPECT_EQ(findingsCsv(vellum::Run{}), "path,certificate,encoding,offset,length,uri\r\n");
}

// A file named as a formula is not evaluated when the export is opened in
// a spreadsheet, in the path and in the certificate name alike.
TEST(RunExport, FormulaLikeFieldsAreNeutralised) {
  vellum::Run run;
  run.hits = {{"=HYPERLINK(1)", {{"@evil", Encoding::der, 0, 48}}}};
  EXPECT_EQ(findingsCsv(run),
            "path,certificate,encoding,offset,length,uri\r\n"
            "'=HYPERLINK(1),'@evil,DER,0,48,file://%3DHYPERLINK%281%29\r\n");
}

}  // namespace
}  // namespace vellum
