/*
 * Keeps the values in a hash behind one mutex, counting each set or remove as a write even when
 * the hash stays the same.
 */
#include "platform/fake/MemoryUserDefaults.h"

#include <QMutexLocker>

namespace sorvane::platform {

QVariant MemoryUserDefaults::object(const QString& key) const {
  QMutexLocker lock(&mutex_);
  return values_.value(key);
}

void MemoryUserDefaults::setObject(const QString& key, const QVariant& value) {
  const QVariant kept = keptForm(value);
  QMutexLocker lock(&mutex_);
  ++writes_;
  // An invalid kept form means "no value", so the key goes and object() returns an invalid
  // QVariant for it.
  if (kept.isValid()) {
    values_.insert(key, kept);
  } else {
    values_.remove(key);
  }
}

void MemoryUserDefaults::removeObject(const QString& key) {
  QMutexLocker lock(&mutex_);
  ++writes_;
  values_.remove(key);
}

int MemoryUserDefaults::writeCount() const {
  QMutexLocker lock(&mutex_);
  return writes_;
}

QStringList MemoryUserDefaults::keys() const {
  QMutexLocker lock(&mutex_);
  return values_.keys();
}

}  // namespace sorvane::platform
