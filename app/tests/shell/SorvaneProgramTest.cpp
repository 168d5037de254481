// The Sorvane program itself, started as the user starts it, in a private X session with a private session bus:
// one copy per user, a tray item on a StatusNotifierWatcher, shutdown on SIGTERM.
#include "Eventually.h"
#include "InstallTree.h"
#include "StatusNotifierWatcher.h"
#include "XSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace sorvane {
namespace {

// A desktop's file manager on the test's bus: records what it was asked to show.
class FileManagerStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  QStringList shown;

 public slots:
  void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

class SorvaneProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    for (const char* sub : {"run", "config/sorvane-dictation", "data"}) ASSERT_TRUE(QDir(home.path()).mkpath(sub));
    QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    session = std::make_unique<testkit::XSession>(sessionOptions());
  }
  virtual testkit::XSession::Options sessionOptions() const {
    testkit::XSession::Options options;
    options.dbus = true;
    return options;
  }

  void TearDown() override {
    for (QProcess* process : processes) {
      if (process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
        process->waitForFinished(5000);
      }
      delete process;
    }
    session.reset();
  }

  void seed(const QJsonObject& values) {
    QJsonObject file;
    for (auto it = values.begin(); it != values.end(); ++it) {
      file.insert(it.key(), QJsonObject{{"type", it.value().isBool() ? "bool" : "integer"}, {"value", it.value()}});
    }
    QFile out(settingsFile());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(file).toJson());
  }
  QString settingsFile() const { return home.filePath("config/sorvane-dictation/defaults.json"); }
  QJsonObject settings() const {
    QFile in(settingsFile());
    if (!in.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(in.readAll()).object();
  }

  // `program`: the Sorvane to start (by default the build's own, which finds no engine beside it).
  QProcess* start(const QString& program = QStringLiteral(SORVANE_PROGRAM)) {
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(session->display()));
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(session->busAddress()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("HOME", home.path());
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, {});
    EXPECT_TRUE(process->waitForStarted(5000));
    processes.push_back(process);
    return process;
  }

  // The stored integer setting `key`; -1 when absent.
  qint64 storedInteger(const char* key) const {
    const QJsonValue value = settings().value(QLatin1String(key)).toObject().value("value");
    return value.isDouble() ? qint64(value.toDouble()) : -1;
  }

  bool visibleWindow(const std::string& title) const {
    int status = 0;
    const std::string found = session->run("xdotool search --onlyvisible --name '^" + title + "$'", &status);
    return status == 0 && !found.empty();
  }

  QTemporaryDir home;
  std::unique_ptr<testkit::XSession> session;
  std::vector<QProcess*> processes;
};

TEST_F(SorvaneProgramTest, TwoCopiesStartedTogetherLeaveOneAndALaterStartReshowsTheWizard) {
  QProcess* first = start();
  QProcess* second = start();
  ASSERT_TRUE(eventually([&] {
    return first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning;
  }));
  QProcess* loser = first->state() == QProcess::NotRunning ? first : second;
  QProcess* winner = loser == first ? second : first;
  EXPECT_EQ(loser->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(loser->exitCode(), 0);
  ASSERT_TRUE(eventually([&] { return visibleWindow("Setup"); }));
  EXPECT_EQ(winner->state(), QProcess::Running);

  // The wizard is pending (setup not done); a later start brings it back after it was minimised.
  session->run("xdotool search --name '^Setup$' windowminimize");
  ASSERT_TRUE(eventually([&] { return !visibleWindow("Setup"); }));
  QProcess* later = start();
  ASSERT_TRUE(later->waitForFinished(15000));
  EXPECT_EQ(later->exitCode(), 0);
  EXPECT_TRUE(eventually([&] { return visibleWindow("Setup"); }));
  EXPECT_EQ(winner->state(), QProcess::Running);
}

TEST_F(SorvaneProgramTest, SigtermEndsItCleanlyAndThePanelStaysClosedNextTime) {
  seed({{"setup.isCompleted", true}, {"settings.hasCompletedTutorial", true},
        {"settings.usageStatsConsentAsked", true}, {"settings.showSettingsPanelOnStartup", false}});
  QProcess* app = start();
  // With the default settings the history panel opens at the end of the start-up flow and says so in the settings.
  ASSERT_TRUE(eventually([&] {
    return settings().value("settings.isHistoryPanelVisible").toObject().value("value").toBool();
  }));
  ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
  ASSERT_TRUE(app->waitForFinished(15000));
  EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app->exitCode(), 0);
  EXPECT_FALSE(settings().value("settings.isHistoryPanelVisible").toObject().value("value").toBool(true));
  EXPECT_FALSE(QFile::exists(home.filePath("run/com.sorvane-dictation.socket")));
}

TEST_F(SorvaneProgramTest, WithoutADockIconOurWindowsSkipTheTaskbar) {
  for (bool showInDock : {false, true}) {
    seed({{"setup.isCompleted", true}, {"settings.hasCompletedTutorial", true},
          {"settings.usageStatsConsentAsked", true}, {"settings.isHistoryPanelVisible", false},
          {"settings.showInDock", showInDock}});
    QProcess* app = start();
    ASSERT_TRUE(eventually([&] { return visibleWindow("Settings"); }));
    std::string state;
    const bool skipped = eventually([&] {
      state = session->run("xprop -id $(xdotool search --onlyvisible --name '^Settings$' | head -1) _NET_WM_STATE");
      return state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos &&
             state.find("_NET_WM_STATE_SKIP_PAGER") != std::string::npos;
    }, showInDock ? 1000 : 15000);
    EXPECT_EQ(skipped, !showInDock) << state;
    ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
    ASSERT_TRUE(app->waitForFinished(15000));
  }
}

TEST_F(SorvaneProgramTest, AnUnusableModelShowsTheErrorWhileTheFirstRunStepsGoOnAndTheMenuQuits) {
  seed({{"setup.isCompleted", true}, {"settings.isHistoryPanelVisible", false},
        {"settings.showSettingsPanelOnStartup", false}});
  // The real engine beside the program, with a speech model whose encoder is damaged: the engine starts and
  // answers, but the model never loads.
  testkit::InstallTree tree;
  std::filesystem::copy_file(SORVANE_PROGRAM, tree.bin() / "Sorvane");
  std::ofstream(tree.models() / "encoder-model.onnx", std::ios::trunc) << "not a model";
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session->busAddress()),
                                                      QStringLiteral("tray-test"));
  ASSERT_TRUE(bus.isConnected());
  {
    test::StatusNotifierWatcher watcher(bus);
    ASSERT_TRUE(watcher.isRegistered());
    QProcess* app = start(QString::fromStdString((tree.bin() / "Sorvane").string()));
    ASSERT_TRUE(eventually([&] { return !watcher.items().isEmpty(); }));
    // The engine start fails: the error icon, with the tooltip of every state but loading. The first-run steps
    // still run: the tutorial opens.
    QByteArray output;
    ASSERT_TRUE(eventually([&] {
      output += app->readAll();
      return output.contains("Failed to start engine");
    }, 60000)) << output.toStdString();
    EXPECT_EQ(watcher.toolTipTitle(), "Speech Input");
    EXPECT_TRUE(watcher.hasIcon());
    EXPECT_FALSE(output.contains("Sound resource not found")) << "the install tree has the cue sounds";
    EXPECT_TRUE(eventually([&] { return visibleWindow("Getting Started"); }));

    QList<QPair<int, QString>> entries;
    ASSERT_TRUE(eventually([&] {
      entries = watcher.menuEntries();
      return !entries.isEmpty();
    }));
    QStringList labels;
    int quit = -1;
    for (const auto& [id, label] : entries) {
      labels << label;
      if (label == "Quit") quit = id;
    }
    EXPECT_EQ(labels.first(), "Settings…") << labels.join(", ").toStdString();
    ASSERT_GE(quit, 0) << labels.join(", ").toStdString();
    EXPECT_TRUE(watcher.clickMenuEntry(quit));
    ASSERT_TRUE(app->waitForFinished(15000));
    EXPECT_EQ(app->exitCode(), 0);
  }
  // The balloon is shown only in the idle state: its counter was not used.
  EXPECT_FALSE(settings().contains("settings.balloonShowCount"));
  QDBusConnection::disconnectFromBus(QStringLiteral("tray-test"));
}

TEST_F(SorvaneProgramTest, ExportLogsFromTheHelpMenuWritesTheChosenFileAndShowsIt) {
  seed({{"setup.isCompleted", true}, {"settings.hasCompletedTutorial", true},
        {"settings.usageStatsConsentAsked", true}, {"settings.isHistoryPanelVisible", false},
        {"settings.showSettingsPanelOnStartup", false}});
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session->busAddress()),
                                                      QStringLiteral("export-test"));
  ASSERT_TRUE(bus.isConnected());
  {
    test::StatusNotifierWatcher watcher(bus);
    FileManagerStandIn fileManager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QProcess* app = start();
    ASSERT_TRUE(eventually([&] { return !watcher.items().isEmpty(); }));
    int help = -1;
    ASSERT_TRUE(eventually([&] {
      for (const auto& [id, label] : watcher.menuEntries())
        if (label == "Help") help = id;
      return help >= 0;
    }));
    int exportItem = -1;
    ASSERT_TRUE(eventually([&] {
      for (const auto& [id, label] : watcher.menuEntries(help))
        if (label == "Export Logs…") exportItem = id;
      return exportItem >= 0;
    }));
    ASSERT_TRUE(watcher.clickMenuEntry(exportItem));
    ASSERT_TRUE(eventually([&] { return visibleWindow("Export Logs…"); }));

    // The save panel suggests a dated name; the user types a path of their own instead.
    const QString destination = home.filePath("exported/sorvane-logs.txt");
    ASSERT_TRUE(QDir(home.path()).mkpath("exported"));
    session->run("xdotool search --onlyvisible --name '^Export Logs…$' windowactivate --sync");
    session->run("xdotool key --clearmodifiers ctrl+a");
    session->run("xdotool type --delay 5 '" + destination.toStdString() + "'");
    session->run("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return !fileManager.shown.isEmpty(); }));
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(destination).toString()});
    QFile exported(destination);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray text = exported.readAll();
    EXPECT_TRUE(text.startsWith("# Sorvane ")) << text.left(200).toStdString();
    EXPECT_FALSE(visibleWindow("Export Logs…"));

    ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
    ASSERT_TRUE(app->waitForFinished(15000));
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("export-test"));
}

// A first launch on a desktop with the accessibility bus, through the setup wizard by keyboard only.
class SorvaneFirstLaunchTest : public SorvaneProgramTest {
 protected:
  testkit::XSession::Options sessionOptions() const override {
    testkit::XSession::Options options;
    options.accessibility = true;
    return options;
  }

  // The accessibility bus's IsEnabled, which the grant switches on.
  bool accessibilityOn() const {
    return session->run("gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
                        "org.freedesktop.DBus.Properties.Get org.a11y.Status IsEnabled")
               .find("true") != std::string::npos;
  }

  // Keys to the setup window, made active first.
  void keysToSetup(const std::string& keys) {
    session->run("xdotool search --onlyvisible --name '^Setup$' windowactivate --sync");
    session->run("xdotool key " + keys);
  }
};

TEST_F(SorvaneFirstLaunchTest, ClosingTheWizardQuitsAndResumesLaterAndTheKeyboardAloneFinishesIt) {
  session->run("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
               "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:false");
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session->busAddress()),
                                                      QStringLiteral("first-launch-test"));
  ASSERT_TRUE(bus.isConnected());
  {
    test::StatusNotifierWatcher watcher(bus);
    ASSERT_TRUE(watcher.isRegistered());

    // Welcome, Continue, then the window manager's close (Alt+F4): the process ends as Quit would, with the passed
    // page stored.
    QProcess* first = start();
    ASSERT_TRUE(eventually([&] { return visibleWindow("Setup"); }));
    keysToSetup("Return");
    ASSERT_TRUE(eventually([&] { return storedInteger("setup.completedPage") == 0; }));
    keysToSetup("alt+F4");
    ASSERT_TRUE(first->waitForFinished(15000)) << "no tray, menu or window is left to quit with";
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(storedInteger("setup.completedPage"), 0);
    EXPECT_FALSE(settings().contains("setup.isCompleted"));

    // The next launch resumes on the accessibility page. Space on its grant button switches the bus on; Return
    // goes on once the poll has seen it, then past the microphone (no sound server refuses us), then finishes.
    QProcess* second = start();
    ASSERT_TRUE(eventually([&] { return visibleWindow("Setup"); }));
    EXPECT_TRUE(watcher.items().isEmpty()) << "the tray item comes with the end of the setup";
    // Space until the grant took (a key sent before the page has its focus is lost), then Return until the poll
    // has enabled Continue.
    ASSERT_TRUE(eventually([&] {
      keysToSetup(accessibilityOn() ? "Return" : "space");
      return storedInteger("setup.completedPage") == 1;
    }, 60000)) << "accessibility on: " << accessibilityOn() << "\n" << second->readAll().toStdString();
    keysToSetup("Return");
    ASSERT_TRUE(eventually([&] { return storedInteger("setup.completedPage") == 2; }));
    keysToSetup("Return");
    ASSERT_TRUE(eventually([&] { return !visibleWindow("Setup"); }));
    EXPECT_TRUE(eventually([&] {
      return settings().value("setup.isCompleted").toObject().value("value").toBool() &&
             storedInteger("setup.completedPage") == 3;
    }));
    EXPECT_TRUE(QFile::exists(home.filePath("config/autostart/com.sorvane-dictation.desktop")));
    EXPECT_TRUE(eventually([&] { return !watcher.items().isEmpty(); }));
    EXPECT_EQ(second->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(second->processId()), SIGTERM);
    // The program may call the watcher on its way out: this process keeps serving it meanwhile.
    EXPECT_TRUE(eventually([&] { return second->state() == QProcess::NotRunning; })) << second->readAll().toStdString();
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("first-launch-test"));
}

}  // namespace
}  // namespace sorvane

#include "SorvaneProgramTest.moc"
