#pragma once
// The per-user key-value store of the application's preferences ("settings." and "setup." keys and a few records
// stored under their own keys).
//
// A key holds one value of one of these types, and the type is kept as stored:
//   bool, qint64 (integer), double, float, QString, QStringList (array of strings), QByteArray (raw data).
// An absent key is distinct from a stored false, 0 or empty text: object() gives an invalid QVariant for it.
//
// The typed accessors convert the way a property-list preferences store does, so a value of the wrong type still
// reads as something sensible:
//   boolValue     bool as stored; a number is true when non-zero; a text is true when it starts (after blanks) with
//                 Y, y, T, t or a non-zero digit; anything else false.
//   integerValue  an integer as stored; a double or float truncated towards zero and saturated to the qint64
//                 range (NaN reads 0); a bool 0/1; a text's leading integer (0 when none); anything else 0.
//   doubleValue / floatValue  a number as stored; a bool 0/1; a text's leading decimal number; anything else 0.
//   stringValue   a text as stored; a number or bool as its decimal text; anything else no value.
//   stringArrayValue  an array of strings; anything else no value.
//   dataValue     raw data; anything else no value.
//
// Thread-safety: every operation may be called from any thread at any time; a value written by one thread is seen
// by the next read of any thread. Reads and writes work in memory and never wait for the disk; only synchronize()
// does.
// Errors: writes never throw. A store that cannot persist a write keeps the value for this run and reports the
// failure through its own error channel (see the implementation).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace sorvane::platform {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;

  // The stored value, or an invalid QVariant when the key is absent. The variant's type is one of the seven above.
  virtual QVariant object(const QString& key) const = 0;
  // Stores a value. A variant of another type is converted to the nearest kept type (int and uint to qint64,
  // a QList<QVariant> of texts to QStringList); an invalid variant or one that cannot be kept removes the key.
  virtual void setObject(const QString& key, const QVariant& value) = 0;
  virtual void removeObject(const QString& key) = 0;

  // Every key that holds a value, in no particular order.
  virtual QStringList keys() const = 0;
  // Waits until every change made before the call is stored durably. False when the store could not keep it
  // (the failure has been reported through the store's error channel). Stores that keep nothing return true.
  virtual bool synchronize() { return true; }

  bool contains(const QString& key) const { return object(key).isValid(); }

  bool boolValue(const QString& key) const;
  qint64 integerValue(const QString& key) const;
  double doubleValue(const QString& key) const;
  float floatValue(const QString& key) const;
  std::optional<QString> stringValue(const QString& key) const;
  std::optional<QStringList> stringArrayValue(const QString& key) const;
  std::optional<QByteArray> dataValue(const QString& key) const;

  void setBool(const QString& key, bool value) { setObject(key, QVariant(value)); }
  void setInteger(const QString& key, qint64 value) { setObject(key, QVariant(value)); }
  void setDouble(const QString& key, double value) { setObject(key, QVariant(value)); }
  void setFloat(const QString& key, float value) { setObject(key, QVariant(value)); }
  void setString(const QString& key, const QString& value) { setObject(key, QVariant(value)); }
  void setStringArray(const QString& key, const QStringList& value) { setObject(key, QVariant(value)); }
  void setData(const QString& key, const QByteArray& value) { setObject(key, QVariant(value)); }

  // The value in its kept form: the type conversion setObject() applies, or an invalid variant when the value
  // cannot be kept. Implementations store only what this returns.
  static QVariant keptForm(const QVariant& value);
};

// The process-wide store of the running application (the file store under $XDG_CONFIG_HOME/sorvane-dictation/),
// created on first use. Thread-safe.
UserDefaults& standardUserDefaults();

}  // namespace sorvane::platform
