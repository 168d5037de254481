/*
 * Drives a SystemAudioMuter against fake sinks and a recording log, checking what it does to the
 * sink, what it reports about itself and what it logs. Muting saves the default sink's state, and
 * unmuting gives that state back to the same sink. The second half adds a MuteRecord file: it
 * exists while a mute lasts, and a muter constructed over a left-over file restores the sink from
 * it at once. In those tests the sink and the file must therefore be prepared before the muter is
 * constructed.
 */
#include "src/audio/SystemAudioMuter.h"

#include "QtPrinters.h"
#include "platform/fake/FakeOutputVolume.h"
#include "platform/fake/FakeSystemLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sorvane::audio {
namespace {

using platform::FakeOutputVolume;
using platform::LogLevel;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SystemAudioMuterTest : public ::testing::Test {
 public:
  // The two speaker channels differ on purpose, so a restore that flattened them to one level
  // would show up.
  SystemAudioMuterTest() {
    output.sinks()["speakers"] = {false, {0.8, 0.4}, true};
    output.sinks()["hdmi"] = {false, {1.0, 1.0}, true};
    output.setDefault("speakers");
  }
  FakeOutputVolume output;
  platform::FakeSystemLog log;
};

TEST_F(SystemAudioMuterTest, MuteAndUnmuteUseTheSwitchAndKeepChannelLevels) {
  SystemAudioMuter muter(output, log);
  muter.mute();
  muter.mute();  // a second mute keeps the first saved state
  EXPECT_TRUE(output.sinks()["speakers"].muted);
  muter.unmute();
  EXPECT_FALSE(output.sinks()["speakers"].muted);
  EXPECT_EQ(output.sinks()["speakers"].channelVolumes, (std::vector<double>{0.8, 0.4}));
  // The logged volume is the mean of the channels, (0.8 + 0.4) / 2 = 0.6. The second mute adds no
  // line of its own.
  EXPECT_THAT(log.messages(LogLevel::Info), ElementsAre("System audio muted (saved volume: 0.600000)",
                                                        "System audio unmuted (restored volume: 0.600000)"));
}

TEST_F(SystemAudioMuterTest, UnmuteWithoutMuteDoesNothing) {
  SystemAudioMuter muter(output, log);
  muter.unmute();
  // The write count also catches a write that would leave the sink looking the same.
  EXPECT_EQ(output.writeCount(), 0);
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(SystemAudioMuterTest, RestoresTheMutedSinkEvenWhenTheDefaultMoved) {
  SystemAudioMuter muter(output, log);
  muter.mute();
  // The default moves between the two calls, so the unmute has to go by the sink remembered from
  // the mute, not by asking for the default again.
  output.setDefault("hdmi");
  muter.unmute();
  EXPECT_FALSE(output.sinks()["speakers"].muted);
  EXPECT_FALSE(output.sinks()["hdmi"].muted);
  EXPECT_EQ(output.sinks()["hdmi"].channelVolumes, (std::vector<double>{1.0, 1.0})) << "the new sink is left alone";
}

TEST_F(SystemAudioMuterTest, AnAlreadyMutedSinkStaysMuted) {
  // Muted before the muter touches it, so the saved state is "muted" and unmuting has to give back
  // exactly that.
  output.sinks()["speakers"].muted = true;
  SystemAudioMuter muter(output, log);
  muter.mute();
  muter.unmute();
  EXPECT_TRUE(output.sinks()["speakers"].muted);
}

TEST_F(SystemAudioMuterTest, FailuresAreLoggedNeverThrown) {
  struct Case {
    const char* name;
    std::function<void(FakeOutputVolume&)> arrange;
    // What the muter reports about itself, not the sink's switch: after a refused write it still
    // counts as muted.
    bool mutedAfter;
    std::vector<QString> errors;
    std::vector<QString> infos;
  };
  // A missing default sink is the one case here that ends without a mute. An unreadable level or
  // state still mutes, with -1 logged in place of the saved volume. A refused switch logs both the
  // error and the usual line.
  std::vector<Case> cases{
      {"no default sink", [](auto& o) { o.setDefault(std::nullopt); }, false, {"No default output device found"}, {}},
      {"level unreadable", [](auto& o) { o.sinks()["speakers"].volumeReadable = false; }, true, {},
       {"System audio muted (saved volume: -1.000000)"}},
      {"state unreadable", [](auto& o) { o.failReads(true); }, true, {}, {"System audio muted (saved volume: -1.000000)"}},
      {"switch refused", [](auto& o) { o.failWrites(true); }, true, {"Failed to set volume: -5"},
       {"System audio muted (saved volume: 0.600000)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh output and log for each case, so failure switches and messages of one case do not
    // reach the next.
    FakeOutputVolume o;
    o.sinks()["speakers"] = {false, {0.8, 0.4}, true};
    o.setDefault("speakers");
    platform::FakeSystemLog l;
    c.arrange(o);
    SystemAudioMuter muter(o, l);
    muter.mute();
    EXPECT_EQ(muter.isMuted(), c.mutedAfter);
    EXPECT_THAT(l.messages(LogLevel::Error), ::testing::ElementsAreArray(c.errors));
    EXPECT_THAT(l.messages(LogLevel::Info), ::testing::ElementsAreArray(c.infos));
  }
}

TEST_F(SystemAudioMuterTest, DestructionRestoresAPendingMute) {
  {
    // The inner scope ends the muter without a call to unmute(), so its destructor has to do the
    // restoring before the sink is checked.
    SystemAudioMuter muter(output, log);
    muter.mute();
  }
  EXPECT_FALSE(output.sinks()["speakers"].muted);
}

TEST_F(SystemAudioMuterTest, AVanishedSinkEndsTheMute) {
  SystemAudioMuter muter(output, log);
  muter.mute();
  // The restore now has no sink to write to and fails with -5, yet the muter must still drop its
  // muted state.
  output.sinks().erase("speakers");
  muter.unmute();
  EXPECT_FALSE(muter.isMuted()) << "a later mute mutes again instead of being ignored";
  EXPECT_THAT(log.messages(LogLevel::Error), ElementsAre("Failed to set volume: -5"));
  muter.mute();
  EXPECT_TRUE(muter.isMuted());
}

// --- the mute written down while it lasts, given back by the next run --------------------------------------------

class MuteRecordTest : public SystemAudioMuterTest {
 public:
  QTemporaryDir dir;
  QString path() const { return dir.filePath(QStringLiteral("mute.json")); }
  // Builds a new record over the same path at each call, so the checks read what is on disk rather
  // than anything the muter holds.
  MuteRecord record() const { return MuteRecord(path()); }
};

TEST_F(MuteRecordTest, AMuteIsRecordedPrivatelyWhileItLasts) {
  SystemAudioMuter muter(output, log, record());
  // Constructing the muter with a record writes nothing; the file appears with the mute.
  EXPECT_FALSE(QFile::exists(path()));
  muter.mute();
  // The entry holds the sink's name and whether it was muted before, hence false although the sink
  // is muted by now.
  ASSERT_EQ(record().load(), (MuteRecord::Entry{QStringLiteral("speakers"), false}));
  // Compared for equality, so a group or other permission bit on the file would fail the test too.
  EXPECT_EQ(QFile(path()).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  muter.unmute();
  EXPECT_FALSE(QFile::exists(path()));
}

struct LeftOver {
  const char* name;
  const char* fileText;      // nullptr: no file
  bool speakersMutedAfter;   // the speakers were muted by the run that ended
};

class LeftOverMute : public MuteRecordTest, public ::testing::WithParamInterface<LeftOver> {};

TEST_P(LeftOverMute, TheNextRunGivesTheOutputBackAndForgetsTheRecord) {
  // Has to happen before the muter is constructed, because its constructor does the restoring.
  output.sinks()["speakers"].muted = true;  // as the run that crashed left it
  if (GetParam().fileText) {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().fileText);
  }
  SystemAudioMuter muter(output, log, record());
  EXPECT_EQ(output.sinks()["speakers"].muted, GetParam().speakersMutedAfter);
  EXPECT_FALSE(QFile::exists(path()));
  // Giving back an earlier run's mute does not count as a mute of this run.
  EXPECT_FALSE(muter.isMuted());
}

// Only the first case clears the speakers' switch. With wasMuted true the old state was muted
// already, and the last record names hdmi, so the speakers keep theirs. The case names become part
// of the test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeftOverMute,
    ::testing::Values(LeftOver{"UnmutedBefore", R"({"sink":"speakers","wasMuted":false})", false},
                      LeftOver{"MutedBeforeStaysMuted", R"({"sink":"speakers","wasMuted":true})", true},
                      LeftOver{"NoRecordTouchesNothing", nullptr, true},
                      LeftOver{"UnreadableRecordIsDropped", "{\"sink\":", true},
                      LeftOver{"OtherSinkIsTheOneRestored", R"({"sink":"hdmi","wasMuted":false})", true}),
    [](const ::testing::TestParamInfo<LeftOver>& info) { return std::string(info.param.name); });

// The record goes even though the restore failed, so the following run does not meet the same
// missing sink again.
TEST_F(MuteRecordTest, AVanishedSinkInTheRecordIsLoggedAndForgotten) {
  ASSERT_TRUE(record().save({QStringLiteral("gone"), false}));
  SystemAudioMuter muter(output, log, record());
  EXPECT_FALSE(QFile::exists(path()));
  EXPECT_THAT(log.messages(LogLevel::Error), ElementsAre("Failed to set volume: -5"));
}

}  // namespace
}  // namespace sorvane::audio
