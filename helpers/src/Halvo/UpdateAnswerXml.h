#pragma once
// Reads one node of the update server's XML answer, such as "root/Boolean" in <root><Boolean>1</Boolean></root>.
//
// The answer is parsed without network access, without loading an external DTD and without substituting
// entities, so an answer cannot pull a local file or a remote resource into the text read. An answer with an
// internal DTD subset must be valid against it; one without a DTD is accepted.
//
// Errors: a body that is not well-formed XML, or not valid against its internal subset (stage Parse), and an XPath
// that cannot be evaluated (stage XPath) give libxml2's error (LibXml2Error).

#include "Common/HalvoError.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace halvo {

class UpdateAnswerXml {
 public:
  enum class Stage { Parse, XPath };
  struct Failure {
    Stage stage;
    HalvoError error;
  };

  // The string value (all text, untrimmed) of the first node `xpath` selects from the document node; no value
  // when it selects nothing.
  static quillon::Expected<std::optional<QString>, Failure> firstNodeText(const QByteArray& body,
                                                                          const char* xpath);
};

}  // namespace halvo
