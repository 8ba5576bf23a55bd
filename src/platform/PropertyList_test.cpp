/*
 * Checks the property-list reader and writer on text held in memory. One document in a foreign
 * style must yield the right values, while a table of broken documents and cut-off pieces of the
 * good one must be refused. The last two tests cover the values the writer turns down and the
 * exact text it produces.
 */
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

namespace platform::foundation {
namespace {

// A resource file as other tools write it: document type, comments, entity
// and character references, CDATA, self-closing and empty containers.
constexpr const char* kForeignPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "http://example.invalid/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- ad configuration -->
<dict>
	<key>MaxDownloadNumber</key>
	<integer> 3 </integer>
	<key>title</key>
	<string>Tom &amp; Jerry &lt;HD&gt; &#x4E2D;&#25991;</string>
	<key>raw</key>
	<string><![CDATA[a <b> & c]]></string>
	<key>ratio</key>
	<real>-1.5E2</real>
	<key>on</key>
	<true/>
	<key>off</key>
	<false></false>
	<key>when</key>
	<date>2015-06-30T23:59:60Z</date>
	<key>blob</key>
	<data>
	AAEC
	/w==
	</data>
	<key>empty</key>
	<array/>
	<key>emptyString</key>
	<string/>
	<key>list</key>
	<array>
		<dict/>
		<string>x</string>
	</array>
</dict>
</plist>
)";

TEST(PropertyList, ReadsFilesOfOtherWriters) {
  std::string error;
  auto v = PropertyList::parse(kForeignPlist, &error);
  ASSERT_TRUE(v.has_value()) << error;
  const Value& root = *v;
  EXPECT_EQ(root["MaxDownloadNumber"], Value(3));
  EXPECT_EQ(root["title"], Value("Tom & Jerry <HD> 中文"));
  EXPECT_EQ(root["raw"], Value("a <b> & c"));
  EXPECT_EQ(root["ratio"], Value(-150.0));
  EXPECT_EQ(root["on"], Value(true));
  EXPECT_EQ(root["off"], Value(false));
  // 23:59:60 on 30 June 2015 is read as midnight of 1 July, which is 1435708800 seconds after the
  // start of 1970.
  EXPECT_EQ(root["when"], Value(Date{1435708800.0})); // leap second rolls over
  // The base64 text is split over two lines: AAEC gives the bytes 0, 1, 2 and /w== gives 255.
  EXPECT_EQ(root["blob"], Value(Data{0, 1, 2, 255}));
  EXPECT_EQ(root["empty"], Value(Array{}));
  EXPECT_EQ(root["emptyString"], Value(""));
  EXPECT_EQ(root["list"], Value(Array{Dictionary{}, "x"}));
}

TEST(PropertyList, MalformedInputIsAnErrorNotACrash) {
  // 300 balanced levels against a limit of 256, so nesting is the only thing wrong with this
  // document.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<array>";
  for (int i = 0; i < 300; ++i) deep += "</array>";
  // Each text breaks one rule. The overflowing integer is the int64 maximum plus one, AAE lacks
  // the fourth character of its base64 group, and &amp has no ';' anywhere after it.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty input", ""},
      {"not xml", "hello"},
      {"unterminated root", "<plist><dict>"},
      {"mismatched end", "<plist><dict></array></plist>"},
      {"value without key", "<plist><dict><string>x</string></dict></plist>"},
      {"key without value", "<plist><dict><key>k</key></dict></plist>"},
      {"unknown element", "<plist><blob/></plist>"},
      {"bad integer", "<plist><integer>12abc</integer></plist>"},
      {"integer overflow", "<plist><integer>9223372036854775808</integer></plist>"},
      {"bad real", "<plist><real>1.2.3</real></plist>"},
      {"bad date", "<plist><date>2015-13-01T00:00:00Z</date></plist>"},
      {"bad base64", "<plist><data>@@@@</data></plist>"},
      {"truncated base64", "<plist><data>AAE</data></plist>"},
      {"unknown entity", "<plist><string>&nbsp;</string></plist>"},
      {"bad char reference", "<plist><string>&#xD800;</string></plist>"},
      {"unterminated reference", "<plist><string>&amp</string></plist>"},
      {"unterminated comment", "<plist><!-- </plist>"},
      {"unterminated cdata", "<plist><string><![CDATA[x</string></plist>"},
      {"trailing text", "<plist><true/></plist>junk"},
      {"too deep", deep},
      {"unterminated attribute", "<plist version=\"1.0><true/></plist>"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(PropertyList::parse(text, &error).has_value());
    // A bare nullopt is not enough: read_file() passes the message on behind the path.
    EXPECT_FALSE(error.empty());
  }
  // Every prefix of a valid document is rejected cleanly too.
  const std::string valid = kForeignPlist;
  // The bound leaves out the prefix that lacks only the final line break, since that one is a
  // complete document and parses. The longest prefix allowed still misses the closing '>'. Length
  // 0 is tried as well.
  for (size_t n = 0; n + 1 < valid.size(); n += 7) EXPECT_FALSE(PropertyList::parse(valid.substr(0, n)).has_value());
}

TEST(PropertyList, RefusesWhatTheFormatCannotHold) {
  class Thing : public Object {
  public:
    // The writer's message carries the object's description, and the test looks for this name in
    // it.
    std::string class_name() const override { return "Thing"; }
  };
  std::string error;
  EXPECT_FALSE(PropertyList::serialize(Dictionary{{"k", Value()}}, &error).has_value());
  EXPECT_NE(error.find("nil"), std::string::npos);
  // The same error string is used again, which works because the writer assigns its message
  // instead of appending.
  EXPECT_FALSE(PropertyList::serialize(Array{Value(std::make_shared<Thing>())}, &error).has_value());
  EXPECT_NE(error.find("Thing"), std::string::npos);
}

// The keys are given as b, a but expected as a, b: the output follows key order, not the order of
// insertion. The array also shows that 1 and true stay different kinds.
TEST(PropertyList, WriterOutputIsStable) {
  auto text = PropertyList::serialize(Dictionary{{"b", Array{1, true}}, {"a", "x&y"}});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "\t<key>a</key>\n\t<string>x&amp;y</string>\n"
            "\t<key>b</key>\n\t<array>\n\t\t<integer>1</integer>\n\t\t<true/>\n\t</array>\n"
            "</dict>\n</plist>\n");
}

} // namespace
} // namespace platform::foundation
