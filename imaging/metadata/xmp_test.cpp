/*
 * Runs small XMP packets through ReadXmpCaptionFields and checks both the fields it fills and
 * whether the packet parsed to its end. The two answers are checked apart because a damaged packet
 * may still yield a title. Further tests hold the reader to its limits: document types refused,
 * oversized packets skipped and long values cut. The last one asks expat itself about its own
 * guard.
 */
#include "imaging/metadata/xmp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include <expat.h>

#include "tests/helpers/metadata_maker.h"

namespace kvref::imaging {

namespace {

// Each call begins with empty fields, so nothing carries over from an earlier packet. `whole` may
// be null when a test has no interest in the parse result.
CaptionFields Read(const std::string& xml, bool* whole = nullptr) {
  CaptionFields fields;
  const bool parsed = ReadXmpCaptionFields(xml.data(), xml.size(), &fields);
  if (whole) *whole = parsed;
  return fields;
}

TEST(Xmp, ReadsTitleAndDescriptionInTheDefaultLanguage) {
  // "Abend" is stored first as a fallback, then replaced when the x-default item "Evening" closes;
  // without a default, "Soir" stays. An empty item still sets the title, to "" rather than to
  // nothing. The rdf:li under dc:creator is ignored because no title or description is open around
  // it.
  const struct {
    const char* name;
    std::string properties;
    std::optional<std::string> title, description;
  } cases[] = {
      {"default language", XmpLangAlt("dc:title", {{"x-default", "Sunset"}}), "Sunset",
       std::nullopt},
      {"default after another",
       XmpLangAlt("dc:title", {{"de-DE", "Abend"}, {"x-default", "Evening"}}), "Evening",
       std::nullopt},
      {"first without a default", XmpLangAlt("dc:title", {{"fr-FR", "Soir"}, {"de-DE", "Abend"}}),
       "Soir", std::nullopt},
      {"both",
       XmpLangAlt("dc:description", {{"x-default", "A & B <c>"}}) +
           XmpLangAlt("dc:title", {{"x-default", "T"}}),
       "T", "A & B <c>"},
      {"plain text", "<dc:title>Plain</dc:title>", "Plain", std::nullopt},
      {"empty item", XmpLangAlt("dc:title", {{"x-default", ""}}), "", std::nullopt},
      {"other properties only", "<dc:creator><rdf:Seq><rdf:li>Me</rdf:li></rdf:Seq></dc:creator>",
       std::nullopt, std::nullopt},
      {"UTF-8", XmpLangAlt("dc:title", {{"x-default", "\xE6\x97\xA5\xE6\x9C\xAC"}}),
       "\xE6\x97\xA5\xE6\x9C\xAC", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool whole = false;
    const CaptionFields f = Read(XmpPacket(c.properties), &whole);
    EXPECT_TRUE(whole);
    EXPECT_EQ(f.xmpTitle, c.title);
    EXPECT_EQ(f.xmpDescription, c.description);
  }
}

TEST(Xmp, OtherNamespacesTitleIsNotDublinCore) {
  // The prefix dc is bound to another URI here. Expat reports the element as "urn:not-dublin-core
  // title", so a reader that compared prefixes instead of URIs would fail this test.
  const std::string xml =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:dc=\"urn:not-dublin-core\"><dc:title>No</dc:title></rdf:Description>"
      "</rdf:RDF></x:xmpmeta>";
  EXPECT_FALSE(Read(xml).xmpTitle);
}

TEST(Xmp, DamagedPacketsKeepWhatWasReadAndRefuseDocumentTypes) {
  // The title is stored when its element closes, before the parser meets the missing end tags,
  // which is why the cut packet can both keep it and report failure.
  const std::string good = XmpPacket(XmpLangAlt("dc:title", {{"x-default", "Kept"}}));
  bool whole = true;
  // Cut after the title: the title stands, the packet did not parse.
  const std::string cut = good.substr(0, good.find("</rdf:Description>"));
  EXPECT_EQ(Read(cut, &whole).xmpTitle, "Kept");
  EXPECT_FALSE(whole);
  // NUL padding after the packet ends it.
  EXPECT_EQ(Read(good + std::string(100, '\0'), &whole).xmpTitle, "Kept");
  EXPECT_TRUE(whole);
  // Not XML at all.
  EXPECT_FALSE(Read("\x01\x02 not xml", &whole).xmpTitle);
  EXPECT_FALSE(whole);

  const struct {
    const char* name;
    std::string doctype;
  } refused[] = {
      {"entity expansion",
       "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d "
       "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
       "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f "
       "\"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
       "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h "
       "\"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"},
      {"external entity", "<!DOCTYPE x [<!ENTITY h SYSTEM \"file:///etc/passwd\">]>"},
      {"external subset", "<!DOCTYPE x SYSTEM \"x.dtd\">"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // A document type must stand before the root element, so whatever the packet has ahead of
    // <x:xmpmeta is dropped and the declaration put in its place. The parser stops at the
    // declaration and never reaches the title.
    const std::string xml = c.doctype + XmpPacket(XmpLangAlt("dc:title", {{"x-default", "&h;"}}))
                                            .substr(XmpPacket("").find("<x:xmpmeta"));
    // Each entity in the first case is ten of the one before: 10 characters for a, 100 for b, up
    // to 100 million for h. The time limit would show a reader that expanded them.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Read(xml, &whole).xmpTitle);
    EXPECT_FALSE(whole);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

TEST(Xmp, LargePacketsAndValuesAreBounded) {
  // The spaces alone exceed the limit, so the packet is turned down by size although its title
  // comes first.
  const std::string big(kMaxXmpPacketBytes + 1, ' ');
  EXPECT_FALSE(Read(XmpPacket(XmpLangAlt("dc:title", {{"x-default", "T"}})) + big).xmpTitle);
  const std::string longTitle(kMaxCaptionFieldBytes * 2, 'a');
  // Text beyond the field's limit is dropped while the parse goes on. The packet itself must stay
  // within kMaxXmpPacketBytes, or the title would be empty and `->` would have no value to reach.
  EXPECT_EQ(Read(XmpPacket(XmpLangAlt("dc:title", {{"x-default", longTitle}}))).xmpTitle->size(),
            kMaxCaptionFieldBytes);
}

TEST(Xmp, ExpatBoundsEntityExpansion) {
  // The library's own guard stays beneath the refusal of document types.
  bool guarded = false;
  // The list ends with an XML_FEATURE_END entry, not with a count. An expat built without the
  // guard does not list it, and the test fails.
  for (const XML_Feature* f = XML_GetFeatureList(); f->feature != XML_FEATURE_END; ++f)
    guarded |=
        f->feature == XML_FEATURE_BILLION_LAUGHS_ATTACK_PROTECTION_MAXIMUM_AMPLIFICATION_DEFAULT;
  EXPECT_TRUE(guarded);
}

}  // namespace

}  // namespace kvref::imaging
