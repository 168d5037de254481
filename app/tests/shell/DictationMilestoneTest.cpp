// The whole road of one dictation with the real program: Sorvane from a throw-away install tree with the built
// engine and the trained test speech model, a private X session and PulseAudio daemon, and a small Qt text window
// in another process. Holding Right Ctrl while a held-out sentence plays into the microphone puts the recognised
// text into that window.
#include "DesktopDictation.h"
#include "TargetWindowClient.h"
#include "WordErrorRate.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace std::chrono_literals;

TEST(DictationMilestone, HoldingRightControlTypesTheSpokenSentenceIntoTheFocusedWindow) {
  testkit::DesktopDictation desktop;
  const speechtest::SpokenSentence& sentence = desktop.sentences.at(1);
  // The synthesised sentence carries 0.2 s of silence on each side; no longer pause follows it.
  const auto speech = desktop.speech(1, /*before=*/0.3);
  ASSERT_TRUE(desktop.start()) << desktop.log();

  testkit::TargetWindowClient target(desktop.x, testkit::TargetWindowClient::Options());  // focus in the text area
  desktop.x.run("xdotool keydown Control_R");
  std::this_thread::sleep_for(300ms);
  const bool mutedDuringHold = desktop.sinkMuted();
  testkit::playInRealTime(desktop.mic.fifo, speech);
  desktop.x.run("xdotool keyup Control_R");

  ASSERT_TRUE(target.waitFor([](const QJsonObject& s) { return !s.value("area").toString().isEmpty(); }, {}, 60s))
      << desktop.log();
  const std::string typed = target.state().value("area").toString().toStdString();
  const auto errors = speechtest::word_errors(speechtest::split_words(sentence.text), speechtest::split_words(typed));
  EXPECT_LE(errors, 1u) << "said \"" << sentence.text << "\", typed \"" << typed << "\"";
  EXPECT_NE(typed.back(), '.') << "no final full stop";
  EXPECT_TRUE(mutedDuringHold);
  EXPECT_FALSE(desktop.sinkMuted()) << "unmuted after the release";

  // The application ends on SIGTERM, writing its settings: the newest history record is exactly what was typed.
  desktop.terminate();
  const auto history = desktop.historyTexts();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.front(), typed);
  EXPECT_TRUE(desktop.engineGone()) << "no engine left";
}

}  // namespace
}  // namespace sorvane
