/*
 * Parses an XML file into a document that the object keeps, then returns pointers to the elements
 * an XPath query finds in it. The parser, the XPath context and the result set are freed when the
 * call ends; the document must stay, because the returned pointers lead into it.
 */
#include "Halvo/KexMessageXmlParser.h"

#include "Halvo/LibXml2Error.h"

#include "HalvoLog/HalvoLog.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

namespace halvo {
namespace {

struct ParserContextFree {
  void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
struct XPathContextFree {
  void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

int errorCode(const xmlError* error) { return error ? error->code : 0; }

}  // namespace

KexMessageXmlParser::KexMessageXmlParser(QString xmlfilepath) : xmlfilepath_(std::move(xmlfilepath)) {}

std::optional<std::vector<xmlNode*>> KexMessageXmlParser::fetchAllMessages() {
  HLogInfo("START fetchAllMessages");
  // Dropped before parsing, so a failed load cannot leave the previous document in place. Pointers
  // from an earlier call are dead from here on.
  xmlDocument_.reset();

  std::unique_ptr<xmlParserCtxt, ParserContextFree> parser(xmlNewParserCtxt());
  if (parser) {
    // No XML_PARSE_NOENT (entities stay references), no XML_PARSE_DTDLOAD, no XML_PARSE_NOCDATA or
    // XML_PARSE_NOBLANKS (CDATA sections and white space are kept).
    xmlDocument_.reset(xmlCtxtReadFile(parser.get(), xmlfilepath_.toLocal8Bit().constData(), nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  }
  if (!xmlDocument_) {
    // The error belongs to the parser context and is read while that is alive. Without a context
    // the log shows the bare domain and code 0.
    const xmlError* error = parser ? xmlCtxtGetLastError(parser.get()) : nullptr;
    HLogSystem(QStringLiteral("Xml Parge Error: : %1 code : %2")
                   .arg(LibXml2Error::domain(error))
                   .arg(errorCode(error)));
    HLogInfo("END fetchAllMessages");
    return std::nullopt;
  }

  std::unique_ptr<xmlXPathContext, XPathContextFree> xpath(xmlXPathNewContext(xmlDocument_.get()));
  std::unique_ptr<xmlXPathObject, XPathObjectFree> found;
  if (xpath) found.reset(xmlXPathEvalExpression(BAD_CAST "/kexData/message", xpath.get()));
  // A path that matches nothing still gives a node set, so a file without messages is no error.
  if (!found || found->type != XPATH_NODESET) {
    const xmlError* error = xpath ? &xpath->lastError : nullptr;
    HLogSystem(QStringLiteral("XML NodesForXPath Error: : %1 code : %2")
                   .arg(LibXml2Error::domain(error))
                   .arg(errorCode(error)));
    HLogInfo("END fetchAllMessages");
    return std::nullopt;
  }

  std::vector<xmlNode*> messages;
  // Only pointers are copied: freeing `found` releases the set, not the elements.
  if (const xmlNodeSet* nodes = found->nodesetval) {
    messages.assign(nodes->nodeTab, nodes->nodeTab + nodes->nodeNr);
  }
  HLogInfo("END fetchAllMessages: success");
  return messages;
}

}  // namespace halvo
