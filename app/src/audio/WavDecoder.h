#pragma once
// Reads a RIFF/WAVE file of 16-bit PCM or 32-bit float samples (any rate, 1–8 channels) into 16-bit samples.
// Errors are texts that say what is wrong with the file.

#include "platform/InteractionSoundPlaying.h"

#include <QByteArray>
#include <QString>

#include "common/Expected.h"

namespace sorvane::audio {

quillon::Expected<platform::DecodedSound, QString> decodeWav(const QByteArray& bytes);
quillon::Expected<platform::DecodedSound, QString> decodeWavFile(const QString& path);

}  // namespace sorvane::audio
