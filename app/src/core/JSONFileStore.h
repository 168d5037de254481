#pragma once
// Keeps one JSON value per file in the application's folder. Never throws: a failed read gives no value, a failed
// write is logged and dropped, so a damaged or unwritable file never stops a dictation.
//
// Files are compact UTF-8 JSON written atomically (temporary file, then rename), with mode 0600 in a folder with
// mode 0700 (they hold the user's data). A file that exists but does not
// decode is moved aside as "<name>.corrupt-<unix seconds>" (with "-2", "-3", … appended when that name is taken, so
// an earlier quarantined copy is never replaced) and the caller starts from its defaults.
//
// A file that exists but cannot be read (access refused) loads as no value, and write() then leaves it alone:
// replacing it would destroy data the user may still recover.
//
// Stored types: any T with `QJsonObject toJson() const` and `static std::optional<T> fromJson(const QJsonValue&)`,
// and QList<T> of such types (a JSON array).
//
// Thread-safety: no state beyond the logger; any thread. Each caller serialises access to its own file.

#include "platform/Logger.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace sorvane {

template <class T>
struct JsonCodec {
  static QJsonValue encode(const T& value) { return value.toJson(); }
  static std::optional<T> decode(const QJsonValue& json) { return T::fromJson(json); }
};

template <class T>
struct JsonCodec<QList<T>> {
  static QJsonValue encode(const QList<T>& values) {
    QJsonArray array;
    for (const T& value : values) array.append(JsonCodec<T>::encode(value));
    return array;
  }
  static std::optional<QList<T>> decode(const QJsonValue& json) {
    if (!json.isArray()) return std::nullopt;
    QList<T> out;
    for (const QJsonValue& element : json.toArray()) {
      std::optional<T> value = JsonCodec<T>::decode(element);
      if (!value) return std::nullopt;
      out.append(std::move(*value));
    }
    return out;
  }
};

// The description of a value that parsed as JSON but is not the stored type.
inline const QString kNotInCorrectFormat =
    QStringLiteral("The data couldn't be read because it isn't in the correct format.");

// Compact UTF-8 bytes of a JSON value (object or array at the top).
QByteArray compactJson(const QJsonValue& value);

// The value of `bytes` as `T`, or the description of why it is not.
template <class T>
std::optional<T> decodeJson(const QByteArray& bytes, QString* error) {
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    if (error) *error = kNotInCorrectFormat + QStringLiteral(" (") + parseError.errorString() + QLatin1Char(')');
    return std::nullopt;
  }
  const QJsonValue json = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
  std::optional<T> value = JsonCodec<T>::decode(json);
  if (!value && error) *error = kNotInCorrectFormat;
  return value;
}

class JSONFileStore {
 public:
  using UnixClock = std::function<qint64()>;  // whole seconds since 1970-01-01 UTC

  explicit JSONFileStore(platform::Logger logger = platform::Logger(QStringLiteral("JSONFileStore")),
                         UnixClock unixSeconds = {});

  // Creates the parent folders, then replaces the file atomically. Failures are logged at error level
  // ("Failed to write <name>: <reason>") and otherwise ignored.
  void write(const QByteArray& bytes, const QString& path) const;

  template <class T>
  void save(const T& value, const QString& path) const {
    write(compactJson(JsonCodec<T>::encode(value)), path);
  }

  // No value when the file is missing or unreadable (silently) or undecodable (quarantined, logged).
  template <class T>
  std::optional<T> load(const QString& path) const {
    const std::optional<QByteArray> bytes = readFile(path);
    if (!bytes) return std::nullopt;
    QString error;
    std::optional<T> value = decodeJson<T>(*bytes, &error);
    if (!value) quarantine(path, error);
    return value;
  }

  // The quarantine path for `path` at `unixSeconds`: the first of "<path>.corrupt-<s>", "<path>.corrupt-<s>-2", …
  // that does not exist yet.
  static QString quarantinePath(const QString& path, qint64 unixSeconds);

 private:
  std::optional<QByteArray> readFile(const QString& path) const;
  void quarantine(const QString& path, const QString& reason) const;

  platform::Logger logger_;
  UnixClock unixSeconds_;
};

}  // namespace sorvane
