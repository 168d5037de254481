#pragma once
// Utilities of the common library compiled into every helper program: the blocking request, folder rules, the small
// UTF-8 files by which programs hand over instructions and answers, JSON text, form encoding, the time in two forms.
// Every operation is static and keeps no state between calls; failures come back as HalvoError values and are also
// written straight to the system log in each operation's own form.
//
// The file operations go through HandOverFile (see there): symbolic links, other users' files, group- or
// other-writable files and files over 64 KiB are treated as missing and left in place.

#include "Common/BlockingRequest.h"
#include "Common/HalvoError.h"

#include <QDateTime>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace halvo {

using FormParameters = QList<std::pair<QString, QString>>;

class HalvoCommon {
 public:
  // BlockingRequest::send: the response, an error, or neither when nothing arrived within 10 s.
  static HalvoExpected<std::optional<ServerResponse>> synchroServerRequestWithRequest(const ServerRequest& request);

  // Creates the folder and its missing parents; nothing when it exists.
  static HalvoExpected<void> createDirectory(const QString& path);
  static HalvoExpected<void> createParentDirectory(const QString& filePath);

  // For a program inside "<X>/<Name>.app": <X>; for any other program: the folder that holds it.
  static QString getExecutableDirectoryPath();
  static QString getExecutableDirectoryPath(const QString& executablePath);
  // The folder that contains the main bundle (for a program outside a bundle: the parent of its folder).
  static QString getBundleDirectoryPath();

  // True for an invalid variant (nil), a null value and an empty text.
  static bool isNilOrEmptyString(const QVariant& value);

  static QDateTime getCurrentTimeGMT();
  // The current instant plus nine hours, so that its UTC text shows the time in Japan.
  static QDateTime getCurrentTimeInJPN();
  // Read and write for owner, group and others (0666). Not used for hand-over files, which are 0600.
  static QFileDevice::Permissions getOutputFileAttribute();

  // Small UTF-8 text files at any path (TextFiles: atomic writes, a missing file read as the empty text, bytes
  // that are not UTF-8 an error). A new file gets 0666 less the umask; a replaced one keeps its mode. The files the
  // helper programs hand to each other go through HandOverText instead.
  static HalvoExpected<void> saveFile(const QString& filePath, const QString& text);
  // With `deletingFlag` the file is deleted after reading, also when reading it failed.
  static HalvoExpected<QString> loadFile(const QString& filePath, bool deletingFlag);
  // A missing file is no error.
  static HalvoExpected<void> deleteFile(const QString& filePath);

  // Indented JSON text of the map; an empty text when the map holds a value JSON cannot carry (only texts,
  // numbers, booleans, null, lists and maps can).
  static HalvoExpected<QString> composeJson(const QVariantMap& contents);

  // "key=value&..." in the given order, values percent-encoded (HalvoText), keys as they are; UTF-8 bytes.
  static QByteArray formatRequestParamsToData(const FormParameters& parameters);
};

}  // namespace halvo
