/*
 * Builds the tutorial window's content from the model: a scrolling page above a fixed footer of
 * buttons. The buttons call the model, and the model's changed signal comes back to
 * modelChanged(), which builds a new page when the index has moved and otherwise updates the
 * present one. buildPage() assembles a page from the add helpers, which store pointers to the
 * parts that change later. refresh() then fills those parts from the model and skips the ones the
 * page lacks, so the pointers have to be cleared before each build.
 */
#include "src/ui/setup/TutorialView.h"

#include "src/core/TutorialPages.h"
#include "src/ui/setup/TutorialSlideshow.h"
#include "src/ui/setup/TutorialTextEditor.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>

namespace sorvane {

namespace {

// Plain text format keeps characters such as "<" in a translation or key name from being read as
// markup. Wrapping is on by default, and a caller that needs a single line turns it off again.
QLabel* text(const QString& content, QWidget* parent, const char* name = nullptr) {
  auto* label = new QLabel(content, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (name) label->setObjectName(QString::fromLatin1(name));
  return label;
}

QLabel* sized(QLabel* label, int pixels, QFont::Weight weight) {
  QFont font = label->font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  label->setFont(font);
  return label;
}

// Callout font, secondary style.
QLabel* secondary(QLabel* label) {
  QFont font = label->font();
  // Scales the point size, so a 10 pt font becomes 9.2 pt. Qt reports a point size of -1 for a
  // font set in pixels, so a label that went through sized() must not be passed here.
  font.setPointSizeF(font.pointSizeF() * 0.92);
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// The new box takes the widget's former parent, and its layout then makes the widget a child of
// the box. With a parentless widget the box has no parent either, until the caller adds it to a
// layout that is in use.
QWidget* padded(QWidget* widget, QMargins margins) {
  auto* box = new QWidget(widget->parentWidget());
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(margins);
  layout->addWidget(widget);
  return box;
}

// Both styles use the same padding and border width, so switching between them does not resize the
// cap or move the page. The "recording" property mirrors the state for readers of the widget; the
// style rules do not depend on it.
void styleKeyCap(QLabel* cap, bool recording) {
  cap->setStyleSheet(recording ? QStringLiteral("QLabel { padding: 10px 20px; border-radius: 8px; "
                                                "background: rgba(47, 111, 228, 64); border: 2px solid palette(highlight); }")
                               : QStringLiteral("QLabel { padding: 10px 20px; border-radius: 8px; "
                                                "background: palette(button); border: 2px solid palette(mid); }"));
  cap->setProperty("recording", recording);
}

// A check mark in a circle, in green.
QPixmap checkmarkCircle(int size) {
  // The pixmap is allocated in device pixels but painted in logical ones: size 56 at a ratio of 2
  // gives 112 by 112 pixels, while the drawing below still works within 0 to 56.
  const qreal ratio = qApp->devicePixelRatio();
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor green(0x34, 0xc7, 0x59);
  p.setPen(QPen(green, size / 14.0));
  // For size 56 the circle's line is 4 wide and centred 3.36 from the edge, so its outer side
  // stays 1.36 inside the pixmap and is not cut off.
  p.drawEllipse(QRectF(size * 0.06, size * 0.06, size * 0.88, size * 0.88));
  QPainterPath check;
  check.moveTo(size * 0.30, size * 0.52);
  check.lineTo(size * 0.44, size * 0.66);
  check.lineTo(size * 0.71, size * 0.37);
  p.setPen(QPen(green, size / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(check);
  return pixmap;
}

// A free function has no tr() of its own, so the translation context is named by hand and has to
// match the one the string is filed under.
QString productName() {
  //: Product name
  return QCoreApplication::translate("TutorialView", "Sorvane");
}

}  // namespace

TutorialView::TutorialView(TutorialModel& model, QSize size, platform::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), model_(model), scheduler_(scheduler) {
  setObjectName(QStringLiteral("TutorialView"));
  setFixedSize(size);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("tutorialScroll"));
  // The page follows the viewport's width, so long labels wrap. That is needed because the
  // horizontal scroll bar is switched off and wider content could not be reached.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The stretch gives the page area all the spare height, which keeps the footer at the bottom
  // whatever the page's length.
  layout->addWidget(scroll_, 1);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  layout->addWidget(divider);
  auto* footer = new QWidget(this);
  footer->setObjectName(QStringLiteral("tutorialFooter"));
  footer->setBackgroundRole(QPalette::AlternateBase);
  footer->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(24, 12, 24, 12);
  //: Tutorial: back button
  back_ = new QPushButton(tr("Back"), footer);
  back_->setObjectName(QStringLiteral("tutorialBack"));
  //: Tutorial: skip button
  skip_ = new QPushButton(tr("Skip this one"), footer);
  skip_->setObjectName(QStringLiteral("tutorialSkip"));
  main_ = new QPushButton(footer);
  main_->setObjectName(QStringLiteral("tutorialMain"));
  main_->setDefault(true);
  row->addWidget(back_);
  row->addStretch(1);
  row->addWidget(skip_);
  row->addWidget(main_);
  layout->addWidget(footer);
  // The buttons change the model only. The view moves on when changed arrives, so a page change
  // from elsewhere takes the same path.
  connect(back_, &QPushButton::clicked, &model_, &TutorialModel::back);
  connect(skip_, &QPushButton::clicked, &model_, &TutorialModel::skip);
  connect(main_, &QPushButton::clicked, &model_, &TutorialModel::next);
  // Return presses the main button wherever the focus is, unless the focused widget takes Return itself.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    // Return and the keypad's Enter are different keys to Qt, so each gets a shortcut of its own,
    // owned by the main button.
    auto* shortcut = new QShortcut(QKeySequence(key), main_);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, main_, [this] {
      if (main_->isEnabled() && main_->isVisible()) main_->click();
    });
  }

  // The first page is built directly, since no changed signal announces the model's starting
  // state.
  connect(&model_, &TutorialModel::changed, this, &TutorialView::modelChanged);
  rebuildPage();
}

// A change on the same page must not rebuild it: a new practice box would lose the caret, the
// selection and the undo history in the middle of typing.
void TutorialView::modelChanged() {
  if (model_.index() != pageIndex_) {
    rebuildPage();
  } else {
    refresh();
  }
}

void TutorialView::rebuildPage() {
  pageIndex_ = model_.index();
  // buildPage() sets only the pointers its page needs. Without this reset, going from a practice
  // page to a demo would leave refresh() working on widgets of the old page, which are about to be
  // deleted.
  practiceBox_ = nullptr;
  keyCap_ = nullptr;
  status_ = nullptr;
  registerMessage_ = nullptr;
  QWidget* page = buildPage(model_.step());
  // The old page may hold the button whose click got here: it goes once the click has been handled.
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  scroll_->setWidget(page);
  page_ = page;
  // The new page's status and register lines are still empty here; this call gives them their text
  // and sets the footer for the new step.
  refresh();
}

void TutorialView::refresh() {
  const TutorialStep step = model_.step();
  back_->setVisible(model_.index() > 0);
  skip_->setVisible(model_.canSkip());
  //: Tutorial: finish button
  main_->setText(model_.isLast() ? tr("Start dictating")
                                 //: Tutorial: next button
                                 : tr("Next"));
  main_->setEnabled(model_.canAdvance());
  // Equal text leaves the box untouched, so a refresh set off by the user's own edit does not move
  // the caret.
  if (practiceBox_) practiceBox_->refresh();
  if (keyCap_) styleKeyCap(keyCap_, model_.isRecording(step));
  if (status_) {
    const std::optional<QString> line = model_.statusText(step);
    status_->setText(line.value_or(QString()));
    // A hidden label takes no room in its layout, so a page without a status line shows no gap
    // where it would be.
    status_->setVisible(line.has_value());
  }
  if (registerMessage_) {
    // No message clears the text as well as hiding the label, so an earlier message cannot linger
    // in it.
    registerMessage_->setText(model_.registerMessage().value_or(QString()));
    registerMessage_->setVisible(model_.registerMessage().has_value());
  }
}

void TutorialView::addHeader(QVBoxLayout* layout, TutorialStep step, const QString& title) {
  // Made without a parent; adding it to the body's layout gives it one. The practice helpers below
  // rely on the same rule.
  auto* header = new QWidget;
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(0, 0, 0, 8);
  column->setSpacing(6);
  // A step without a position gets the title alone. A position of 2 and 5 reads "2 / 5", counted
  // over the model's current list of steps.
  if (const auto position = tutorial::pagePosition(step, model_.steps())) {
    column->addWidget(secondary(text(QStringLiteral("%1 / %2").arg(position->first).arg(position->second), header,
                                     "tutorialPagePosition")));
  }
  column->addWidget(sized(text(title, header, "tutorialPageTitle"), 22, QFont::DemiBold));
  layout->addWidget(header);
}

void TutorialView::addPractice(QVBoxLayout* layout, TutorialStep step, const QString& keyLabel) {
  auto* cap = sized(text(keyLabel, nullptr, "tutorialKeyCap"), 16, QFont::Medium);
  // Undoes the wrapping set by text(): between two stretches a wrapped label could be squeezed and
  // break the key name over several lines. The minimum width keeps a very short name from making a
  // tiny cap.
  cap->setWordWrap(false);
  cap->setAlignment(Qt::AlignCenter);
  cap->setMinimumWidth(160);
  auto* capRow = new QHBoxLayout;
  capRow->addStretch(1);
  capRow->addWidget(cap);
  capRow->addStretch(1);
  layout->addLayout(capRow);
  // Remembered so that refresh() can restyle the cap when recording starts or stops.
  keyCap_ = cap;
  styleKeyCap(cap, model_.isRecording(step));

  //: Tutorial: shortcut note
  auto* note = secondary(text(tr("You can change the shortcut later in Settings."), nullptr, "tutorialShortcutNote"));
  note->setAlignment(Qt::AlignCenter);
  layout->addWidget(padded(note, QMargins(0, 6, 0, 14)));
}

void TutorialView::addPracticeBox(QVBoxLayout* layout, TutorialStep step, const QString& placeholder, int height) {
  // The callbacks below are stored in the editor and run long after this call, so they capture
  // this pointer by value. The model therefore has to outlive the view.
  TutorialModel* model = &model_;
  TutorialTextEditor::Binding binding;
  // Stays null except on the edit page, so the other boxes leave the model's selection source
  // alone. An empty onChange is allowed too: the dictation pages have none, and their edits just
  // set the bound text.
  TutorialSelectionSource* source = nullptr;
  std::function<void()> onChange;
  switch (step) {
    case TutorialStep::pushToTalk:
      binding = {[model] { return model->pushToTalkText(); }, [model](const QString& t) { model->setPushToTalkText(t); }};
      break;
    case TutorialStep::handsFree:
      binding = {[model] { return model->handsFreeText(); }, [model](const QString& t) { model->setHandsFreeText(t); }};
      break;
    case TutorialStep::editTry:
      binding = {[model] { return model->editTryText(); }, [model](const QString& t) { model->setEditTryText(t); }};
      // The source follows the newest box: coming back to this page builds a new text view, which
      // replaces the earlier one in the source.
      source = &model_.editSelection();
      onChange = [model] { model->checkEditTry(); };
      break;
    // Of the four pages that call this helper, the replacement page is the one left for this case.
    // A new practice page needs its own case, or it would edit the replacement text.
    default:
      binding = {[model] { return model->replaceText(); }, [model](const QString& t) { model->setReplaceText(t); }};
      onChange = [model] { model->checkReplaceTry(); };
      break;
  }
  auto* box = new TutorialTextEditor(std::move(binding), placeholder, source, std::move(onChange));
  box->setFixedHeight(height);
  layout->addWidget(box);
  practiceBox_ = box;
}

void TutorialView::addStatusLine(QVBoxLayout* layout, TutorialStep) {
  // Starts empty, because refresh() asks the model for the text once the page is in place.
  auto* line = secondary(text(QString(), nullptr, "tutorialStatus"));
  line->setContentsMargins(0, 8, 0, 0);
  layout->addWidget(line);
  status_ = line;
}

// Returns a page without a parent, which the scroll area takes over in rebuildPage(). The content
// sits in an inner body widget: the welcome and done pages centre it between two stretches, while
// the others keep it at the top with a stretch below it.
QWidget* TutorialView::buildPage(TutorialStep step) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tutorialPage"));
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(40, 24, 40, 8);
  const bool centred = step == TutorialStep::welcome || step == TutorialStep::done;
  auto* body = new QWidget(page);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(centred ? 16 : 0);
  if (centred) {
    // The stretches need spare height to share out. With the outer margins of 24 and 8, such a
    // page is at least 472 high.
    body->setMinimumHeight(440);
    layout->addStretch(1);
  }
  outer->addWidget(body);
  if (!centred) outer->addStretch(1);

  // The key names are read once per build and put into the texts below; refresh() changes the
  // cap's style but not its wording.
  const QString pushKey = TutorialModel::keyLabel(model_.pushBinding());
  const QString handsFreeKey = TutorialModel::keyLabel(model_.handsFreeBinding());
  // The gap below belongs to the wrapper, while the returned pointer is the label itself, so the
  // demo pages can still set its height and alignment.
  const auto instruction = [&](const QString& content, int bottom) {
    auto* label = text(content, body, "tutorialInstruction");
    layout->addWidget(padded(label, QMargins(0, 0, 0, bottom)));
    return label;
  };
  const auto boxLabel = [&](const QString& content) {
    layout->addWidget(padded(secondary(text(content, body, "tutorialBoxLabel")), QMargins(0, 0, 0, 6)));
  };
  // A maxWidth of 0 leaves the width to the label and suits the short titles. A positive value
  // becomes the exact width, not an upper limit.
  const auto centredLabel = [&](QLabel* label, int maxWidth) {
    label->setAlignment(Qt::AlignCenter);
    if (maxWidth > 0) label->setFixedWidth(maxWidth);  // a wrapped label gets its height from a known width
    layout->addWidget(label, 0, Qt::AlignHCenter);
  };

  switch (step) {
    case TutorialStep::welcome: {
      const QIcon icon = QApplication::windowIcon();
      // Without a window icon the page simply begins with its title.
      if (!icon.isNull()) {
        auto* image = new QLabel(body);
        image->setObjectName(QStringLiteral("tutorialAppIcon"));
        image->setPixmap(icon.pixmap(128, 128));
        image->setFixedSize(128, 128);
        auto* shadow = new QGraphicsDropShadowEffect(image);
        shadow->setColor(QColor(0, 0, 0, 71));
        shadow->setBlurRadius(10);
        shadow->setOffset(0, 4);
        image->setGraphicsEffect(shadow);
        layout->addWidget(image, 0, Qt::AlignHCenter);
      }
      //: Tutorial: welcome title
      centredLabel(sized(text(tr("Welcome to %1").arg(productName()), body, "tutorialPageTitle"), 24, QFont::DemiBold),
                   0);
      // The model's list decides the wording: a list that contains the edit demo counts as the
      // full tutorial, and any other gets the short setup text.
      const bool full = model_.steps().contains(TutorialStep::editDemo);
      //: Tutorial: welcome body
      centredLabel(text(full ? tr("Try the main features and see how it works.")
                             //: Tutorial: welcome body
                             : tr("Let us get you set up in a few short steps."),
                        body, "tutorialWelcomeBody"),
                   420);
      break;
    }
    case TutorialStep::pushToTalk:
      //: Tutorial: page title
      addHeader(layout, step, tr("Try push to talk"));
      //: Tutorial: push to talk instruction
      instruction(tr("Speak while you hold [%1] down. When you let go, what you said is inserted into the text box.")
                      .arg(pushKey),
                  16);
      addPractice(layout, step, pushKey);
      //: Tutorial: practice box label
      boxLabel(tr("Dictate into this box:"));
      //: Tutorial: push to talk placeholder
      addPracticeBox(layout, step, tr("Click here, then hold [%1] down and speak…").arg(pushKey), 96);
      addStatusLine(layout, step);
      break;
    case TutorialStep::handsFree:
      //: Tutorial: page title
      addHeader(layout, step, tr("Try hands-free"));
      instruction(model_.handsFreeInstruction(), 16);
      addPractice(layout, step, handsFreeKey);
      //: Tutorial: practice box label
      boxLabel(tr("Dictate into this box:"));
      //: Tutorial: hands-free placeholder
      addPracticeBox(layout, step, tr("Click here, then press [%1] and speak…").arg(handsFreeKey), 96);
      addStatusLine(layout, step);
      break;
    case TutorialStep::editDemo:
    // Both demos share one layout and differ in their title, text and figures. There is no
    // practice box or status line here, so those pointers stay null.
    case TutorialStep::replaceDemo: {
      const bool edit = step == TutorialStep::editDemo;
      //: Tutorial: page title
      addHeader(layout, step, edit ? tr("Edit selected text by voice")
                                   //: Tutorial: page title
                                   : tr("Insert boilerplate in one go"));
      QLabel* said =
          edit ?
               //: Tutorial: edit demo instruction
              instruction(tr("Select text you have already typed, hold [%1] down and say something like “make this a "
                             "bullet list”, and the selected part is rewritten in place. It works in any app.")
                              .arg(pushKey),
                          12)
               //: Tutorial: replace demo instruction
               : instruction(tr("Register “the phrase you say → the text you want” under Settings → Replacements, and "
                                "the phrase you say is inserted as the text you registered. Handy for mail boilerplate "
                                "and signatures. For example, saying “%1” inserts your boilerplate.")
                                 .arg(TutorialModel::sampleTrigger),
                             12);
      // Reserves the same least height for both texts, so a short translation does not pull the
      // figures up.
      said->setMinimumHeight(54);
      said->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      // The show starts its timer when it becomes visible, so nothing has to be started here. It
      // keeps a reference to the scheduler, which must outlive this page.
      layout->addWidget(new TutorialSlideshow(
          edit ? TutorialSlideshow::editModeFrames() : TutorialSlideshow::replaceFrames(),
          TutorialSlideshow::kInterval, scheduler_, body));
      break;
    }
    case TutorialStep::editTry:
      //: Tutorial: page title
      addHeader(layout, step, tr("Try editing the selection"));
      //: Tutorial: edit try instruction
      instruction(tr("Select the sentence in the box with the mouse, press the shortcut and say “make this a bullet "
                     "list”. The part you selected turns into a list."),
                  16);
      // No key cap and no placeholder on this page; the editor keeps its hint hidden when the hint
      // text is empty, even if the user clears the box.
      addPracticeBox(layout, step, QString(), 150);
      addStatusLine(layout, step);
      break;
    case TutorialStep::replaceTry: {
      //: Tutorial: page title
      addHeader(layout, step, tr("Try a replacement"));
      //: Tutorial: replace try instruction
      instruction(tr("Let us try it for real. Click “Register the sample”, then dictate. You can edit or delete what "
                     "was registered any time under Settings → Replacements."),
                  16);
      auto* registerRow = new QWidget(body);
      auto* row = new QHBoxLayout(registerRow);
      row->setContentsMargins(0, 0, 0, 16);
      row->setSpacing(10);
      //: Tutorial: register sample button
      auto* registerButton = new QPushButton(tr("Register the sample"), registerRow);
      registerButton->setObjectName(QStringLiteral("tutorialRegisterSample"));
      // In a dialog a focused auto-default button takes over Return. Turning that off leaves
      // Return to the main button.
      registerButton->setAutoDefault(false);
      connect(registerButton, &QPushButton::clicked, &model_, &TutorialModel::registerSample);
      row->addWidget(registerButton, 0, Qt::AlignLeft | Qt::AlignTop);
      // Set on this page alone. The stretch in the next line gives the message the rest of the
      // row, so it wraps beside the button.
      registerMessage_ = secondary(text(QString(), registerRow, "tutorialRegisterMessage"));
      row->addWidget(registerMessage_, 1, Qt::AlignTop);
      layout->addWidget(registerRow);
      //: Tutorial: practice box label
      boxLabel(tr("Type or dictate into this box:"));
      //: Tutorial: replace try placeholder
      addPracticeBox(layout, step, tr("Click here, press the shortcut and say “%1”…").arg(TutorialModel::sampleTrigger),
                     150);
      addStatusLine(layout, step);
      break;
    }
    case TutorialStep::done: {
      auto* mark = new QLabel(body);
      mark->setObjectName(QStringLiteral("tutorialDoneMark"));
      // Painted at the screen ratio of this moment, as a fixed picture of 56 logical pixels.
      mark->setPixmap(checkmarkCircle(56));
      layout->addWidget(mark, 0, Qt::AlignHCenter);
      //: Tutorial: done title
      centredLabel(sized(text(tr("Setup complete"), body, "tutorialPageTitle"), 24, QFont::DemiBold), 0);
      //: Tutorial: done body
      centredLabel(text(tr("%1 lives in the tray and in the voice bar. Right-click either one to reach settings, "
                           "history and this tutorial again.")
                            .arg(productName()),
                        body, "tutorialDoneBody"),
                   440);
      break;
    }
  }
  // Pairs with the stretch added before the content; with only one of them the content would sit
  // at an edge instead of the middle.
  if (centred) layout->addStretch(1);
  return page;
}

}  // namespace sorvane
