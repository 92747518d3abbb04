// SPDX-License-Identifier: MIT
#include "ui/RunExport.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

TEST(RunExport, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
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
  };
  for (const auto& entry : cases) EXPECT_EQ(csvField(entry.text), entry.field) << entry.text;
}

TEST(RunExport, OneRowPerFindingInOrderWithCrlf) {
  vellum::Run run;
  run.hits = {{"/srv/a,b.pem", {{"AAA Certificate Services", Encoding::base64, 412, 20},
                                {"emSign Root TLS CA - G3", Encoding::der, 900, 48}}},
              {"/srv/c.der", {{"emSign ECC Root CA - G3", Encoding::der, 27, 48}}}};
  EXPECT_EQ(findingsCsv(run),
            "path,certificate,encoding,offset,length\r\n"
            "\"/srv/a,b.pem\",AAA Certificate Services,Base64,412,20\r\n"
            "\"/srv/a,b.pem\",emSign Root TLS CA - G3,DER,900,48\r\n"
            "/srv/c.der,emSign ECC Root CA - G3,DER,27,48\r\n");
  EXPECT_EQ(findingsCsv(vellum::Run{}), "path,certificate,encoding,offset,length\r\n");
}

}  // namespace
}  // namespace vellum
