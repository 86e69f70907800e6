// The declaration template shipped in data/Lib: well-formed, declared GBK
// and ASCII throughout, each table opened by a comment naming its form.
// What the converters write into it shows in the golden documents
// (tests/whole_run/golden_document_test.cc).
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/xml_check.h"

namespace {

const char kTemplatePath[] =
    QUORVANE_SOURCE_DIR "/data/Lib/增值税报表一般纳税人.xml";

class ShippedTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(document_.LoadFile(kTemplatePath), tinyxml2::XML_SUCCESS)
        << kTemplatePath << ": " << document_.ErrorStr();
    tinyxml2::XMLElement* root = document_.RootElement();
    ASSERT_NE(root, nullptr);
    declaration_ = root->FirstChildElement("zzsybsbSbbdxxVO");
    ASSERT_NE(declaration_, nullptr);
  }

  tinyxml2::XMLDocument document_;
  tinyxml2::XMLElement* declaration_ = nullptr;
};

// The library prints the template's declaration as it stands and hands the
// document back in GBK; the file's own text is ASCII, so the declaration is
// true of the file as well as of the document.
TEST(ShippedTemplateFileTest, DeclaresGbkAndHoldsOnlyAscii) {
  const std::string bytes = ReadFileBytes(kTemplatePath);
  ASSERT_FALSE(bytes.empty()) << kTemplatePath;
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
  EXPECT_EQ(bytes.compare(0, declaration.size(), declaration), 0)
      << "the file must open with the XML declaration (no byte-order mark)";
  for (size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(bytes[i]), 0x80)
        << "a non-ASCII byte at offset " << i;
  }
  std::vector<XmlCell> cells;
  std::string encoding, error;
  ASSERT_TRUE(ParseAsDeclared(bytes, &cells, &encoding, &error)) << error;
  EXPECT_EQ(encoding, "GBK");
  EXPECT_FALSE(cells.empty());
}

TEST_F(ShippedTemplateTest, EachTableStartsWithACommentNamingItsForm) {
  const char* const tables[] = {"zzssyyybnsr_zb",
                                "zzssyyybnsr01_bqxsqkmxb",
                                "zzssyyybnsr02_bqjxsemxb",
                                "zzssyyybnsr03_ysfwkcxmmx",
                                "zzssyyybnsr04_bqjxsemxb",
                                "zzsfjssb",
                                "zzsjmssbmxb"};
  for (const char* table : tables) {
    tinyxml2::XMLElement* element = declaration_->FirstChildElement(table);
    ASSERT_NE(element, nullptr) << table;
    ASSERT_NE(element->FirstChild(), nullptr) << table;
    EXPECT_NE(element->FirstChild()->ToComment(), nullptr) << table;
  }
}

}  // namespace
