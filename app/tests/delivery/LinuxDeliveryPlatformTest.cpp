// The Linux pieces that need no desktop: the autostart entry (quoting, atomic write, removal, checked by
// desktop-file-validate), the settings-page table and how its commands are started, and terminal window classes.

#include "platform/linux/DesktopSettingsPanelOpener.h"
#include "platform/linux/PulseClientProbe.h"
#include "platform/linux/TerminalWindows.h"
#include "platform/linux/XdgAutostartLoginItems.h"

#include "PulseDaemon.h"
#include "platform/linux/PulseContext.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace sorvane::platform {
namespace {

// --- autostart entry -------------------------------------------------------------------------------------------

struct ExecCase {
  // Becomes part of the test's name, where GoogleTest takes letters, digits and underscores and
  // wants each name once in the suite.
  const char* name;
  QString path;
  // The value as it stands in the entry file, after both the quoting and the string escaping.
  QString exec;
};

class ExecQuotingTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecQuotingTest, QuotesPerTheDesktopEntryRules) {
  EXPECT_EQ(XdgAutostartLoginItems::execValue({GetParam().path}), GetParam().exec);
}

// The literals carry C++ escaping on top of the two layers under test. In the file a dollar sign
// becomes two backslashes and the dollar, and one backslash becomes four. The newline has a single
// backslash, as it is an escape of the string layer itself. A percent sign is doubled but brings
// no quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecQuotingTest,
    ::testing::Values(
        ExecCase{"plain", QStringLiteral("/usr/bin/sorvane"), QStringLiteral("/usr/bin/sorvane")},
        ExecCase{"space", QStringLiteral("/opt/My Apps/sorvane"), QStringLiteral("\"/opt/My Apps/sorvane\"")},
        // Inside quotes ", `, $ and \ take a backslash; then every backslash is doubled as in any string value.
        ExecCase{"shellCharacters", QStringLiteral("/tmp/a\"b`c$d\\e;f"),
                 QStringLiteral("\"/tmp/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e;f\"")},
        ExecCase{"percentIsNoFieldCode", QStringLiteral("/opt/100%/sorvane"), QStringLiteral("/opt/100%%/sorvane")},
        ExecCase{"newline", QStringLiteral("/tmp/a\nb"), QStringLiteral("\"/tmp/a\\nb\"")},
        ExecCase{"nonAscii", QStringLiteral("/home/ユーザー/sorvane"), QStringLiteral("/home/ユーザー/sorvane")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XdgAutostartTest, RegisterWritesAValidEntryAndUnregisterRemovesIt) {
  QTemporaryDir home;
  // Neither `config` nor `autostart` exists yet, so registering has to make both levels.
  const QString folder = home.path() + QStringLiteral("/config/autostart");  // created on demand
  XdgAutostartLoginItems items(folder, QStringLiteral("/opt/Sorvane $HOME/bin/sorvane"));
  ASSERT_TRUE(items.registerApplication());
  ASSERT_EQ(items.entryPath(), folder + QStringLiteral("/com.sorvane-dictation.desktop"));
  QFile entry(items.entryPath());
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  // The dollar sign is part of the folder's name and must not be read as a variable, hence the
  // escape. The line breaks on both sides make the match cover the whole line.
  EXPECT_TRUE(entry.readAll().contains("\nExec=\"/opt/Sorvane \\\\$HOME/bin/sorvane\"\n"));
  // Starts at a failing value, so the check below passes only if the command's own status was
  // stored. The validator's error output is merged into the report, which is also searched for
  // "error" in case the status alone does not tell.
  int status = -1;
  const std::string report =
      testkit::run_command("desktop-file-validate '" + items.entryPath().toStdString() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report.find("error"), std::string::npos) << report;

  ASSERT_TRUE(items.registerApplication());  // again: replaced, not duplicated
  // A single name in the listing shows that the second write replaced the first entry and left no
  // second file next to it.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("com.sorvane-dictation.desktop")});
  ASSERT_TRUE(items.unregisterApplication());
  EXPECT_FALSE(QFileInfo::exists(items.entryPath()));
  EXPECT_TRUE(items.unregisterApplication());  // not registered is fine
}

TEST(XdgAutostartTest, UnwritableFolderIsAnErrorAndLeavesNothing) {
  QTemporaryDir home;
  // A file in the folder's place makes creation fail for every user, root included, which
  // permission bits would not do.
  QFile blocker(home.path() + QStringLiteral("/autostart"));  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  XdgAutostartLoginItems items(blocker.fileName(), QStringLiteral("/usr/bin/sorvane"));
  auto result = items.registerApplication();
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().isEmpty());
}

TEST(XdgAutostartTest, StatusIsAnEntryThatRunsUsAndIsNotHidden) {
  QTemporaryDir home;
  const QString folder = home.path() + QStringLiteral("/autostart");
  // The same object serves all cases below, so isRegistered() has to look at the file on each
  // call; an answer remembered from registering would fail the cases that expect false.
  XdgAutostartLoginItems items(folder, QStringLiteral("/opt/Sorvane $HOME/bin/sorvane"));
  EXPECT_FALSE(items.isRegistered()) << "no entry";
  ASSERT_TRUE(items.registerApplication());
  EXPECT_TRUE(items.isRegistered());
  // The Hidden cases append a line to this text, so they depend on it ending with a line break
  // inside the [Desktop Entry] group. The last case has our exact Exec value under an action
  // group, so a search that ignores groups would wrongly accept it.
  const QString ours = XdgAutostartLoginItems::entryText(QStringLiteral("/opt/Sorvane $HOME/bin/sorvane"));
  const struct {
    const char* name;
    QString text;
    bool registered;
  } cases[] = {
      {"hidden by the desktop", ours + QStringLiteral("Hidden=true\n"), false},
      {"hidden false", ours + QStringLiteral("Hidden=false\n"), true},
      {"another program", XdgAutostartLoginItems::entryText(QStringLiteral("/usr/bin/other")), false},
      {"Exec in another group", QStringLiteral("[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=") +
                                    XdgAutostartLoginItems::execValue({QStringLiteral("/opt/Sorvane $HOME/bin/sorvane")}) +
                                    QStringLiteral("\n"),
       false},
  };
  for (const auto& c : cases) {
    QFile entry(items.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
    entry.write(c.text.toUtf8());
    // Closing flushes the text to disk before isRegistered() reads it.
    entry.close();
    EXPECT_EQ(items.isRegistered(), c.registered) << c.name;
  }
  // The file now holds the last case, which does not count as registered; removing it must succeed
  // all the same.
  ASSERT_TRUE(items.unregisterApplication());
  EXPECT_FALSE(items.isRegistered());
}

// --- settings pages --------------------------------------------------------------------------------------------

struct PanelCase {
  const char* name;
  // May be a colon-separated list, as in "ubuntu:GNOME", where one element decides.
  QString desktop;
  SettingsPanel panel;
  // Empty when the desktop has no such page or is not known.
  std::optional<SettingsCommand> command;
};

class SettingsPanelTableTest : public ::testing::TestWithParam<PanelCase> {};

// Compares the looked-up command as a value and starts no program, so none of these desktops has
// to be installed.
TEST_P(SettingsPanelTableTest, NamesTheDesktopsOwnPage) {
  EXPECT_EQ(DesktopSettingsPanelOpener::command(GetParam().desktop, GetParam().panel), GetParam().command);
}

SettingsCommand gnome(const char* page) { return {QStringLiteral("gnome-control-center"), {QString::fromLatin1(page)}}; }
SettingsCommand kde(const char* page) { return {QStringLiteral("systemsettings"), {QString::fromLatin1(page)}}; }

// "ubuntu:GNOME" fails if the whole string is compared with "GNOME". The empty cases cover three
// different reasons: a known desktop without the page, an unknown desktop, and no desktop name at
// all.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPanelTableTest,
    ::testing::Values(
        PanelCase{"gnomeMicrophone", QStringLiteral("GNOME"), SettingsPanel::microphone, gnome("microphone")},
        PanelCase{"gnomeAccessibility", QStringLiteral("ubuntu:GNOME"), SettingsPanel::accessibility,
                  gnome("universal-access")},
        PanelCase{"gnomeKeyboard", QStringLiteral("GNOME"), SettingsPanel::keyboard, gnome("keyboard")},
        PanelCase{"gnomeHasNoScreenRecordingPage", QStringLiteral("GNOME"), SettingsPanel::screenRecording,
                  std::nullopt},
        PanelCase{"kdeMicrophone", QStringLiteral("KDE"), SettingsPanel::microphone, kde("kcm_pulseaudio")},
        PanelCase{"kdeAccessibility", QStringLiteral("KDE"), SettingsPanel::accessibility, kde("kcm_access")},
        PanelCase{"kdeKeyboard", QStringLiteral("KDE"), SettingsPanel::keyboard, kde("kcm_keyboard")},
        PanelCase{"otherDesktop", QStringLiteral("XFCE"), SettingsPanel::keyboard, std::nullopt},
        PanelCase{"noDesktop", QString(), SettingsPanel::microphone, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsPanelOpenerTest, StartsTheProgramWithFixedArgumentsAndNoShell) {
  // QCoreApplication keeps references to argc and argv, so these locals are declared before it and
  // outlive it.
  int argc = 1;
  char name[] = "delivery";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QTemporaryDir bin;
  const QString out = bin.path() + QStringLiteral("/args");
  QFile script(bin.path() + QStringLiteral("/gnome-control-center"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The script prints each argument followed by a bar, so one argument "keyboard" gives
  // "keyboard|" and an extra or split argument would show as another part. It writes to a
  // temporary name and renames it, so that the file is complete as soon as it exists.
  script.write(QStringLiteral("#!/bin/sh\nprintf '%s|' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(out).toUtf8());
  // Linux refuses to execute a file that is still open for writing, so it is closed before the
  // opener runs it.
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray path = qgetenv("PATH");
  // Our folder goes in front so that this script is found before an installed
  // gnome-control-center; the rest of PATH stays because the script needs `mv`.
  qputenv("PATH", bin.path().toUtf8() + ":" + path);
  DesktopSettingsPanelOpener opener(QStringLiteral("GNOME"));
  EXPECT_TRUE(opener.open(SettingsPanel::keyboard));
  EXPECT_FALSE(opener.open(SettingsPanel::screenRecording));
  // Restored once both calls that look up a program through the changed PATH are over.
  qputenv("PATH", path);
  QFile args(out);
  // The script runs as a process of its own and may finish after open() returns. The wait is at
  // most 500 times 10 ms, about 5 seconds; after that the open below fails the test.
  for (int i = 0; i < 500 && !args.exists(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  EXPECT_EQ(args.readAll(), QByteArray("keyboard|"));
  EXPECT_FALSE(DesktopSettingsPanelOpener(QStringLiteral("XFCE")).open(SettingsPanel::keyboard));
}

// --- terminals -------------------------------------------------------------------------------------------------

TEST(TerminalWindowsTest, ChoosesThePasteChordByClassOrInstance) {
  struct Case {
    WindowClass cls;
    PasteChord chord;
  };
  // The table covers listed names, names that merely look like terminals, and classes that differ
  // from their instance, such as xterm with UXTerm. An empty class, as for a window that sets
  // none, falls back to Ctrl+V.
  const Case cases[] = {
      {{QStringLiteral("gnome-terminal-server"), QStringLiteral("Gnome-terminal")}, PasteChord::ctrlShiftV},
      {{QStringLiteral("konsole"), QStringLiteral("konsole")}, PasteChord::ctrlShiftV},
      {{QStringLiteral("Alacritty"), QStringLiteral("Alacritty")}, PasteChord::ctrlShiftV},
      {{QStringLiteral("kitty"), QStringLiteral("kitty")}, PasteChord::ctrlShiftV},
      {{QStringLiteral("xfce4-terminal"), QStringLiteral("Xfce4-terminal")}, PasteChord::ctrlShiftV},
      // Not on the list, but named as terminals.
      {{QStringLiteral("roxterm"), QStringLiteral("Roxterm")}, PasteChord::ctrlShiftV},
      {{QStringLiteral("cosmic-terminal"), QStringLiteral("Cosmic-terminal")}, PasteChord::ctrlShiftV},
      // xterm and the rxvt family have no Ctrl+Shift+V: they paste PRIMARY with Shift+Insert.
      {{QStringLiteral("xterm"), QStringLiteral("XTerm")}, PasteChord::shiftInsert},
      {{QStringLiteral("xterm"), QStringLiteral("UXTerm")}, PasteChord::shiftInsert},
      {{QStringLiteral("urxvt"), QStringLiteral("URxvt")}, PasteChord::shiftInsert},
      {{QStringLiteral("rxvt-unicode"), QStringLiteral("Rxvt")}, PasteChord::shiftInsert},
      {{QStringLiteral("gedit"), QStringLiteral("Gedit")}, PasteChord::ctrlV},
      {{QStringLiteral("firefox-esr"), QStringLiteral("firefox-esr")}, PasteChord::ctrlV},
      {{QStringLiteral("sorvane_target_window"), QStringLiteral("Sorvane_target_window")}, PasteChord::ctrlV},
      {{QString(), QString()}, PasteChord::ctrlV},
  };
  for (const Case& c : cases) {
    // Compares names and not enum values, so a failure prints the chords in words.
    EXPECT_EQ(chordName(pasteChordFor(c.cls)), chordName(c.chord)) << c.cls.instance.toStdString();
    // Ties the two functions together: a class counts as a terminal exactly when its chord is
    // something other than Ctrl+V, so Shift+Insert windows count too.
    EXPECT_EQ(isTerminalWindowClass(c.cls), c.chord != PasteChord::ctrlV) << c.cls.instance.toStdString();
  }
}

// --- microphone -------------------------------------------------------------------------------------------------

TEST(PulseClientProbeTest, AnAbsentOrAcceptingServerIsNoRefusal) {
  // qgetenv() gives a null array for an unset variable and an empty one for a variable set to
  // nothing; the restore at the end relies on that difference.
  const QByteArray saved = qgetenv("PULSE_SERVER");
  // No socket exists at this path, so connecting fails without any server having turned the client
  // away.
  qputenv("PULSE_SERVER", "unix:/nonexistent/sorvane-test-pulse");
  EXPECT_FALSE(PulseClientProbe::refusesThisClient());  // nothing refused us: the microphone stays authorized
  {
    testkit::PulseDaemon daemon;  // points PULSE_SERVER at itself while it lives
    EXPECT_FALSE(PulseClientProbe::refusesThisClient());
  }
  // Runs after the daemon's scope has closed, so the daemon cannot change the variable again.
  // Putting back an empty value in place of an unset one would leave the variable defined for
  // later tests.
  if (saved.isNull()) qunsetenv("PULSE_SERVER");
  else qputenv("PULSE_SERVER", saved);
}

// Through the application's own connection: it is made once and kept, so checks at every dictation start open none.
TEST(PulseClientProbeTest, TheSharedConnectionIsMadeOnceAndKept) {
  const QByteArray saved = qgetenv("PULSE_SERVER");
  {
    testkit::PulseDaemon daemon;
    // Declared after the daemon and so destroyed before it, which ends the connection while the
    // server still runs.
    auto pulse = PulseContext::create("sorvane-probe-test");
    // Counts how often the context's name occurs in the server's client list. That equals the
    // number of connections as long as each listed client shows the name once; pactl's own
    // connection does not carry it.
    auto clients = [&] {
      const std::string list = daemon.pactl("list clients");
      size_t count = 0;
      for (size_t at = list.find("sorvane-probe-test"); at != std::string::npos; at = list.find("sorvane-probe-test", at + 1))
        ++count;
      return count;
    };
    // All three checks go through the same context. Had each opened a connection under this name
    // and kept it, the count below would be above 1.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(PulseClientProbe::refusesThisClient(*pulse));
    EXPECT_EQ(clients(), 1u) << daemon.pactl("list clients");
  }
  // Set after the daemon is gone, since the daemon holds this variable while it lives. A fresh
  // context is needed because the first one belonged to the daemon's server.
  qputenv("PULSE_SERVER", "unix:/nonexistent/sorvane-test-pulse");
  auto absent = PulseContext::create("sorvane-probe-test");
  EXPECT_FALSE(PulseClientProbe::refusesThisClient(*absent)) << "nothing refused us";
  if (saved.isNull()) qunsetenv("PULSE_SERVER");
  else qputenv("PULSE_SERVER", saved);
}

}  // namespace
}  // namespace sorvane::platform
