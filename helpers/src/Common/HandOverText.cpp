/*
 * Puts text on top of the byte-level hand-over files. The plain operations convert to and from
 * UTF-8 and call HandOverFile directly, while the save, load and delete group runs the shared
 * TextFiles templates with HandOverFiles plugged in as storage, between two debug log lines.
 */
#include "Common/HandOverText.h"

#include "Common/HandOverFile.h"
#include "Common/TextFiles.h"

#include <QFileInfo>

namespace halvo {
namespace {

// HandOverFile as TextFiles' storage.
struct HandOverFiles {
  static HalvoExpected<void> write(const QString& path, const QByteArray& bytes) {
    return HandOverFile::write(path, bytes);
  }
  static HalvoExpected<std::optional<QByteArray>> read(const QString& path, bool deleteAfterRead) {
    return HandOverFile::read(path, deleteAfterRead);
  }
  // QFileInfo::exists() follows links, so a link whose target is missing is noticed only through
  // isSymLink().
  static bool exists(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }
  static HalvoExpected<void> remove(const QString& path) { return HandOverFile::remove(path); }
};

}  // namespace

// The result has two layers: a failed outer value is an error, and an empty inner one means an
// absent or refused file. Both must be ruled out before **bytes is decoded.
HalvoExpected<std::optional<QString>> HandOverText::read(const QString& path, bool deleteAfterRead) {
  const auto bytes = HandOverFile::read(path, deleteAfterRead);
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return std::optional<QString>();
  auto text = TextFiles::decode(**bytes);
  if (!text) return fail(text.error());
  return std::optional<QString>(std::move(*text));
}

HalvoExpected<void> HandOverText::write(const QString& path, const QString& text) {
  return HandOverFile::write(path, text.toUtf8());
}

HalvoExpected<void> HandOverText::remove(const QString& path) {
  return HandOverFile::remove(path);
}

HalvoExpected<void> HandOverText::saveFile(const QString& path, const QString& text) {
  HLogDebug("START");
  // Kept in a variable so that "END" is logged after a failure as well as after a success.
  auto result = TextFiles::save<HandOverFiles>(path, text);
  HLogDebug("END");
  return result;
}

// Unlike read(), the return type has no place for "no file"; TextFiles::load decides what that
// case gives.
HalvoExpected<QString> HandOverText::loadFile(const QString& path, bool deletingFlag) {
  HLogDebug("START");
  auto result = TextFiles::load<HandOverFiles>(path, deletingFlag);
  HLogDebug("END");
  return result;
}

HalvoExpected<void> HandOverText::deleteFile(const QString& path) {
  HLogDebug("START");
  auto result = TextFiles::remove<HandOverFiles>(path);
  HLogDebug("END");
  return result;
}

}  // namespace halvo
