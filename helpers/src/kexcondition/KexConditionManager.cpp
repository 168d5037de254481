/*
 * Turns a condition fragment into a yes or no answer. checkCondition wraps the text in a root
 * element, parses it and passes the root to checkConditionElement, which builds condition objects
 * from the child elements through the name map and evaluates the single one allowed. Errors travel
 * back as optional values, and the caller's result is written only when an answer exists. The
 * variables and the SystemInfo reference kept by the manager reach the conditions at evaluation
 * and at creation respectively.
 */
#include "kexcondition/KexConditionManager.h"

#include "kexcondition/LoggedInput.h"

#include "HalvoLog/HalvoLog.h"
#include "kexcondition/APPVersionCondition.h"
#include "kexcondition/KexConditionConstants.h"
#include "kexcondition/MemoryCondition.h"
#include "kexcondition/ModelCondition.h"
#include "kexcondition/OSVersionCondition.h"
#include "kexcondition/ParentCondition.h"
#include "kexcondition/PlistCondition.h"
#include "kexcondition/VariableValueCondition.h"

#include <libxml/parser.h>

namespace halvo {

// Frees the whole tree, so node pointers taken from the document are invalid once its XmlDocument
// is gone.
void XmlDocFree::operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }

namespace {

// Gives the condition classes one factory signature for the map. A class that can be built from a
// SystemInfo receives it; for any other the argument is ignored and the default constructor is
// used.
template <class C>
std::unique_ptr<IKexCondition> make(const SystemInfo& info) {
  if constexpr (std::is_constructible_v<C, const SystemInfo&>) {
    return std::make_unique<C>(info);
  } else {
    return std::make_unique<C>();
  }
}

}  // namespace

// The SystemInfo is kept by reference, so it must outlive the manager and any created condition
// that holds on to it.
KexConditionManager::KexConditionManager(QVariantMap args, const SystemInfo& systemInfo)
    : args_(std::move(args)), systemInfo_(systemInfo) {
  HalvoLogger::setup();
}

// The tag picks the private constructor, which leaves args_ empty and skips HalvoLogger::setup().
// Evaluating through this manager would therefore hand the conditions an empty variable map.
KexConditionManager KexConditionManager::forChildren(const SystemInfo& systemInfo) {
  return KexConditionManager(systemInfo, ChildrenTag{});
}

// Lookup is by exact name, case included. A new condition needs an entry here, because
// createConditionItem skips names it does not find.
const std::map<QString, ConditionFactory>& KexConditionManager::nameClassMap() {
  static const std::map<QString, ConditionFactory> map = {
      {QStringLiteral("and"), &make<AndCondition>},
      {QStringLiteral("or"), &make<OrCondition>},
      {QStringLiteral("not"), &make<NotCondition>},
      {QStringLiteral("variableValue"), &make<VariableValueCondition>},
      {QStringLiteral("osVersion"), &make<OSVersionCondition>},
      {QStringLiteral("appVersion"), &make<APPVersionCondition>},
      {QStringLiteral("plist"), &make<PlistCondition>},
      {QStringLiteral("memory"), &make<MemoryCondition>},
      {QStringLiteral("model"), &make<ModelCondition>},
  };
  return map;
}

// Joins the pieces around the placeholder, so a "%1" inside the caller's text stays as it is.
// "<not/>" becomes "<root><not/></root>"; the wrapper also lets a fragment with several top-level
// elements parse, so that they can be counted later.
QString KexConditionManager::formatRootXml(const QString& conditionXml) {
  HLogDebug(QStringLiteral("Start formatRootXml:conditionXml=%1").arg(LoggedInput::cut(conditionXml)));
  static const QString placeholder = QStringLiteral("%1$@");
  const qsizetype at = kRootXmlFormatter.indexOf(placeholder);
  const QString xml = kRootXmlFormatter.left(at) + conditionXml + kRootXmlFormatter.mid(at + placeholder.size());
  HLogDebug(QStringLiteral("End formatRootXml:xml=%1").arg(LoggedInput::cut(xml)));
  return xml;
}

KexConditionResult KexConditionManager::checkCondition(const QString& conditionXml, bool* result) {
  HLogInfo(QStringLiteral("Start checkCondition:conditionXml=%1").arg(LoggedInput::cut(conditionXml)));
  if (!result) {
    HLogInfo("result empty");
    return KexConditionError::invalidParameter();
  }
  // An empty or null fragment sets no requirement and therefore holds, without any parsing.
  if (conditionXml.isEmpty()) {
    HLogInfo("conditionXml empty");
    *result = true;
    return std::nullopt;
  }
  const QString xml = formatRootXml(conditionXml);
  if (xml.isEmpty()) {
    HLogInfo("formatConditionXML error");
    return KexConditionError::invalidData();
  }
  // Owns the tree until this method returns; the element passed on below points into it.
  XmlDocument doc;
  if (KexConditionResult e = parseXML(xml, &doc)) {
    HLogInfo(QStringLiteral("Failed parseXML:error.domain=%1, error.code=%2").arg(e->domain(), QString::number(e->code())));
    return e;
  }
  return checkConditionElement(xmlDocGetRootElement(doc.get()), result);
}

// Writes *pXML only on success, so a failed parse leaves the caller's document in place. pXML must
// not be null.
KexConditionResult KexConditionManager::parseXML(const QString& xml, XmlDocument* pXML) {
  const QByteArray bytes = xml.toUtf8();
  // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: entities stay unsubstituted, no external subset is
  // fetched, and the default depth limit holds.
  XmlDocument doc(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  // A document with a DOCTYPE is refused even when well-formed, so conditions do not meet entities
  // declared in it. The test belongs here because this method can be called with text that did not
  // pass through formatRootXml.
  if (!doc || !xmlDocGetRootElement(doc.get()) || doc->intSubset || doc->extSubset) {
    HLogInfo("newTBXMLWithXMLString error");
    return KexConditionError::invalidData();
  }
  *pXML = std::move(doc);
  return std::nullopt;
}

KexConditionResult KexConditionManager::checkConditionElement(const xmlNode* element, bool* result) {
  if (!element) {
    HLogInfo("pElement nil");
    return KexConditionError::invalidParameter();
  }
  if (!result) {
    HLogInfo("result empty");
    return KexConditionError::invalidParameter();
  }
  ConditionList targets;
  // Returning before the assignment below keeps the caller's value when any child fails to parse.
  if (KexConditionResult e = parseTargetList(element, &targets)) {
    HLogInfo(
        QStringLiteral("Failed parseTargetList:error.domain=%1, error.code=%2").arg(e->domain(), QString::number(e->code())));
    return e;
  }
  // Stays true when no child is a known condition: "<root><other/></root>" yields an empty list
  // and so holds. Two known conditions side by side are an error, as nothing says whether both or
  // either must hold; they need an "and" or "or" around them.
  bool answer = true;
  if (targets.size() == 1) {
    answer = targets.front()->isTarget(args_);
  } else if (targets.size() > 1) {
    HLogInfo("構文エラー");
    return KexConditionError::invalidParameter();
  }
  *result = answer;
  HLogInfo(QStringLiteral("End checkConditionElement:result=%1").arg(answer ? 1 : 0));
  return std::nullopt;
}

KexConditionResult KexConditionManager::parseTargetList(const xmlNode* parent, ConditionList* targets) {
  if (!parent || !targets) {
    HLogInfo("nodeList empty");
    return KexConditionError::invalidData();
  }
  // A failing child does not end the loop: later siblings are still parsed, and the last error is
  // the one returned. On an error the list may already hold the siblings that succeeded, so check
  // the error before using it.
  KexConditionResult lastError;
  for (const xmlNode* node = parent->children; node; node = node->next) {
    // Skips the whitespace, text and comments between elements.
    if (node->type != XML_ELEMENT_NODE) continue;
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(node->name));
    if (KexConditionResult e = createConditionItem(node, name, targets)) lastError = std::move(e);
  }
  return lastError;
}

KexConditionResult KexConditionManager::createConditionItem(const xmlNode* node, const QString& strElementName,
                                                            ConditionList* targets) {
  const auto& map = nameClassMap();
  const auto it = map.find(strElementName);
  // An unknown element is passed over without an error and adds nothing to the list.
  if (it == map.end()) return std::nullopt;
  std::unique_ptr<IKexCondition> condition = it->second(systemInfo_);
  // Parsing comes before the push, so the list holds only conditions that accepted their element;
  // a rejected one is destroyed on return.
  if (KexConditionResult e = condition->parseElement(node)) return e;
  targets->push_back(std::move(condition));
  return std::nullopt;
}

}  // namespace halvo
