#pragma once
// <plist path="..." key="..." value="..."/>: reads the property-list file at `path` (a leading "~" is the home
// folder), looks the property path `key` up below the variable `plist` holding its root dictionary, and is true
// when the value's text equals `value`. Texts: a date in UTC as "yyyy-MM-ddTHH:mm:ssZ", a Boolean as "YES"/"NO",
// a missing property or an error as "undefined", anything else the script's own text ("0.1", "1e+21", "1,2,z").
//
// The key is evaluated by a script engine kept one per thread and reused; it holds nothing but `plist`. A key that
// is not a property path (PropertyPath) runs nothing and reads as "undefined". The engine needs a
// QCoreApplication: without one every key reads as "undefined" (logged).

#include "kexcondition/IKexCondition.h"

class QJSEngine;

namespace halvo {

class KEXCONDITION_EXPORT PlistCondition final : public IKexCondition {
 public:
  bool isTarget(const QVariantMap& args) override;
  KexConditionResult parseElement(const xmlNode* element) override;

  // This thread's script engine with `plist` set to the file's dictionary (undefined when there is none).
  QJSEngine& plistForJs() const;
  QString tildeInPath() const;
  // The text of the key's value, by the rules above.
  QString valueText() const;

  QString strPlistPath;
  QString strPlistKey;
  QString strPlistValue;
};

}  // namespace halvo
