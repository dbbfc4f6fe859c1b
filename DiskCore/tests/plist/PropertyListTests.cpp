// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/plist/PropertyList.h"

using namespace diskcore;

namespace {

// Wraps a single element in an XML declaration and a plist root, so each case below spells out
// just the value under test. The result is empty when the parser refuses the document, so the
// tests dereference it directly where a value is expected and check it first where a refusal would
// otherwise crash the run.
std::optional<PlistValue> one(const std::string& element) {
    return PropertyList::parse("<?xml version=\"1.0\"?><plist version=\"1.0\">" + element +
                               "</plist>");
}

}  // namespace

TEST(PropertyList, ScalarTypes) {
    EXPECT_EQ(*one("<string>a &amp; b</string>")->string(), "a & b");
    EXPECT_EQ(*one("<string/>")->string(), "");
    EXPECT_EQ(one("<integer>42</integer>")->integer(), 42);
    EXPECT_EQ(one("<integer> -7 </integer>")->integer(), -7);
    EXPECT_EQ(one("<integer>0x1F</integer>")->integer(), 31);
    // The sign has to be read together with the digits: 9223372036854775808 on its own does not
    // fit in 64 signed bits, as a case further down expects, yet with the minus it is exactly
    // INT64_MIN.
    EXPECT_EQ(one("<integer>-9223372036854775808</integer>")->integer(), INT64_MIN);
    EXPECT_EQ(one("<true/>")->storage(), PlistValue::Storage(true));
    EXPECT_EQ(one("<false/>")->storage(), PlistValue::Storage(false));
    EXPECT_EQ(one("<real>2.5</real>")->storage(), PlistValue::Storage(2.5));
    // The space in the middle of the base64 text has to be skipped, since the groups on both sides
    // of it together make up the five bytes of hello.
    EXPECT_EQ(one("<data>aGVs bG8=</data>")->storage(),
              PlistValue::Storage(PlistValue::Data{"hello"}));
    EXPECT_EQ(one("<date>2024-01-02T03:04:05Z</date>")->storage(),
              PlistValue::Storage(PlistValue::DateText{"2024-01-02T03:04:05Z"}));

    // Too large for 64 bits, or a real: no integer.
    auto huge = one("<integer>18446744073709551615</integer>");
    // An integer out of range still parses as a value; it is integer() that comes back empty. The
    // assertion ends the test here, before the pointer is followed.
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->integer(), std::nullopt);
    EXPECT_EQ(one("<integer>9223372036854775808</integer>")->integer(), std::nullopt);
    EXPECT_EQ(one("<real>3</real>")->integer(), std::nullopt);
}

TEST(PropertyList, CollectionsAndKeys) {
    auto dict =
        one("<dict><key>a</key><integer>1</integer><key>list</key>"
            "<array><string>x</string><dict/></array><key>a</key><integer>2</integer></dict>");
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->find("a")->integer(), 2);  // a repeated key: the last wins
    EXPECT_EQ(dict->find("list")->array()->size(), 2u);
    EXPECT_EQ(dict->find("missing"), nullptr);
    // A lookup by key on an array gives null instead of failing, so callers need not test the kind
    // of value first.
    EXPECT_EQ(dict->find("list")->find("a"), nullptr);
    // A bare value element without the plist wrapper.
    EXPECT_EQ(PropertyList::parse("<integer>5</integer>")->integer(), 5);
}

TEST(PropertyList, RejectsMalformedLists) {
    // Most entries break one rule each: a key with no value, a value with no key, two keys in a
    // row, trailing text after a number, bad base64 padding. The array holding an unknown element
    // shows that one bad child refuses the whole list.
    for (std::string bad : {"<dict><key>a</key></dict>", "<dict><integer>1</integer></dict>",
                            "<dict><key>a</key><key>b</key></dict>", "<integer>12a</integer>",
                            "<integer></integer>", "<real>x</real>", "<data>a===</data>",
                            "<data>a</data>", "<unknown/>", "<array><bogus/></array>", ""}) {
        EXPECT_FALSE(one(bad)) << bad;
    }
    // The header of a binary property list is refused, not read: parse() takes the XML form.
    EXPECT_FALSE(PropertyList::parse("bplist00\x01\x02"));
    EXPECT_FALSE(PropertyList::parse("<plist><dict>"));
    EXPECT_FALSE(PropertyList::parse("not xml at all"));
}

TEST(PropertyList, DeepNestingAndEntitiesAreSafe) {
    std::string deep;
    for (int i = 0; i < 300; ++i) {
        deep += "<array>";
    }
    for (int i = 0; i < 300; ++i) {
        deep += "</array>";
    }
    // The 300 opening and 300 closing tags balance, so the text is well formed and its depth is
    // what has to cause the refusal.
    EXPECT_FALSE(one(deep));

    auto value = PropertyList::parse(
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<plist><string>&x;</string></plist>");
    // Refusing the document, or giving a value with no string, is as good as an unexpanded entity.
    // Just a string that did come back is searched for text from the file.
    if (value && value->string()) {
        EXPECT_EQ(value->string()->find("root:"), std::string::npos);
    }
}
