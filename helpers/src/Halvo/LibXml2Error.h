#pragma once
// How the helpers name a failure that libxml2 reported (parsing, validation or XPath evaluation): the domain
// "LibXml2ErrorDomain", followed by libxml2's number of the module that failed (xmlErrorDomain: 1 the parser,
// 12 XPath, 23 validation, ...) when libxml2 gave one; the code is libxml2's own (xmlParserErrors, xmlXPathError).

#include <libxml/xmlerror.h>

#include <QString>

namespace halvo {

class LibXml2Error {
 public:
  static inline const QString kDomain = QStringLiteral("LibXml2ErrorDomain");

  static QString domain(const xmlError* error) {
    if (!error || error->domain == XML_FROM_NONE) return kDomain;
    return QStringLiteral("%1 %2").arg(kDomain).arg(error->domain);
  }
};

}  // namespace halvo
