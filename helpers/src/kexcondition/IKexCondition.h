#pragma once
// The base of every condition: parseElement reads the condition's XML element, isTarget evaluates it against the
// caller's variables. The base accepts any element and is always true.

#include "kexcondition/KexConditionError.h"
#include "kexcondition/KexConditionExport.h"

#include <QVariantMap>

#include <libxml/tree.h>

#include <memory>
#include <vector>

namespace halvo {

class KEXCONDITION_EXPORT IKexCondition {
 public:
  IKexCondition() = default;
  IKexCondition(const IKexCondition&) = delete;
  IKexCondition& operator=(const IKexCondition&) = delete;
  virtual ~IKexCondition();

  virtual bool isTarget(const QVariantMap& args);
  virtual KexConditionResult parseElement(const xmlNode* element);

 protected:
  // The text of an element's attribute; null when absent.
  static QString attribute(const xmlNode* element, const QString& name);
  // Calls `set(name, value)` for each attribute in document order.
  template <class F>
  static void forEachAttribute(const xmlNode* element, F set) {
    for (const xmlAttr* a = element->properties; a; a = a->next) {
      xmlChar* v = xmlNodeListGetString(element->doc, a->children, 1);
      set(QString::fromUtf8(reinterpret_cast<const char*>(a->name)),
          v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString(""));
      xmlFree(v);
    }
  }
};

using ConditionList = std::vector<std::unique_ptr<IKexCondition>>;

}  // namespace halvo
