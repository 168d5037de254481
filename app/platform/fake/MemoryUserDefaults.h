#pragma once
// An in-memory user-defaults store for tests: same contract as the file store, nothing persisted.
// Thread-safe. writeCount() tells how many set/remove operations reached the store, so a test can tell
// "nothing was written" from "the same value was written again".

#include "platform/UserDefaults.h"

#include <QHash>
#include <QMutex>

namespace sorvane::platform {

class MemoryUserDefaults final : public UserDefaults {
 public:
  QVariant object(const QString& key) const override;
  void setObject(const QString& key, const QVariant& value) override;
  void removeObject(const QString& key) override;
  QStringList keys() const override;

  int writeCount() const;

 private:
  mutable QMutex mutex_;
  QHash<QString, QVariant> values_;
  int writes_ = 0;
};

}  // namespace sorvane::platform
