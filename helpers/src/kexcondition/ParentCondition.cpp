/*
 * Builds and evaluates conditions that combine others. Parsing runs through requireChildren, which
 * has the base class build the child list and then checks its size: at least two for and/or,
 * exactly one for not. Evaluation checks the size again and passes the same variables to the
 * children.
 */
#include "kexcondition/ParentCondition.h"

#include "HalvoLog/HalvoLog.h"
#include "kexcondition/KexConditionManager.h"

namespace halvo {

namespace {

KexConditionResult logged(HalvoError error) {
  HLogInfo(QStringLiteral("Failed parseElement:error.domain=%1,error.code=%2").arg(error.domain(), QString::number(error.code())));
  return error;
}

KexConditionResult requireChildren(ParentCondition& self, const xmlNode* element, bool exactlyOne) {
  // The qualified name turns off virtual dispatch; a plain call would land in the derived
  // override, which calls this function again without end.
  if (KexConditionResult e = self.ParentCondition::parseElement(element)) return logged(*e);
  const size_t n = self.targets().size();
  // Two children pass for and/or but fail for not; one child does the reverse.
  if (exactlyOne ? n != 1 : n < 2) {
    HLogInfo("ERROR_INVALID_DATA");
    return KexConditionError::invalidData();
  }
  return std::nullopt;
}

void logResult(bool result) {
  HLogInfo(result ? QStringLiteral("End isTarget:result=YES") : QStringLiteral("End isTarget:result=NO"));
}

}  // namespace

KexConditionResult ParentCondition::parseElement(const xmlNode* element) {
  if (!element) {
    HLogInfo("ERROR_INVALID_DATA");
    return KexConditionError::invalidData();
  }
  KexConditionManager manager = KexConditionManager::forChildren(systemInfo_);
  // Filled locally, so a failed parse leaves the earlier children in place. A wrong count is found
  // only after the move into m_Targets.
  ConditionList targets;
  if (KexConditionResult e = manager.parseTargetList(element, &targets)) return e;
  m_Targets = std::move(targets);
  return std::nullopt;
}

KexConditionResult AndCondition::parseElement(const xmlNode* element) {
  return requireChildren(*this, element, false);
}

KexConditionResult OrCondition::parseElement(const xmlNode* element) {
  return requireChildren(*this, element, false);
}

KexConditionResult NotCondition::parseElement(const xmlNode* element) {
  return requireChildren(*this, element, true);
}

bool AndCondition::isTarget(const QVariantMap& args) {
  HLogInfo("Start isTarget");
  // Also covers an object that was never parsed, whose empty list would otherwise count as true.
  if (m_Targets.size() < 2) {
    HLogInfo("InvalidCondition");
    return false;
  }
  for (const auto& t : m_Targets) {
    if (!t->isTarget(args)) {
      logResult(false);
      return false;
    }
  }
  logResult(true);
  return true;
}

bool OrCondition::isTarget(const QVariantMap& args) {
  HLogInfo("Start isTarget");
  if (m_Targets.size() < 2) {
    HLogInfo("InvalidCondition");
    return false;
  }
  for (const auto& t : m_Targets) {
    if (t->isTarget(args)) {
      logResult(true);
      return true;
    }
  }
  logResult(false);
  return false;
}

bool NotCondition::isTarget(const QVariantMap& args) {
  HLogInfo("Start isTarget");
  if (m_Targets.size() != 1) {
    HLogInfo("InvalidCondition");
    HLogInfo("End isTarget:bIsTarget=NO");
    return false;
  }
  // A child that is false for lack of a reading turns true here: "not" around a model condition
  // holds when the model is unknown.
  const bool result = !m_Targets.front()->isTarget(args);
  HLogInfo(QStringLiteral("End isTarget:bIsTarget=%1").arg(result ? 1 : 0));
  return result;
}

}  // namespace halvo
