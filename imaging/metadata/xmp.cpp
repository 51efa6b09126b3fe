#include "imaging/metadata/xmp.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <expat.h>

namespace kvref::imaging {

namespace {

// Names as expat gives them with namespace processing: the namespace's URI,
// a space, the local name.
constexpr char kDcTitle[] = "http://purl.org/dc/elements/1.1/ title";
constexpr char kDcDescription[] = "http://purl.org/dc/elements/1.1/ description";
constexpr char kRdfLi[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns# li";
constexpr char kXmlLang[] = "http://www.w3.org/XML/1998/namespace lang";

struct XmpState {
  XML_Parser parser = nullptr;
  CaptionFields* fields = nullptr;
  std::optional<std::string> title, description;  // found in this packet
  std::optional<std::string>* property = nullptr;  // the one being read
  int depth = 0;
  int propertyDepth = 0;
  bool inItem = false;
  bool itemDefault = false;  // the item is xml:lang="x-default"
  bool propertyDefault = false;  // the property's value came from such an item
  std::string text;
};

void XMLCALL StartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* s = static_cast<XmpState*>(data);
  ++s->depth;
  if (!s->property) {
    std::optional<std::string>* target = nullptr;
    if (std::strcmp(name, kDcTitle) == 0) target = &s->title;
    if (std::strcmp(name, kDcDescription) == 0) target = &s->description;
    // Only the first of each property counts.
    if (target && !*target) {
      s->property = target;
      s->propertyDepth = s->depth;
      s->propertyDefault = false;
      s->text.clear();
    }
    return;
  }
  if (std::strcmp(name, kRdfLi) == 0 && !s->inItem) {
    s->inItem = true;
    s->itemDefault = false;
    s->text.clear();
    for (const XML_Char** a = attributes; a[0]; a += 2)
      if (std::strcmp(a[0], kXmlLang) == 0 && std::strcmp(a[1], "x-default") == 0)
        s->itemDefault = true;
  }
}

void XMLCALL EndElement(void* data, const XML_Char* name) {
  auto* s = static_cast<XmpState*>(data);
  const int depth = s->depth--;
  if (!s->property) return;
  if (s->inItem && std::strcmp(name, kRdfLi) == 0) {
    s->inItem = false;
    // The default language's item wins; else the first item.
    if (!*s->property || (s->itemDefault && !s->propertyDefault)) {
      *s->property = s->text;
      s->propertyDefault = s->itemDefault;
    }
    return;
  }
  if (depth == s->propertyDepth) {
    // A property written as plain text, without the language list.
    if (!*s->property && !s->text.empty()) *s->property = s->text;
    s->property = nullptr;
  }
}

void XMLCALL Characters(void* data, const XML_Char* text, int length) {
  auto* s = static_cast<XmpState*>(data);
  if (!s->property || length <= 0) return;
  const size_t room = kMaxCaptionFieldBytes - std::min(kMaxCaptionFieldBytes, s->text.size());
  s->text.append(text, std::min(room, static_cast<size_t>(length)));
}

// A document type could define entities; XMP has no use for one. (expat's
// own bound on entity expansion stays on beneath this.)
void XMLCALL RefuseDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  XML_StopParser(static_cast<XmpState*>(data)->parser, XML_FALSE);
}

void XMLCALL RefuseEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
  XML_StopParser(static_cast<XmpState*>(data)->parser, XML_FALSE);
}

struct ParserFree {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

}  // namespace

bool ReadXmpCaptionFields(const char* xml, size_t n, CaptionFields* fields) {
  if (n > kMaxXmpPacketBytes) return false;
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(nullptr, ' '));
  if (!parser) return false;
  XmpState state;
  state.parser = parser.get();
  state.fields = fields;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), StartElement, EndElement);
  XML_SetCharacterDataHandler(parser.get(), Characters);
  XML_SetStartDoctypeDeclHandler(parser.get(), RefuseDoctype);
  XML_SetEntityDeclHandler(parser.get(), RefuseEntity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // Packets padded with NULs after their end (some writers do) end there.
  const void* nul = std::memchr(xml, '\0', n);
  const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - xml) : n;
  const bool whole =
      XML_Parse(parser.get(), xml, static_cast<int>(length), XML_TRUE) == XML_STATUS_OK;
  if (state.title && !fields->xmpTitle) fields->xmpTitle = state.title;
  if (state.description && !fields->xmpDescription) fields->xmpDescription = state.description;
  return whole;
}

}  // namespace kvref::imaging
