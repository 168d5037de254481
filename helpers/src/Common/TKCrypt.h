#pragma once
// The byte scrambler of the suite's settings file "Halvo.DAT": every byte XORed with one byte of a 10-byte key, the
// key position starting at 0 with each file (byte i uses key byte i mod 10). Scrambling twice gives the plain bytes
// back. There is no header, length or checksum. This hides the file's text from a casual look; it is no secret:
// the key ships inside every program.
//
// The key: the environment variable HALVO_DAT_KEY (20 hex digits) when set, else the value built in from the CMake
// cache entry of the same name. An HALVO_DAT_KEY that is set but not 20 hex digits is an error, never silently
// replaced by the built-in key.

#include "Common/HalvoError.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace halvo {

class TKCrypt {
 public:
  using Key = std::array<uint8_t, 10>;
  static inline const char* kKeyVariable = "HALVO_DAT_KEY";

  static HalvoExpected<Key> key();
  // Parses 20 hex digits.
  static std::optional<Key> parseKey(QByteArrayView hex);

  // Writes `length` bytes, source[i] XOR key[i mod 10]. False (nothing written) when there is no valid key.
  static bool crypt(const uint8_t* source, uint8_t* dest, int32_t length);

  // Scrambles the data and writes it to the path atomically.
  static HalvoExpected<void> cryptAndSaveFileWithData(const QString& path, const QByteArray& data);
  static HalvoExpected<void> cryptAndSaveFileWithString(const QString& path, const QString& text);
  // The descrambled bytes of the whole file.
  static HalvoExpected<QByteArray> loadCryptedFileToData(const QString& path);
  // The descrambled bytes as UTF-8 text; no value when they are not valid UTF-8.
  static HalvoExpected<std::optional<QString>> loadCryptedFileToString(const QString& path);
};

}  // namespace halvo
