// The "Getting Started" tutorial of the real program on first use, with the same stage as the other end-to-end
// tests (DesktopDictation.h) and the paste delivery: dictation by push-to-talk and by hands-free double tap lands
// in the practice boxes (each box read back with Ctrl+A, Ctrl+C), the pasted hands-free segments neither stop nor
// restart the session, the sample replacement is registered and its line keyed in, and "Start dictating" is remembered: the next start
// shows no tutorial. With the online engine against the loopback relay, the edit-try box's selection is rewritten
// into a list by select-to-edit.
#include "AtspiDriver.h"
#include "DesktopDictation.h"
#include "FakeRelay.h"
#include "WordErrorRate.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <fstream>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testkit::DesktopDictation;

// Word errors between what was said and a box's text, line breaks and ideographic full stops counted as spaces.
size_t wordErrors(const std::string& said, std::string typed) {
  for (const std::string mark : {"\u3002", "\n"})
    for (size_t at = typed.find(mark); at != std::string::npos; at = typed.find(mark)) typed.replace(at, mark.size(), " ");
  return speechtest::word_errors(speechtest::split_words(said), speechtest::split_words(typed));
}

class TutorialStage {
 public:
  explicit TutorialStage(DesktopDictation& desktop) : desktop_(desktop) {}

  // True once the tutorial window is shown and active.
  bool waitForWindow() {
    window_ = desktop_.x.find_window("--name '^Getting Started$'", 30s);
    return !window_.empty() &&
           DesktopDictation::waitUntil([&] { return x("xdotool getactivewindow") == window_; }, 10s);
  }
  bool windowGone() {
    return DesktopDictation::waitUntil([&] { return x("xdotool search --name '^Getting Started$'").empty(); }, 10s);
  }

  // Clicks the first showing widget of Sorvane with this name and role, found on the accessibility bus; false when
  // none shows in time.
  bool click(const std::string& name, const std::string& role) {
    return DesktopDictation::waitUntil([&] { return ui().click(name, role); }, 20s);
  }
  bool clickButton(const std::string& title) { return click(title, "push button"); }
  // The page's practice box (its only text box).
  bool clickPracticeBox() { return click("", "text"); }
  // The showing widgets of Sorvane as "role<TAB>name" lines (a label's name is its text).
  std::string names() { return ui().names(); }
  // True once a widget named or showing `text` shows (a page's title, a status line).
  bool waitForText(const std::string& text, std::chrono::milliseconds timeout = 20s) {
    return DesktopDictation::waitUntil([&] { return ui().showsText(text); }, timeout);
  }

  // The clipboard's text, as it is.
  std::string clipboard() { return desktop_.x.run("timeout 5 xclip -o -selection clipboard 2>/dev/null"); }
  // The focused practice box's whole text, copied with Ctrl+A and Ctrl+C; waits until `ready` accepts it. The caret
  // goes back to the end, so that what comes next is added, not put in place of the selection.
  std::string boxText(const std::function<bool(const std::string&)>& ready) {
    std::string text;
    DesktopDictation::waitUntil(
        [&] {
          x("xdotool key ctrl+a ctrl+c");
          text = clipboard();
          return ready(text);
        },
        20s);
    x("xdotool key ctrl+End");
    return text;
  }

  // Sorvane's widgets (its process id changes at each start).
  testkit::AtspiDriver ui() const { return {desktop_.x, desktop_.pid}; }
  std::string x(const std::string& command) {
    std::string out = desktop_.x.run(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

 private:
  DesktopDictation& desktop_;
  std::string window_;
};

// The stored replacement rules (read after terminate()).
QJsonArray storedRules(const DesktopDictation& desktop) {
  const QJsonObject settings = QJsonDocument::fromJson(QByteArray::fromStdString(DesktopDictation::readFile(
                                                           desktop.home / "config/sorvane-dictation/defaults.json")))
                                   .object();
  const QJsonObject entry = settings.value("settings.replacementEntries").toObject();
  return QJsonDocument::fromJson(QByteArray::fromBase64(entry.value("value").toString().toLatin1())).array();
}

bool storedTutorialCompleted(const DesktopDictation& desktop) {
  const QJsonObject settings = QJsonDocument::fromJson(QByteArray::fromStdString(DesktopDictation::readFile(
                                                           desktop.home / "config/sorvane-dictation/defaults.json")))
                                   .object();
  return settings.value("settings.hasCompletedTutorial").toObject().value("value").toBool();
}

TEST(TutorialEndToEnd, PracticeBoxesTakeDictationAndTheFinishIsRemembered) {
  DesktopDictation desktop({{"settings.hasCompletedTutorial", "bool", false}}, {.accessibility = true});
  const auto& said = desktop.sentences;
  const auto pushed = desktop.speech(1, /*before=*/0.3);
  // The pause after the sentence ends its segment while the session goes on.
  const auto handsFree = desktop.speech(2, /*before=*/0.3, /*after=*/1.5);
  ASSERT_TRUE(desktop.start()) << desktop.log();
  TutorialStage stage(desktop);
  ASSERT_TRUE(stage.waitForWindow()) << desktop.log();

  // Welcome: Return presses "Next". The user clicks into the practice box (it takes the focus itself too, one
  // event-loop turn after the page shows, which keys sent at once can overtake).
  stage.x("xdotool key Return");
  ASSERT_TRUE(stage.waitForText("Try push to talk")) << stage.names();
  ASSERT_TRUE(stage.clickPracticeBox()) << stage.names();
  stage.x("xdotool type --delay 30 'zq '");
  EXPECT_EQ(stage.boxText([](const std::string& t) { return t == "zq "; }), "zq ") << "typed into the box";
  stage.x("xdotool keydown Control_R");
  EXPECT_TRUE(stage.waitForText("Listening…")) << "the status line while the key is held; " << stage.names();
  testkit::playInRealTime(desktop.mic.fifo, pushed);
  stage.x("xdotool keyup Control_R");
  ASSERT_TRUE(desktop.waitForLog("Ctrl+V simulated", 60s)) << desktop.log();
  const std::string pasted = stage.clipboard();
  EXPECT_EQ(pasted.find("zq"), std::string::npos) << "the paste's own text has no marker: " << pasted;
  const std::string pushBox = stage.boxText([](const std::string& t) { return t.size() > 4 && t.starts_with("zq "); });
  ASSERT_TRUE(pushBox.starts_with("zq ")) << pushBox;
  EXPECT_LE(wordErrors(said.at(1).text, pushBox.substr(3)), 1u) << "said \"" << said.at(1).text << "\", box \""
                                                                << pushBox << "\"";
  EXPECT_TRUE(stage.waitForText("The text went in. Continue with “Next”.")) << stage.names();

  // Hands-free by double tap; the pasted segment's Ctrl+V reaches our own key monitors without ending the session.
  ASSERT_TRUE(stage.clickButton("Next"));
  ASSERT_TRUE(stage.waitForText("Try hands-free")) << stage.names();
  ASSERT_TRUE(stage.clickPracticeBox());
  stage.x("xdotool type --delay 30 'qz '");
  EXPECT_EQ(stage.boxText([](const std::string& t) { return t == "qz "; }), "qz ") << "the hands-free page's box";
  stage.x("xdotool key --delay 100 Control_R Control_R");
  ASSERT_TRUE(desktop.waitForLog("Started hands-free mode")) << desktop.log();
  testkit::playInRealTime(desktop.mic.fifo, handsFree);
  ASSERT_TRUE(desktop.waitForLog("Ctrl+V simulated", 60s, 2)) << desktop.log();
  std::this_thread::sleep_for(500ms);  // a Ctrl+V that ended or restarted the session would have shown by now
  EXPECT_EQ(desktop.countInLog("Streaming stopped"), 0u) << "the paste did not stop the session";
  EXPECT_EQ(desktop.countInLog("Started hands-free mode"), 1u) << "nor start another";
  stage.x("xdotool keydown Control_R");
  std::this_thread::sleep_for(500ms);
  stage.x("xdotool keyup Control_R");
  ASSERT_TRUE(desktop.waitForLog("Streaming stopped", 30s)) << desktop.log();
  const std::string handsFreeBox =
      stage.boxText([](const std::string& t) { return t.size() > 4 && t.starts_with("qz "); });
  ASSERT_TRUE(handsFreeBox.starts_with("qz ")) << handsFreeBox;
  EXPECT_LE(wordErrors(said.at(2).text, handsFreeBox.substr(3)), 1u)
      << "said \"" << said.at(2).text << "\", box \"" << handsFreeBox << "\"";

  // Edit demo, edit try, replace demo.
  for (const char* title : {"Edit selected text by voice", "Try editing the selection", "Insert boilerplate in one go"}) {
    ASSERT_TRUE(stage.clickButton("Next"));
    ASSERT_TRUE(stage.waitForText(title)) << stage.names();
  }

  // The replace try: register the sample, then put the boilerplate's first line into the box by keys (the test model
  // cannot say the trigger phrase).
  ASSERT_TRUE(stage.clickButton("Next"));
  ASSERT_TRUE(stage.waitForText("Try a replacement")) << stage.names();
  ASSERT_TRUE(stage.clickButton("Register the sample"));
  EXPECT_TRUE(stage.waitForText("Registered. Click the box below, then press the shortcut and say “メールの定型文”."))
      << stage.names();
  ASSERT_TRUE(stage.clickPracticeBox());
  const std::string line = "Thank you for your continued support. This is □□□ from ○○○○○○.";
  // Pasted with Ctrl+V (xclip keeps the clipboard until the box copies; its output must not hold our pipe open):
  // xdotool's typing drops repeats of a character it has to map to a spare key first (□□□).
  stage.x("printf '%s' '" + line + "' | xclip -i -selection clipboard >/dev/null 2>&1; xdotool key ctrl+v");
  EXPECT_EQ(stage.boxText([&](const std::string& t) { return t == line; }), line);
  EXPECT_TRUE(stage.waitForText("The boilerplate went in. Continue with “Next”.")) << stage.names();

  // Done: "Start dictating" closes the window and is remembered.
  ASSERT_TRUE(stage.clickButton("Next"));
  ASSERT_TRUE(stage.waitForText("Setup complete")) << stage.names();
  ASSERT_TRUE(stage.clickButton("Start dictating"));
  ASSERT_TRUE(stage.windowGone()) << desktop.log();
  desktop.terminate();
  EXPECT_TRUE(storedTutorialCompleted(desktop));
  const QJsonArray rules = storedRules(desktop);
  ASSERT_EQ(rules.size(), 1) << "the sample rule";
  EXPECT_EQ(rules.at(0).toObject().value("replace").toString(), QStringLiteral("メールの定型文"));

  // The next start shows no tutorial.
  ASSERT_TRUE(desktop.start());
  ASSERT_TRUE(desktop.waitForLog("All models loaded — ready", 90s, 2)) << desktop.log();
  EXPECT_TRUE(desktop.x.find_window("--name '^Getting Started$'", 2s).empty());
  desktop.terminate();
}

TEST(TutorialEndToEnd, EditTryRewritesTheSelectedSentenceIntoAListThroughTheRelay) {
  // The relay checks the user hash made from this machine's id, as the program makes it.
  const QString machineId = QString::fromStdString(DesktopDictation::readFile("/etc/machine-id")).trimmed();
  if (machineId.isEmpty()) GTEST_SKIP() << "no /etc/machine-id: the device has no user hash";
  online::test::FakeRelay::Identity identity;
  identity.machineId = machineId;
  online::test::FakeRelay relay(identity);
  // The push-to-talk stream's final comes once the client ends the audio.
  relay.script(QStringLiteral("/v1/speechmatics/stream"),
               {{"steps", QJsonArray{QJsonObject{{"at", "eos"},
                                                 {"send", R"({"text":"make this a bullet list","is_final":true})"}}}}});
  const QString list = QStringLiteral("・牛乳\n・卵\n・パン");
  const QJsonObject answer{{"corrected_text", list}, {"interpreted", true}};
  relay.script(QStringLiteral("/v1/llm/correct"),
               {{"body", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))}});
  DesktopDictation desktop(
      {{"settings.hasCompletedTutorial", "bool", false},
       {"settings.engineType", "string", QStringLiteral("speechmatics")}},
      {.accessibility = true,
       .env = {"RELAY_USER_HASH_SALT=" + identity.salt.toStdString(),
               "RELAY_CLIENT_AUTH_KEY=" + identity.authKey->toStdString(),
               "SORVANE_RELAY_CA_FILE=" + relay.caFile().toStdString()},
       .info = {{"RelayClientId", identity.clientId.toStdString()}, {"RelayBaseHost", relay.host().toStdString()}}});
  const auto instruction = desktop.speech(1, /*before=*/0.3);
  ASSERT_TRUE(desktop.start()) << desktop.log();
  TutorialStage stage(desktop);
  ASSERT_TRUE(stage.waitForWindow()) << desktop.log();

  // Welcome, push to talk and hands-free (each with a typed word), the edit demo, the edit try.
  stage.x("xdotool key Return");
  for (const char* title : {"Try push to talk", "Try hands-free"}) {
    ASSERT_TRUE(stage.waitForText(title)) << stage.names();
    ASSERT_TRUE(stage.clickPracticeBox());
    stage.x("xdotool type --delay 30 word");
    stage.boxText([](const std::string& t) { return t == "word"; });
    ASSERT_TRUE(stage.clickButton("Next"));
  }
  ASSERT_TRUE(stage.waitForText("Edit selected text by voice")) << stage.names();
  ASSERT_TRUE(stage.clickButton("Next"));
  ASSERT_TRUE(stage.waitForText("Try editing the selection")) << stage.names();

  // Select the whole sentence, hold the shortcut and "say" the instruction: the relay's list takes its place.
  ASSERT_TRUE(stage.clickPracticeBox());
  EXPECT_EQ(stage.boxText([](const std::string& t) { return t == "牛乳と卵とパン"; }), "牛乳と卵とパン");
  stage.x("xdotool key ctrl+a");
  stage.x("xdotool keydown Control_R");
  ASSERT_TRUE(desktop.waitForLog("Select to edit armed (7 chars)")) << desktop.log();
  testkit::playInRealTime(desktop.mic.fifo, instruction);
  stage.x("xdotool keyup Control_R");
  ASSERT_TRUE(desktop.waitForLog("Ctrl+V simulated", 60s)) << desktop.log();
  EXPECT_EQ(stage.boxText([](const std::string& t) { return t.starts_with("・"); }), list.toStdString());
  EXPECT_TRUE(stage.waitForText("It became a bullet list. Continue with “Next”.")) << stage.names();

  const std::vector<QJsonObject> edits = relay.requests(QStringLiteral("/v1/llm/correct"));
  ASSERT_EQ(edits.size(), 1u);
  const QJsonObject body = QJsonDocument::fromJson(online::test::FakeRelay::body(edits[0])).object();
  EXPECT_EQ(body.value("task").toString(), "selectEdit");
  EXPECT_EQ(body.value("raw_text").toString(), QStringLiteral("牛乳と卵とパン"));
  EXPECT_TRUE(body.value("instruction").toString().contains("make this a bullet list"))
      << body.value("instruction").toString().toStdString();
  desktop.terminate();
}

}  // namespace
}  // namespace sorvane
