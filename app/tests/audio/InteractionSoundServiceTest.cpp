/*
 * Checks the path of a cue from a WAV file to a played sound: decoding the bytes, loading one
 * player for each cue from a folder, and playing a cue if the setting allows it. Decoder input is
 * built in memory, byte by byte, while the loading tests use the built sound files. Fake players
 * write their calls into one shared journal, so the order of stops and plays can be compared
 * across cues. Problems must surface as log lines or error texts, and one bad file must not keep
 * the other cues from loading.
 */
#include "src/audio/InteractionSoundService.h"
#include "src/audio/WavDecoder.h"

#include "QtPrinters.h"
#include "platform/fake/FakeSoundPlayer.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/MemoryUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace sorvane::audio {
namespace {

using platform::LogLevel;
using Cue = InteractionSoundService::Cue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a minimal RIFF file: an optional format chunk, then the data chunk. The header values are
// written as given, even when they contradict each other or the data, which is how the refusal
// cases are made.
QByteArray wav(int format, int bits, int channels, uint32_t rate, const QByteArray& data, bool withFmt = true) {
  // QByteArray copies the four bytes, so pointing at the parameter is fine. The bytes go out in
  // host order, and RIFF expects little-endian.
  auto le32 = [](uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  auto le16 = [](uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
  QByteArray fmt;
  if (withFmt) {
    // Bytes in one frame over all channels: 2 channels of 16 bits give 4, and at 22050 Hz the byte
    // rate is 88200. Zero channels give 0, with no division involved.
    uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    fmt = "fmt " + le32(16) + le16(static_cast<uint16_t>(format)) + le16(static_cast<uint16_t>(channels)) +
          le32(rate) + le32(rate * align) + le16(align) + le16(static_cast<uint16_t>(bits));
  }
  // The outer size counts everything after itself, so the "WAVE" tag belongs to the body.
  QByteArray body = "WAVE" + fmt + "data" + le32(static_cast<uint32_t>(data.size())) + data;
  return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

TEST(WavDecoderTest, DecodesPcmAndFloat) {
  // Two stereo frames. The decoder keeps the channels interleaved, so the four values come back in
  // the same order.
  int16_t pcm[] = {0, 1000, -1000, 32767};
  auto a = decodeWav(wav(1, 16, 2, 22050, QByteArray(reinterpret_cast<const char*>(pcm), sizeof pcm)));
  ASSERT_TRUE(a) << a.error().toStdString();
  EXPECT_EQ(a->sampleRate, 22050u);
  EXPECT_EQ(a->channels, 2);
  EXPECT_THAT(a->samples, ElementsAre(0, 1000, -1000, 32767));
  // The scale is 32767: 0.5 becomes 16383.5 and rounds to 16384, -1 becomes -32767, and 2.0 is cut
  // to 32767.
  float f[] = {0.5f, -1.0f, 2.0f};
  auto b = decodeWav(wav(3, 32, 1, 48000, QByteArray(reinterpret_cast<const char*>(f), sizeof f)));
  ASSERT_TRUE(b);
  EXPECT_THAT(b->samples, ElementsAre(16384, -32767, 32767)) << "out-of-range floats are clipped";
}

TEST(WavDecoderTest, RefusesBadFilesWithAReason) {
  QByteArray two(4, '\0');
  QByteArray truncated = wav(1, 16, 1, 8000, two);
  // Leaves one of the four data bytes while the chunk header still announces four.
  truncated.chop(3);
  struct Case {
    const char* name;
    QByteArray bytes;
    QString error;
  };
  // Each case has one defect, so its message shows which check refused the file.
  for (const Case& c : {Case{"empty", {}, "not a RIFF/WAVE file"},
                        Case{"text", "hello world, not a sound", "not a RIFF/WAVE file"},
                        Case{"no fmt", wav(1, 16, 1, 8000, two, false), "no format chunk"},
                        Case{"truncated data", truncated, "truncated chunk"},
                        Case{"8-bit", wav(1, 8, 1, 8000, two), "unsupported sample format (format 1, 8 bits)"},
                        Case{"no channels", wav(1, 16, 0, 8000, two), "invalid format"},
                        Case{"no samples", wav(1, 16, 1, 8000, {}), "no samples"}}) {
    SCOPED_TRACE(c.name);
    auto r = decodeWav(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

// Turns interaction sounds on for each test. The defaults are declared before the settings because
// the settings are constructed over them.
class InteractionSoundServiceTest : public ::testing::Test {
 public:
  InteractionSoundServiceTest() : settings(defaults) { defaults.setObject(SettingsKey::interactionSound, true); }

  // Makes fake players for just the given cues, all writing to the same journal.
  InteractionSoundService::Players players(std::initializer_list<Cue> cues) {
    InteractionSoundService::Players p;
    for (Cue c : cues)
      p.emplace(c, std::make_unique<platform::FakeSoundPlayer>(InteractionSoundService::caseName(c), journal));
    return p;
  }

  platform::MemoryUserDefaults defaults;
  AppSettings settings;
  platform::FakeSystemLog log;
  std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
};

TEST_F(InteractionSoundServiceTest, PlayRestartsTheCueFromTheBeginning) {
  InteractionSoundService sounds(settings, players({Cue::start, Cue::stop, Cue::apply}), log);
  // Every play is preceded by a stop, even the first one, when nothing is sounding yet.
  sounds.play(Cue::start);
  sounds.play(Cue::start);
  sounds.play(Cue::apply);
  EXPECT_THAT(*journal, ElementsAre("stop start", "play start", "stop start", "play start", "stop apply", "play apply"));
}

TEST_F(InteractionSoundServiceTest, SettingOffSilencesTheNextCue) {
  InteractionSoundService sounds(settings, players({Cue::start}), log);
  // The service already exists here, so it has to read the setting at each play and not once at
  // construction.
  defaults.setObject(SettingsKey::interactionSound, false);
  sounds.play(Cue::start);
  EXPECT_THAT(*journal, IsEmpty());
  // A cue silenced by the setting is normal and leaves no log line, unlike a missing player.
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(InteractionSoundServiceTest, MissingPlayerAndFailedPlayAreDebugLines) {
  InteractionSoundService::Players p;
  // The false makes this fake's play() fail, while apply has no player at all. Neither case may
  // throw or reach the error level.
  p.emplace(Cue::stop, std::make_unique<platform::FakeSoundPlayer>("stop", journal, false));
  InteractionSoundService sounds(settings, std::move(p), log);
  sounds.play(Cue::apply);
  sounds.play(Cue::stop);
  EXPECT_THAT(log.messages(LogLevel::Debug), ElementsAre("No player for apply; skipped", "Failed to play stop"));
}

// The program finds its cues at <its folder>/../share/sorvane/sounds: the build tree has all three there, short
// and not silent.
TEST_F(InteractionSoundServiceTest, TheBuildTreeHasEveryCueWhereTheProgramLooks) {
  const QString folder = QDir(QStringLiteral(SORVANE_TEST_PROGRAM_DIR)).filePath(QStringLiteral("../share/sorvane/sounds"));
  std::vector<platform::DecodedSound> made;
  // Keeps a copy of every decoded sound, so the test can inspect what the loader passed to the
  // factory.
  auto factory = [&](platform::DecodedSound s) -> std::unique_ptr<platform::InteractionSoundPlaying> {
    made.push_back(s);
    return std::make_unique<platform::FakeSoundPlayer>("x", journal);
  };
  const auto loaded = InteractionSoundService::loadPlayers(folder, factory, log);
  EXPECT_EQ(loaded.size(), 3u);
  EXPECT_THAT(log.messages(LogLevel::Error), ::testing::IsEmpty());
  for (const auto& sound : made) {
    ASSERT_GT(sound.sampleRate, 0u);
    // At 44100 Hz the limit is 22050 sample values, half a second of mono.
    EXPECT_LT(sound.samples.size(), sound.sampleRate / 2) << "a cue is short";
    // 3000 is roughly 9 % of the 16-bit full scale, which rules out a silent or nearly silent
    // file.
    EXPECT_GT(*std::max_element(sound.samples.begin(), sound.samples.end()), 3000) << "and can be heard";
  }
}

TEST_F(InteractionSoundServiceTest, LoadsTheBuiltCuesAndReportsMissingOrBrokenOnes) {
  QTemporaryDir dir;
  // Copies two of the three files. The missing send.wav belongs to the apply cue, which must then
  // have no entry in the map instead of a null player.
  for (const char* name : {"on", "off"})
    ASSERT_TRUE(QFile::copy(QStringLiteral(SORVANE_TEST_SOUNDS_DIR "/%1.wav").arg(name), dir.filePath(QString(name) + ".wav")));
  std::vector<platform::DecodedSound> made;
  auto factory = [&](platform::DecodedSound s) -> std::unique_ptr<platform::InteractionSoundPlaying> {
    made.push_back(s);
    return std::make_unique<platform::FakeSoundPlayer>("x", journal);
  };
  auto loaded = InteractionSoundService::loadPlayers(dir.path(), factory, log);
  EXPECT_EQ(loaded.size(), 2u);
  EXPECT_FALSE(loaded.contains(Cue::apply));
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].sampleRate, 44100u);
  EXPECT_GT(made[0].samples.size(), 4000u);
  EXPECT_THAT(log.messages(LogLevel::Error), ElementsAre("Sound resource not found: send.wav"));

  QFile broken(dir.filePath("send.wav"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a sound");
  // Closing writes out the buffered bytes, so the loader below sees the broken content and not an
  // empty file.
  broken.close();
  // Removes the "not found" line, since the check below expects exactly one error.
  log.clear();
  loaded = InteractionSoundService::loadPlayers(dir.path(), factory, log);
  EXPECT_EQ(loaded.size(), 2u);
  EXPECT_THAT(log.messages(LogLevel::Error), ElementsAre("Sound resource unreadable: send.wav (not a RIFF/WAVE file)"));
}

}  // namespace
}  // namespace sorvane::audio
