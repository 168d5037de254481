// Dictations of the real program beyond the single push-to-talk: hands-free by double tap, cancelling with Escape,
// retyping the last text with Super+Shift+V, and ending the program in the middle of a hold. One Sorvane runs them
// in turn (as one user would), with the same stage as the first end-to-end test (DesktopDictation.h). The text is
// typed key by key (direct input), where a still-held Ctrl would turn letters into shortcuts.
#include "DesktopDictation.h"
#include "TargetWindowClient.h"
#include "WordErrorRate.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testkit::DesktopDictation;

// The pieces of a hands-free text: each delivered piece ends with a line break; a piece still being typed is not
// one yet.
std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; from = at + 1, at = text.find('\n', from))
    out.push_back(text.substr(from, at + 1 - from));
  return out;
}

size_t wordErrors(const std::string& said, const std::string& typed) {
  std::string words = typed;
  for (const std::string mark : {"\u3002", "\n"})
    for (size_t at = words.find(mark); at != std::string::npos; at = words.find(mark))
      words.replace(at, mark.size(), " ");
  return speechtest::word_errors(speechtest::split_words(said), speechtest::split_words(words));
}

TEST(DictationScenarios, HandsFreeByDoubleTapThenEscapeRetypeAndTerminationWhileHolding) {
  DesktopDictation desktop({{"settings.inputMethod", "string", QStringLiteral("directInput")}});
  const auto& said = desktop.sentences;
  // The pause after the first sentence ends its piece; nothing follows the others but their own 0.2 s of silence.
  const auto first = desktop.speech(2, /*before=*/0.3, /*after=*/1.5);
  const auto second = desktop.speech(3);
  const auto cancelled = desktop.speech(4, /*before=*/0.3);
  ASSERT_TRUE(desktop.start()) << desktop.log();
  testkit::TargetWindowClient target(desktop.x, testkit::TargetWindowClient::Options());  // focus in the text area
  auto area = [&] { return target.state().value("area").toString().toStdString(); };
  // Exactly `n` whole pieces, and nothing being typed after them.
  auto typedPieces = [&](size_t n) {
    return [n](const QJsonObject& s) {
      const std::string text = s.value("area").toString().toStdString();
      return pieces(text).size() == n && text.ends_with('\n');
    };
  };

  // A double tap starts hands-free dictation; the first sentence is typed while the second is being said.
  desktop.x.run("xdotool key --delay 100 Control_R Control_R");
  ASSERT_TRUE(desktop.waitForLog("Started hands-free mode")) << desktop.log();
  EXPECT_TRUE(desktop.sinkMuted());
  testkit::playInRealTime(desktop.mic.fifo, first);
  {
    testkit::BackgroundPlayer saying(desktop.mic.fifo, second);
    EXPECT_TRUE(target.waitFor(typedPieces(1), {}, 20s)) << "the first sentence appears on its own; " << desktop.log();
    saying.wait();
  }
  const std::string afterFirst = area();

  // One press stops; it is held for 0.5 s, and the rest arrives intact after its release.
  desktop.x.run("xdotool keydown Control_R");
  std::this_thread::sleep_for(500ms);
  const std::string whileHeld = area();
  desktop.x.run("xdotool keyup Control_R");
  ASSERT_TRUE(desktop.waitForLog("Streaming stopped", 30s)) << desktop.log();
  ASSERT_TRUE(target.waitFor(typedPieces(2), {}, 20s)) << target.stateText();
  const std::string handsFreeText = area();
  const auto typed = pieces(handsFreeText);
  EXPECT_EQ(whileHeld, afterFirst) << "nothing is typed while the stopping key is down";
  EXPECT_EQ(typed.at(0), afterFirst);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_LE(wordErrors(said.at(2 + i).text, typed.at(i)), 1u) << "said \"" << said.at(2 + i).text << "\", typed \""
                                                                 << typed.at(i) << "\"";
    EXPECT_TRUE(typed.at(i).ends_with("\u3002\n")) << typed.at(i);
  }
  EXPECT_EQ(target.state().value("chords").toArray().size(), 0) << "no shortcuts reached the window: "
                                                                  << target.stateText();
  EXPECT_FALSE(desktop.sinkMuted());

  // Escape during a hold cancels the dictation: nothing is typed, nothing enters the history.
  desktop.x.run("xdotool keydown Control_R");
  EXPECT_TRUE(DesktopDictation::waitUntil([&] { return desktop.sinkMuted(); }, 5s)) << "recording";
  testkit::playInRealTime(desktop.mic.fifo, cancelled);
  desktop.x.run("xdotool key Escape");
  desktop.x.run("xdotool keyup Control_R");
  ASSERT_TRUE(desktop.waitForLog("Escape pressed — recording cancelled")) << desktop.log();
  EXPECT_TRUE(DesktopDictation::waitUntil([&] { return !desktop.sinkMuted(); }, 5s));

  // Super+Shift+V types the newest text again: the second sentence's piece, not the cancelled one.
  desktop.x.run("xdotool key super+shift+v");
  const std::string retyped = handsFreeText + typed.at(1);
  EXPECT_TRUE(target.waitFor([&](const QJsonObject&) { return area() == retyped; }, {}, 20s)) << target.stateText();

  // SIGTERM in the middle of a hold: the program ends with the sink unmuted and its engine gone.
  desktop.x.run("xdotool keydown Control_R");
  EXPECT_TRUE(DesktopDictation::waitUntil([&] { return desktop.sinkMuted(); }, 5s)) << "recording";
  desktop.terminate();
  desktop.x.run("xdotool keyup Control_R");
  EXPECT_FALSE(desktop.sinkMuted());
  EXPECT_TRUE(desktop.engineGone()) << "no engine left";
  EXPECT_EQ(desktop.historyTexts(), (std::vector<std::string>{typed.at(1), typed.at(0)}));
}

}  // namespace
}  // namespace sorvane
