/*
 * Compares one property of a property-list file, as text, with an expected text. isTarget calls
 * valueText, which checks the key, loads the file into the thread's script engine as a global and
 * runs a small cached function that reads the property. The file is read anew on each evaluation,
 * while the engine and the functions are kept.
 */
#include "kexcondition/PlistCondition.h"

#include "kexcondition/LoggedInput.h"

#include "HalvoLog/HalvoLog.h"
#include "kexcondition/KexConditionConstants.h"
#include "kexcondition/PlistFile.h"
#include "kexcondition/PropertyPath.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QJSEngine>
#include <QTimeZone>

#include <memory>

namespace halvo {

namespace {

// Member order matters: readers is destroyed before engine, so the cached functions are released
// while their engine still exists.
struct ThreadScript {
  QJSEngine engine;
  // Compiled readers of property paths, "function () { return plist.a.b; }", by expression. Bounded: cleared
  // when full.
  QHash<QString, QJSValue> readers;
};

// Creates the engine on a thread's first use. valueText makes sure of a QCoreApplication before it
// gets here; a direct caller of plistForJs has to do the same.
ThreadScript& threadScript() {
  thread_local std::unique_ptr<ThreadScript> script;
  if (!script) script = std::make_unique<ThreadScript>();
  return *script;
}

constexpr qsizetype kMaxReaders = 256;

}  // namespace

KexConditionResult PlistCondition::parseElement(const xmlNode* element) {
  forEachAttribute(element, [this](const QString& name, const QString& value) {
    if (name == kAttributeNamePlistPath) strPlistPath = value;
    if (name == kAttributeNamePlistKey) strPlistKey = value;
    if (name == kAttributeNamePlistValue) strPlistValue = value;
  });
  const char* missing = strPlistPath.isEmpty()    ? "path is empty"
                        : strPlistKey.isEmpty()   ? "key is empty"
                        : strPlistValue.isEmpty() ? "value is empty"
                                                  : nullptr;
  if (missing) {
    HLogSystem(missing);
    return KexConditionError::invalidData();
  }
  return std::nullopt;
}

QString PlistCondition::tildeInPath() const {
  // Only "~" alone or before a slash is expanded; "~name/x" stays as it is. mid(1) keeps the
  // slash, so "~/a.plist" becomes the home path plus "/a.plist".
  if (strPlistPath == u"~") return QDir::homePath();
  if (strPlistPath.startsWith(QStringLiteral("~/"))) return QDir::homePath() + strPlistPath.mid(1);
  return strPlistPath;
}

QJSEngine& PlistCondition::plistForJs() const {
  QJSEngine& engine = threadScript().engine;
  const std::optional<QVariantMap> dictionary = PlistFile::readDictionary(tildeInPath());
  // Set on every call, even when there is no dictionary, or the previous file's values would
  // remain visible. Cached readers look the global up when they run, so they see the new content.
  engine.globalObject().setProperty(QStringLiteral("plist"), dictionary ? engine.toScriptValue(*dictionary)
                                                                        : QJSValue(QJSValue::UndefinedValue));
  return engine;
}

QString PlistCondition::valueText() const {
  const std::optional<QString> expression = PropertyPath::expression(strPlistKey);
  if (!expression) {
    HLogInfo(QStringLiteral("Refused plist key (not a property path): %1").arg(LoggedInput::cut(strPlistKey)));
    return QStringLiteral("undefined");
  }
  if (!QCoreApplication::instance()) {
    HLogInfo("plist conditions need a QCoreApplication; the key reads as undefined");
    return QStringLiteral("undefined");
  }
  QJSEngine& engine = plistForJs();
  QHash<QString, QJSValue>& readers = threadScript().readers;
  auto reader = readers.constFind(*expression);
  if (reader == readers.constEnd()) {
    if (readers.size() >= kMaxReaders) readers.clear();
    // The expression is a checked property path, so the function does nothing but read it.
    reader = readers.insert(*expression,
                            engine.evaluate(QStringLiteral("(function () { return %1; })").arg(*expression)));
  }
  if (!reader->isCallable()) return QStringLiteral("undefined");
  // Reading below an undefined value throws, which comes back as an error value. A missing file
  // therefore ends as "undefined".
  const QJSValue value = reader->call();
  if (value.isError()) return QStringLiteral("undefined");
  if (value.isDate()) {
    HLogDebug("######is Date Object#####");
    // The Z in the format is literal text, so the conversion to UTC has to come first.
    return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
  }
  if (value.isBool()) return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
  return value.toString();
}

bool PlistCondition::isTarget(const QVariantMap&) {
  // An exact comparison of texts: a real 1.0 reads as "1" and does not equal "1.0".
  const bool result = strPlistValue == valueText();
  HLogInfo(result ? QStringLiteral("End isTarget:result=YES") : QStringLiteral("End isTarget:result=NO"));
  return result;
}

}  // namespace halvo
