#pragma once
// The messages of a message data file: an XML document whose root element is <kexData>, one <message> element per
// message directly under the root.
//
//   halvo::KexMessageXmlParser parser(path);
//   if (auto messages = parser.fetchAllMessages()) for (xmlNode* message : *messages) ...
//
// The file is read by libxml2 without network access, entity substitution or DTD loading; CDATA sections and
// white space are kept as written. The nodes belong to the parser's document: they live until the parser is
// destroyed or fetchAllMessages() runs again. One parser serves one thread at a time.

#include <QString>

#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <vector>

namespace halvo {

class KexMessageXmlParser {
 public:
  explicit KexMessageXmlParser(QString xmlfilepath);

  // The <message> elements under the root, in document order (empty when there are none); no value when the file
  // cannot be read or parsed, or the query fails (each written to the system log).
  std::optional<std::vector<xmlNode*>> fetchAllMessages();

  const QString& xmlfilepath() const { return xmlfilepath_; }
  // The document of the last fetchAllMessages(); null before it and after a failed load.
  xmlDoc* xmlDocument() const { return xmlDocument_.get(); }

 private:
  struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
  };

  QString xmlfilepath_;
  std::unique_ptr<xmlDoc, DocFree> xmlDocument_;
};

}  // namespace halvo
