/*
 * Answers lookups from an in-memory hash filled by the constructor or set(); an unknown key gives
 * an invalid QVariant, and setting a key again replaces its value.
 */
#pragma once
// A dictionary given by the test.

#include "platform/BundleInfo.h"

#include <QHash>

namespace sorvane::platform {

class FakeBundleInfo final : public BundleInfo {
 public:
  FakeBundleInfo() = default;
  explicit FakeBundleInfo(QHash<QString, QVariant> values) : values_(std::move(values)) {}
  QVariant infoValue(const QString& key) const override { return values_.value(key); }
  void set(const QString& key, const QVariant& value) { values_.insert(key, value); }

 private:
  QHash<QString, QVariant> values_;
};

}  // namespace sorvane::platform
