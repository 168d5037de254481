/*
 * Walks the chunks of a WAVE file held in memory, remembers the format fields and where the sample
 * data lies, and converts after the walk. Because the checks wait until then, the format and data
 * chunks may come in either order, and unknown chunks are stepped over. decodeWavFile reads the
 * file and passes its bytes on. Failures come back as text.
 */
#include "src/audio/WavDecoder.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorvane::audio {

namespace {

// memcpy is used because a field may lie at an address not aligned for its type, where a cast
// pointer would be undefined.
uint32_t u32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian hosts only, like the rest of the audio path
}
uint16_t u16(const char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

quillon::Expected<platform::DecodedSound, QString> decodeWav(const QByteArray& bytes) {
  const char* data = bytes.constData();
  const size_t size = static_cast<size_t>(bytes.size());
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return quillon::unexpected(QStringLiteral("not a RIFF/WAVE file"));
  int format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  const char* samples = nullptr;
  size_t sampleBytes = 0;
  for (size_t pos = 12; pos + 8 <= size;) {
    const char* id = data + pos;
    size_t length = u32(data + pos + 4);
    size_t body = pos + 8;
    // The loop condition ensures body <= size, so the subtraction cannot wrap, while adding a huge
    // length to body could where size_t is 32 bits.
    if (length > size - body) return quillon::unexpected(QStringLiteral("truncated chunk"));
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (length < 16) return quillon::unexpected(QStringLiteral("short format chunk"));
      format = u16(data + body);
      channels = u16(data + body + 2);
      rate = u32(data + body + 4);
      bits = u16(data + body + 14);
      // The first two bytes of the sub-format carry the plain format tag, so the tests for 1 and 3
      // below cover extensible files too.
      if (format == 0xFFFE && length >= 40) format = u16(data + body + 24);  // extensible: the sub-format
    } else if (std::memcmp(id, "data", 4) == 0) {
      samples = data + body;
      sampleBytes = length;
    }
    // Chunk bodies are padded to an even length: after a body of 5 bytes the next chunk starts 6
    // bytes on.
    pos = body + length + (length & 1);
  }
  if (!format) return quillon::unexpected(QStringLiteral("no format chunk"));
  if (!samples) return quillon::unexpected(QStringLiteral("no data chunk"));
  if (channels < 1 || channels > 8 || rate == 0) return quillon::unexpected(QStringLiteral("invalid format"));
  platform::DecodedSound sound{rate, channels, {}};
  if (format == 1 && bits == 16) {
    sound.samples.resize(sampleBytes / 2);
    std::memcpy(sound.samples.data(), samples, sound.samples.size() * 2);
  } else if (format == 3 && bits == 32) {
    sound.samples.resize(sampleBytes / 4);
    for (size_t i = 0; i < sound.samples.size(); ++i) {
      float f;
      std::memcpy(&f, samples + 4 * i, 4);
      // Both ends map symmetrically, 1.0 to 32767 and -1.0 to -32767. Without the clamp a louder
      // sample would not fit in 16 bits.
      sound.samples[i] = static_cast<int16_t>(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
    }
  } else {
    return quillon::unexpected(QStringLiteral("unsupported sample format (format %1, %2 bits)").arg(format).arg(bits));
  }
  // Cuts an incomplete last frame: 7 samples in stereo become 6.
  sound.samples.resize(sound.samples.size() - sound.samples.size() % static_cast<size_t>(channels));
  if (sound.samples.empty()) return quillon::unexpected(QStringLiteral("no samples"));
  return sound;
}

quillon::Expected<platform::DecodedSound, QString> decodeWavFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return quillon::unexpected(file.errorString());
  return decodeWav(file.readAll());
}

}  // namespace sorvane::audio
