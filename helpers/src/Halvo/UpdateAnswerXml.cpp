/*
 * Parses an answer held in memory, validates it when it brings its own DTD, and returns the text
 * of the first node in the set an XPath selects. A Failure names the stage that ended the call, so
 * callers can tell a bad document from a bad query, while a query without a match is a success
 * holding an empty optional. Parser, document and contexts are freed on every return in reverse
 * order of creation, so the document outlives the contexts that point into it.
 */
#include "Halvo/UpdateAnswerXml.h"

#include "Halvo/LibXml2Error.h"

#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <limits>
#include <memory>

namespace halvo {
namespace {

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct ParserFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
struct ValidFree {
  void operator()(xmlValidCtxt* c) const { xmlFreeValidCtxt(c); }
};
struct XPathContextFree {
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

using Failure = UpdateAnswerXml::Failure;
using Stage = UpdateAnswerXml::Stage;

// libxml2's error; when libxml2 reported none (`error` null or without a code), `code` and `fallback`.
quillon::Unexpected<Failure> failure(Stage stage, const xmlError* error, int code, const char* fallback) {
  // An error with code 0 is treated as none, so domain, code and text fall back together. One with
  // a code but no message keeps its code and takes just the fallback text.
  if (!error || !error->code) error = nullptr;
  const char* message = error && error->message && *error->message ? error->message : fallback;
  return quillon::Unexpected<Failure>(Failure{
      stage, HalvoError::initErrorProc(LibXml2Error::domain(error), error ? error->code : code,
                                       QString::fromUtf8(message).trimmed())});
}

// Validation messages go nowhere but into the returned error.
void ignoreMessage(void*, const char*, ...) {}

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

}  // namespace

quillon::Expected<std::optional<QString>, Failure> UpdateAnswerXml::firstNodeText(const QByteArray& body,
                                                                                  const char* xpath) {
  // libxml2 takes the length as an int, and a QByteArray can be longer; this makes the cast below
  // exact.
  if (body.size() > std::numeric_limits<int>::max()) {
    return failure(Stage::Parse, nullptr, XML_ERR_NO_MEMORY, "The answer is too large.");
  }
  const std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
  if (!parser) return failure(Stage::Parse, nullptr, XML_ERR_NO_MEMORY, "Out of memory.");
  const std::unique_ptr<xmlDoc, DocFree> doc(
      xmlCtxtReadMemory(parser.get(), body.constData(), static_cast<int>(body.size()), nullptr, nullptr,
                        kParseOptions));
  if (!doc || !parser->wellFormed) {
    // The error lives in the parser context; failure() copies its text into a QString before the
    // context is freed.
    return failure(Stage::Parse, &parser->lastError, XML_ERR_DOCUMENT_EMPTY, "The answer is not XML.");
  }

  // Only the internal subset: xmlValidateDocument would load an external subset the answer names.
  if (doc->intSubset) {
    // An answer without a DOCTYPE never gets here and needs only to be well-formed.
    const std::unique_ptr<xmlValidCtxt, ValidFree> valid(xmlNewValidCtxt());
    if (!valid) return failure(Stage::Parse, nullptr, XML_ERR_NO_MEMORY, "Out of memory.");
    valid->error = ignoreMessage;
    valid->warning = ignoreMessage;
    // libxml2 keeps the last error per thread. Without the reset, a failure that records none
    // would be reported with an older, unrelated message; the same holds before the XPath
    // evaluation.
    xmlResetLastError();
    if (xmlValidateDtd(valid.get(), doc.get(), doc->intSubset) != 1) {
      return failure(Stage::Parse, xmlGetLastError(), XML_DTD_UNKNOWN_ELEM,
                     "The answer is not valid against its DTD.");
    }
  }

  const std::unique_ptr<xmlXPathContext, XPathContextFree> context(xmlXPathNewContext(doc.get()));
  if (!context) return failure(Stage::XPath, nullptr, XML_ERR_NO_MEMORY, "Out of memory.");
  context->node = reinterpret_cast<xmlNode*>(doc.get());  // relative paths start at the document node
  xmlResetLastError();
  const std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), context.get()));
  if (!result) {
    return failure(Stage::XPath, xmlGetLastError(), XPATH_EXPR_ERROR, "The XPath cannot be evaluated.");
  }
  // An expression that yields a number, string or boolean, such as "count(root)", is treated like
  // a path without a match.
  if (result->type != XPATH_NODESET || !result->nodesetval || result->nodesetval->nodeNr == 0) {
    return std::optional<QString>();
  }
  // The string value joins all text below the node: <String>a<b>c</b></String> gives "ac".
  xmlChar* text = xmlXPathCastNodeToString(result->nodesetval->nodeTab[0]);
  // The text is a separate allocation, so it is copied into the QString before xmlFree releases
  // it.
  QString value = QString::fromUtf8(reinterpret_cast<const char*>(text ? text : BAD_CAST ""));
  xmlFree(text);
  // An empty element such as <Boolean/> gives a present but empty text, which is not the same as
  // no match.
  return std::optional<QString>(std::move(value));
}

}  // namespace halvo
