/*
 * Saves and loads files XORed with a repeating key. Both directions go through crypt, which asks
 * key() for the key on each call, so a file reads back correctly only under the key that was in
 * force when it was saved. The string functions add just the UTF-8 conversion to the byte
 * functions, which do the file access and error logging.
 */
#include "Common/TKCrypt.h"

#include "Common/HalvoText.h"
#include "Common/HalvoException.h"

#include "HalvoLog/HalvoLog.h"

#include <QFile>
#include <QSaveFile>

#ifndef HALVO_DAT_KEY_BUILTIN
#error "HALVO_DAT_KEY_BUILTIN must be defined by the build"
#endif

namespace halvo {
namespace {

using Style = HalvoException::LogStyle;

}  // namespace

std::optional<TKCrypt::Key> TKCrypt::parseKey(QByteArrayView hex) {
  // Checking the length first keeps i / 2 within the 10 key bytes.
  if (hex.size() != 20) return std::nullopt;
  Key key{};
  for (int i = 0; i < 20; ++i) {
    const char c = hex[i];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return std::nullopt;
    // Two digits fill one byte, high half first: for "3f", i = 0 stores 3, then i = 1 gives 3 << 4
    // | 15 = 0x3f.
    key[i / 2] = static_cast<uint8_t>(key[i / 2] << 4 | v);
  }
  return key;
}

HalvoExpected<TKCrypt::Key> TKCrypt::key() {
  // The variable is read again on every call, so a change takes effect at once. Set but empty
  // counts as set and ends in the error below.
  if (qEnvironmentVariableIsSet(kKeyVariable)) {
    if (const auto key = parseKey(qgetenv(kKeyVariable))) return *key;
    return fail(HalvoError::initError(HalvoError::kCode,
                                      QStringLiteral("%1 is not 20 hex digits").arg(QLatin1StringView(kKeyVariable))));
  }
  static const std::optional<Key> builtIn = parseKey(HALVO_DAT_KEY_BUILTIN);
  return *builtIn;  // checked when the build is configured
}

bool TKCrypt::crypt(const uint8_t* source, uint8_t* dest, int32_t length) {
  const auto k = key();
  if (!k) return false;
  for (int32_t i = 0, j = 0; i < length; ++i) {
    dest[i] = source[i] ^ (*k)[j];
    // The key position wraps after 9: byte 9 uses key byte 9, byte 10 uses key byte 0 and byte 23
    // uses key byte 3.
    j = j == 9 ? 0 : j + 1;
  }
  return true;
}

HalvoExpected<void> TKCrypt::cryptAndSaveFileWithData(const QString& path, const QByteArray& data) {
  HLogDebug("START");
  auto result = systemLogged(HalvoException::guard(Style::Bare, [&]() -> HalvoExpected<void> {
    QByteArray scrambled(data.size(), Qt::Uninitialized);
    if (!crypt(reinterpret_cast<const uint8_t*>(data.constData()), reinterpret_cast<uint8_t*>(scrambled.data()),
               static_cast<int32_t>(data.size()))) {
      // crypt reports only false, so key() is asked again for the error that explains it.
      return fail(key().error());
    }
    QSaveFile file(path);
    // The target is replaced only by commit(); after a failed open or a short write the condition
    // stops before it, and an existing file keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(scrambled) != scrambled.size() || !file.commit()) {
      HLogSystem("Failed writeToFile");
      return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("Failed writeToFile")));
    }
    return {};
  }));
  HLogDebug("END");
  return result;
}

HalvoExpected<void> TKCrypt::cryptAndSaveFileWithString(const QString& path, const QString& text) {
  HLogDebug("START");
  auto result = cryptAndSaveFileWithData(path, text.toUtf8());
  HLogDebug("END");
  return result;
}

HalvoExpected<QByteArray> TKCrypt::loadCryptedFileToData(const QString& path) {
  HLogDebug("START");
  auto result = systemLogged(HalvoException::guard(Style::Bare, [&]() -> HalvoExpected<QByteArray> {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      HLogSystem("Data is empty");
      return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("Data is empty")));
    }
    const QByteArray scrambled = file.readAll();
    QByteArray plain(scrambled.size(), Qt::Uninitialized);
    if (!crypt(reinterpret_cast<const uint8_t*>(scrambled.constData()), reinterpret_cast<uint8_t*>(plain.data()),
               static_cast<int32_t>(scrambled.size()))) {
      return fail(key().error());
    }
    return plain;
  }));
  HLogDebug("END");
  return result;
}

HalvoExpected<std::optional<QString>> TKCrypt::loadCryptedFileToString(const QString& path) {
  HLogDebug("START");
  const auto bytes = loadCryptedFileToData(path);
  HLogDebug("END");
  if (!bytes) return fail(bytes.error());
  // Failing to read the file or get a key is an error, but invalid UTF-8 is a success holding no
  // value, so callers must test both levels.
  return HalvoText::strictUtf8(*bytes);
}

}  // namespace halvo
