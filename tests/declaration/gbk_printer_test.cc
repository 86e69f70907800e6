#include "declaration/gbk_printer.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

#include "text.h"

namespace {

// What tinyxml2's own printer makes of `document`, in GBK.
std::string PrintedThenConverted(const tinyxml2::XMLDocument& document) {
  tinyxml2::XMLPrinter printer(nullptr, false, 0);
  document.Print(&printer);
  return Utf8ToAnsi(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

std::string PrintedAsGbk(const tinyxml2::XMLDocument& document) {
  std::string gbk = "left over";
  gbk.clear();
  CGbkPrinter printer(&gbk);
  document.Print(&printer);
  printer.Finish();
  return gbk;
}

TEST(GbkPrinterTest, SameTextAsThePrinterThenTheConversion) {
  const char* const kDocuments[] = {
      // The shipped template: declaration, comments, empty and open
      // elements, Chinese text.
      nullptr,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- 注释 -->\n"
      "<a x=\"1 &amp; 2\" y='中'><b>增值税</b><c/><d></d><![CDATA[<raw>]]>"
      "<e>\xF0\x9F\x98\x80 &lt;</e><!DOCTYPE x></a>",
  };
  for (const char* text : kDocuments) {
    tinyxml2::XMLDocument document;
    if (text == nullptr) {
      ASSERT_EQ(document.LoadFile(QUORVANE_SOURCE_DIR "/data/Lib/增值税报表一般纳税人.xml"),
                tinyxml2::XML_SUCCESS);
    } else {
      ASSERT_EQ(document.Parse(text), tinyxml2::XML_SUCCESS) << text;
    }
    const std::string expected = PrintedThenConverted(document);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(PrintedAsGbk(document) == expected) << (text ? text : "template");
  }
}

// A document far larger than a piece of the conversion, with a long text
// that the printer writes in one go and Chinese characters everywhere.
TEST(GbkPrinterTest, LargeDocument) {
  tinyxml2::XMLDocument document;
  tinyxml2::XMLElement* root = document.NewElement("根");
  document.InsertEndChild(root);
  for (int i = 0; i < 20000; ++i) {
    tinyxml2::XMLElement* row = document.NewElement("行");
    row->SetAttribute("hc", i);
    row->SetText(i % 1000 == 0 ? std::string(70000, 'x').append("减税").c_str() : "免税项目");
    root->InsertEndChild(row);
  }
  const std::string expected = PrintedThenConverted(document);
  ASSERT_GT(expected.size(), 1000000u);
  EXPECT_TRUE(PrintedAsGbk(document) == expected);
}

// tinyxml2 may format text with Print; short and long results both count.
TEST(GbkPrinterTest, FormattedText) {
  struct Exposed : CGbkPrinter {
    using CGbkPrinter::CGbkPrinter;
    using CGbkPrinter::Print;
  };
  std::string gbk;
  Exposed printer(&gbk);
  printer.Print("%s=%d;", "\xE4\xB8\xAD", 42);
  const std::string long_text(1000, 'y');
  printer.Print("<%s>", long_text.c_str());
  printer.Finish();
  EXPECT_EQ(gbk, "\xD6\xD0=42;<" + long_text + ">");
}

}  // namespace
