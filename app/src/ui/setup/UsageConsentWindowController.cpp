/*
 * Asks for usage-data consent in a window built on the first show() and keeps the answer in
 * consented_, which the radio buttons and setConsented() both write. Next, Return and the window's
 * close button all lead to finish(), which hides the window and hands the choice to the
 * completion. close() ends the dialog silently instead; finished_ makes whichever comes first
 * final.
 */
#include "src/ui/setup/UsageConsentWindowController.h"

#include "src/ui/CloseReportingWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace sorvane {

UsageConsentWindowController::~UsageConsentWindowController() {
  if (auto* window = static_cast<CloseReportingWindow*>(window_.data())) {
    // The hook captures this controller, while the window survives until the event loop deletes
    // it.
    window->closed = nullptr;
    window->deleteLater();  // this may run inside one of the window's own events
  }
}

void UsageConsentWindowController::setConsented(bool consented) {
  consented_ = consented;
  // Before show() there are no buttons, and the stored value decides the initial selection later.
  // The chosen button is checked rather than the other one unchecked, because Qt does not let the
  // checked button of an exclusive group be unchecked directly.
  if (participate_) (consented ? participate_ : decline_)->setChecked(true);
}

void UsageConsentWindowController::show(std::function<void(bool)> completion) {
  // Stored even when the window already exists, so a repeated call replaces the completion and
  // keeps the window.
  completion_ = std::move(completion);
  if (!window_) {
    auto* window = new CloseReportingWindow;
    window->setObjectName(QStringLiteral("UsageConsentWindow"));
    //: Usage consent dialog: window title
    window->setWindowTitle(QObject::tr("Help us improve the product"));
    window->closed = [this] { finish(); };
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* intro = new QLabel(QObject::tr("To make the app faster and bring you more useful features, please help us "
                                         "by sharing usage data."),
                             window);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* notes = new QVBoxLayout;
    notes->setSpacing(4);
    const QString noteTexts[] = {
        QObject::tr("Usage data is sent anonymously. It never includes the text you enter or the content of your "
                    "voice."),
        QObject::tr("You can change this setting later."),
        QObject::tr("All features of the product are available even if you choose not to help."),
    };
    for (const QString& text : noteTexts) {
      auto* row = new QHBoxLayout;
      row->setSpacing(6);
      auto* bullet = new QLabel(QStringLiteral("•"), window);
      auto* note = new QLabel(text, window);
      note->setWordWrap(true);
      for (QLabel* part : {bullet, note}) {
        QFont small = part->font();
        // Scaled from the label's own font, so the notes follow the application's text size: 10 pt
        // becomes 9 pt.
        small.setPointSizeF(small.pointSizeF() * 0.9);
        part->setFont(small);
        part->setForegroundRole(QPalette::PlaceholderText);
      }
      row->addWidget(bullet, 0, Qt::AlignTop);
      // Only the note stretches: the bullet keeps its natural width, and wrapped lines align with
      // the note's first line instead of running under the bullet.
      row->addWidget(note, 1);
      notes->addLayout(row);
    }
    layout->addLayout(notes);

    //: Usage consent dialog: radio button
    participate_ = new QRadioButton(QObject::tr("Participate"), window);
    participate_->setObjectName(QStringLiteral("consentParticipate"));
    //: Usage consent dialog: radio button
    decline_ = new QRadioButton(QObject::tr("Don't participate"), window);
    decline_->setObjectName(QStringLiteral("consentDecline"));
    (consented_ ? participate_ : decline_)->setChecked(true);
    // One connection covers both buttons. Radio buttons with the same parent exclude each other,
    // so choosing decline_ unchecks participate_, which fires this with false.
    QObject::connect(participate_, &QRadioButton::toggled, window, [this](bool on) { consented_ = on; });
    layout->addWidget(participate_);
    layout->addWidget(decline_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    //: Tutorial: next button
    auto* next = new QPushButton(QObject::tr("Next"), window);
    next->setObjectName(QStringLiteral("consentNext"));
    next->setMinimumWidth(60);
    QObject::connect(next, &QPushButton::clicked, window, [this] { finish(); });
    buttons->addWidget(next);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    // Return presses Next, wherever the focus is in the window.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
      // Qt has separate codes for the main Return key and the keypad's Enter, hence one shortcut
      // for each.
      auto* shortcut = new QShortcut(QKeySequence(key), window);
      shortcut->setContext(Qt::WindowShortcut);
      QObject::connect(shortcut, &QShortcut::activated, next, [next] {
        if (next->isEnabled() && next->isVisible()) next->click();
      });
    }

    window->setFixedWidth(kWidth);
    // The labels wrap, so the height depends on the width. It is computed at kWidth, after the
    // last item has been added to the layout.
    window->setFixedHeight(layout->totalHeightForWidth(kWidth));
    window_ = window;
  }
}

void UsageConsentWindowController::finish() {
  if (finished_) return;
  // Set before the window is hidden and the completion runs, so a nested call to finish() returns
  // at once.
  finished_ = true;
  if (auto* window = static_cast<CloseReportingWindow*>(window_.data())) {
    window->closed = nullptr;  // hidden now: no later close reaches the controller
    window->hide();
  }
  // Moved to a local because the completion may destroy the controller, and with it completion_,
  // while it is still running.
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(consented_);  // may destroy this controller: nothing after it
}

void UsageConsentWindowController::close() {
  finished_ = true;
  // The completion is dropped unused, and a later finish() stops at its finished_ check.
  completion_ = nullptr;
  if (auto* window = static_cast<CloseReportingWindow*>(window_.data())) {
    window->closed = nullptr;
    window->hide();
  }
}

}  // namespace sorvane
