// Live preview benchmarks (offscreen, pinned to the text the preview shows in a long hands-free session):
//   BM_PartialUpdate  one partial text through the state to the card's layout and height report, with 4000 committed
//                     grapheme clusters and a line limit of 6; goal: at most 10 % of 1/60 s (1.67 ms) and at most
//                     1.5 x BM_BareLabel of the same run.
//   BM_BareLabel      the comparison the goal names: a bare word-wrapped QLabel's setText + heightForWidth of the same
//                     text and width, selectable as the card's text is (such a label lays its whole text out in a
//                     text document at every setText; the card's own text view keeps the layouts of unchanged
//                     paragraphs).
//   BM_BarePlainLabel the same label not selectable, for comparison.
#include "src/ui/panels/LivePreviewState.h"
#include "src/ui/panels/LivePreviewView.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include <QApplication>
#include <QLabel>

#include <benchmark/benchmark.h>

namespace sorvane {
namespace {

constexpr int kTextWidth = 332;  // the card's text area

// 4000 clusters of committed text: sentences on lines.
QString committedText() {
  QString text;
  for (int i = 0; text.size() < 4000; ++i) text += QStringLiteral("Sentence number %1 of the dictation.\n").arg(i);
  return text.left(4000).trimmed();
}

const QString kPartials[2] = {QStringLiteral("and then the next words"), QStringLiteral("and then the next word is")};

void BM_PartialUpdate(benchmark::State& bench) {
  platform::MemoryUserDefaults defaults;
  defaults.setInteger(QStringLiteral("settings.livePreviewMaxLines"), 6);
  AppSettings settings(defaults);
  platform::ManualScheduler scheduler;
  LivePreviewState state(settings, scheduler, [](EngineKind) { return true; });
  LivePreviewView view(state);
  double reported = 0;
  view.onHeightChange = [&](double h) { reported = h; };
  state.beginSession(true, false, QStringLiteral("USB Microphone"));
  state.appendCommitted(committedText());
  int i = 0;
  for (auto _ : bench) {
    state.updatePartial(kPartials[i++ & 1]);
    benchmark::DoNotOptimize(view.textHeight());
  }
  benchmark::DoNotOptimize(reported);
}
BENCHMARK(BM_PartialUpdate)->Unit(benchmark::kMicrosecond);

// A bare word-wrapped plain-text label at the card's font and width: setText + heightForWidth per iteration.
void runBareLabel(benchmark::State& bench, bool selectable) {
  QLabel label;
  label.setTextFormat(Qt::PlainText);
  label.setWordWrap(true);
  if (selectable) label.setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont font;
  font.setPixelSize(13);
  label.setFont(font);
  const QString texts[2] = {committedText() + QLatin1Char('\n') + kPartials[0],
                            committedText() + QLatin1Char('\n') + kPartials[1]};
  int i = 0;
  for (auto _ : bench) {
    label.setText(texts[i++ & 1]);
    benchmark::DoNotOptimize(label.heightForWidth(kTextWidth));
  }
}

void BM_BareLabel(benchmark::State& bench) { runBareLabel(bench, true); }
BENCHMARK(BM_BareLabel)->Unit(benchmark::kMicrosecond);

void BM_BarePlainLabel(benchmark::State& bench) { runBareLabel(bench, false); }
BENCHMARK(BM_BarePlainLabel)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
