#pragma once
// The entry of the condition library: decides whether a condition fragment holds for this machine and the
// caller's variables.
//
//   halvo::KexConditionManager manager({{"channel", "beta"}});
//   bool result = false;
//   if (auto error = manager.checkCondition(R"(<and><osVersion minVersion="12"/>
//                                              <variableValue key="channel" value="beta"/></and>)", &result)) ...
//
// The fragment is wrapped in <root>...</root> and parsed by libxml2 without network access, entity substitution
// or DTD loading; libxml2's depth limit (256) bounds the nesting. A manager serves one thread at a time.

#include "kexcondition/IKexCondition.h"
#include "kexcondition/SystemInfo.h"

#include <QString>

#include <map>

namespace halvo {

struct KEXCONDITION_EXPORT XmlDocFree {
  void operator()(xmlDoc* doc) const;
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

using ConditionFactory = std::unique_ptr<IKexCondition> (*)(const SystemInfo&);

class KEXCONDITION_EXPORT KexConditionManager {
 public:
  // Keeps the variables and sets up the suite's logging.
  explicit KexConditionManager(QVariantMap args = {}, const SystemInfo& systemInfo = SystemInfo::standard());

  // The evaluation entry: on success `*result` holds the answer; on failure it keeps the caller's value.
  KexConditionResult checkCondition(const QString& conditionXml, bool* result);

  KexConditionResult checkConditionElement(const xmlNode* element, bool* result);
  KexConditionResult parseXML(const QString& xml, XmlDocument* pXML);
  // The conditions among `parent`'s child nodes, in document order.
  KexConditionResult parseTargetList(const xmlNode* parent, ConditionList* targets);
  KexConditionResult createConditionItem(const xmlNode* node, const QString& strElementName, ConditionList* targets);

  // Element name -> condition class; built on first use.
  static const std::map<QString, ConditionFactory>& nameClassMap();
  static QString formatRootXml(const QString& conditionXml);

  const QVariantMap& args() const { return args_; }

  // A manager for the children of a composite condition: no variables, and the logging set up by the caller's
  // manager is left as it is.
  static KexConditionManager forChildren(const SystemInfo& systemInfo);

 private:
  struct ChildrenTag {};
  KexConditionManager(const SystemInfo& systemInfo, ChildrenTag) : systemInfo_(systemInfo) {}

  QVariantMap args_;
  const SystemInfo& systemInfo_;
};

}  // namespace halvo
