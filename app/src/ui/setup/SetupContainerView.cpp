/*
 * Shows the setup page that the model names as current and builds it anew at every change the
 * model announces. Buttons call the model directly; the model's changed signal then leads back to
 * rebuild(), so no page keeps state of its own. Each page stores its main button in primary_,
 * which the Return and Enter shortcuts click. The welcome page stands alone in the centre, while
 * the others share the width with an illustration.
 */
#include "src/ui/setup/SetupContainerView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QShortcut>
#include <QIcon>
#include <QVBoxLayout>

// Kept at global scope, as Q_INIT_RESOURCE requires; it must run before the first illustration is
// loaded.
static void registerSetupIllustrations() { Q_INIT_RESOURCE(icons); }

namespace sorvane {
namespace {

// The size is a multiple of the label's default point size, so headings grow with the user's font
// setting: a scale of 1.3 turns 10 points into 13.
QLabel* styledLabel(const QString& text, double scale, bool bold, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * scale);
  if (bold) font.setWeight(QFont::DemiBold);
  label->setFont(font);
  if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
  label->setWordWrap(true);
  return label;
}

// The object name is the same for the same role on different pages, such as "setupContinue", so a
// button can be found without regard to the page.
QPushButton* button(const QString& text, const char* name, bool large, QWidget* parent) {
  auto* made = new QPushButton(text, parent);
  made->setObjectName(QString::fromLatin1(name));
  if (large) {
    made->setMinimumSize(140, 36);
    QFont font = made->font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    made->setFont(font);
  }
  return made;
}

// A row with the widget at its trailing end.
QHBoxLayout* trailing(QWidget* widget) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(widget);
  return row;
}

// The welcome page has no picture and leaves the switch for the empty result. There is no default
// branch, so a compiler can warn when a new page is not handled.
QString illustration(SetupPage page) {
  switch (page) {
    case SetupPage::accessibility: return QStringLiteral(":/icons/setup/setup-accessibility.svg");
    case SetupPage::microphone: return QStringLiteral(":/icons/setup/setup-microphone.svg");
    case SetupPage::activationKey: return QStringLiteral(":/icons/setup/setup-keyboard.svg");
    case SetupPage::welcome: break;
  }
  return {};
}

}  // namespace

SetupContainerView::SetupContainerView(SetupViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  registerSetupIllustrations();
  setObjectName(QStringLiteral("SetupContainer"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  // Return is the main key and Enter the one on the keypad; Qt treats them as different keys. The
  // shortcuts belong to the container and survive every rebuild, so the handler looks up primary_
  // at the press and does not capture a button.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      // A disabled main button also blocks the keys, so Return cannot skip a permission that is
      // still missing.
      if (primary_ && primary_->isEnabled()) primary_->click();
    });
  }
  connect(&model_, &SetupViewModel::changed, this, [this] { rebuild(); });
  rebuild();
}

void SetupContainerView::rebuild() {
  if (content_) content_->deleteLater();  // a button of the old page may be the sender
  // Deletion waits for the event loop, so the old page would remain visible beside the new one
  // until then. A hidden widget takes no space in the layout.
  if (content_) content_->hide();
  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("SetupPage"));
  const SetupPage page = model_.currentPage();
  if (page == SetupPage::welcome) {
    auto* column = new QVBoxLayout(content);
    column->addStretch(1);
    // buildPage() also points primary_ at the new page's button. This happens before control
    // returns to the event loop, so the shortcuts do not reach the button that is about to be
    // deleted.
    column->addWidget(buildPage(content), 0, Qt::AlignCenter);
    column->addStretch(1);
  } else {
    auto* row = new QHBoxLayout(content);
    row->setSpacing(20);
    auto* pageColumn = new QVBoxLayout;
    pageColumn->setContentsMargins(12, 0, 12, 0);
    pageColumn->addStretch(1);
    pageColumn->addWidget(buildPage(content));
    pageColumn->addStretch(1);
    // Page and picture have the same stretch and so divide the width evenly.
    row->addLayout(pageColumn, 1);
    auto* picture = new QLabel(content);
    picture->setObjectName(QStringLiteral("setupIllustration"));
    picture->setPixmap(QIcon(illustration(page)).pixmap(QSize(440, 385)));
    picture->setAlignment(Qt::AlignCenter);
    // A pixmap does not reveal where it came from, so the resource path is kept as a property that
    // can be read back.
    picture->setProperty("illustration", illustration(page));
    row->addWidget(picture, 1);
  }
  layout()->addWidget(content);
  content_ = content;
}

// Builds the card around a button that the caller has already made and connected. When granted,
// the heading turns to the secondary colour; while polling, a busy indicator stands before the
// button.
QWidget* SetupContainerView::permissionCard(const QString& heading, const QString& text, bool granted, bool polling,
                                            QWidget* action, QWidget* parent) {
  auto* card = new QWidget(parent);
  card->setObjectName(QStringLiteral("permissionCard"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#permissionCard { background: palette(base); border-radius: 10px; "
                                     "border: 1px solid rgba(128,128,128,77); }"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  layout->addWidget(styledLabel(heading, 1.3, true, granted, card));
  layout->addWidget(styledLabel(text, 1.0, false, true, card));
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  if (polling) {
    auto* busy = new QProgressBar(card);
    busy->setObjectName(QStringLiteral("grantProgress"));
    // A range from 0 to 0 puts the bar into its busy state, which shows activity without a known
    // end.
    busy->setRange(0, 0);
    busy->setFixedSize(16, 16);
    busy->setTextVisible(false);
    row->addWidget(busy);
    row->addSpacing(8);
  }
  // The caller created the button as a child of the page. It moves to the card because a layout's
  // widgets must be children of the widget that the layout belongs to.
  action->setParent(card);
  row->addWidget(action);
  layout->addLayout(row);
  return card;
}

// Each case has to set primary_, as the shortcuts rely on it. The page is built from the model's
// present values and is not updated later; a change in permission or polling arrives as a new
// page.
QWidget* SetupContainerView::buildPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* layout = new QVBoxLayout(page);
  layout->setSpacing(20);
  SetupViewModel* model = &model_;
  switch (model_.currentPage()) {
    case SetupPage::welcome: {
      layout->setSpacing(24);
      auto* title = styledLabel(tr("Welcome to Sorvane"), 1.6, true, false, page);
      title->setAlignment(Qt::AlignCenter);
      auto* subtitle = styledLabel(tr("Let's get started"), 1.0, false, true, page);
      subtitle->setAlignment(Qt::AlignCenter);
      layout->addWidget(title);
      layout->addWidget(subtitle);
      primary_ = button(tr("Continue"), "setupContinue", true, page);
      connect(primary_, &QPushButton::clicked, model, &SetupViewModel::advance);
      layout->addWidget(primary_, 0, Qt::AlignCenter);
      break;
    }
    case SetupPage::accessibility: {
      const bool granted = model_.isAccessibilityGranted();
      auto* grant = button(granted ? tr("Allowed") : tr("Grant Permission"), "setupGrant", false, page);
      // The button works only while the permission is neither granted nor being waited for. After
      // a request has put the model into polling, the rebuilt page shows it disabled, so the
      // request is not sent twice.
      grant->setEnabled(!granted && !model_.isAccessibilityPolling());
      connect(grant, &QPushButton::clicked, model, &SetupViewModel::requestAccessibility);
      layout->addWidget(permissionCard(tr("Accessibility Access"), tr("This requires Accessibility permissions: an X11 session with the accessibility bus switched on."),
                                       granted, model_.isAccessibilityPolling(), grant, page));
      primary_ = button(tr("Continue"), "setupContinue", true, page);
      // Continue opens only with the grant. The disabled state also holds back the Return and
      // Enter shortcuts.
      primary_->setEnabled(granted);
      connect(primary_, &QPushButton::clicked, model, &SetupViewModel::advance);
      layout->addLayout(trailing(primary_));
      break;
    }
    case SetupPage::microphone: {
      const bool granted = model_.isMicrophoneGranted();
      // The title comes from the model here, where the accessibility page chooses between two
      // fixed texts.
      auto* grant = button(model_.microphoneButtonTitle(), "setupGrant", false, page);
      grant->setEnabled(!granted && !model_.isMicrophonePolling());
      connect(grant, &QPushButton::clicked, model, &SetupViewModel::requestMicrophone);
      layout->addWidget(permissionCard(tr("Microphone Access"), tr("Required to hear your voice for transcription."),
                                       granted, model_.isMicrophonePolling(), grant, page));
      primary_ = button(tr("Continue"), "setupContinue", true, page);
      primary_->setEnabled(granted);
      connect(primary_, &QPushButton::clicked, model, &SetupViewModel::advance);
      layout->addLayout(trailing(primary_));
      break;
    }
    case SetupPage::activationKey: {
      auto* open = button(tr("Open Settings"), "setupOpenSettings", false, page);
      // The model is the context object, so the connection ends with it. The service is looked up
      // at the click and may be null, in which case nothing happens.
      connect(open, &QPushButton::clicked, model, [model] {
        if (auto* service = model->permissionService()) service->openKeyboardSettings();
      });
      // This card has no permission to follow, so granted and polling are both false: the heading
      // keeps its normal colour and no busy indicator appears.
      layout->addWidget(permissionCard(tr("Configure Activation Key"),
                                       tr("Dictation starts with the Right Ctrl key.\nIf your desktop uses Right Ctrl "
                                          "for something else, change that in Keyboard settings."),
                                       false, false, open, page));
      auto* toggle = new QCheckBox(tr("Start at Login (Recommended)"), page);
      toggle->setObjectName(QStringLiteral("setupStartAtLogin"));
      // The state is set before toggled is connected. In the other order, building the page with
      // the option on would itself call setStartAtLogin().
      toggle->setChecked(model_.startAtLogin());
      connect(toggle, &QCheckBox::toggled, model, &SetupViewModel::setStartAtLogin);
      layout->addLayout(trailing(toggle));
      // Finish is enabled from the start, since nothing on this page has to be granted first.
      primary_ = button(tr("Finish"), "setupFinish", true, page);
      connect(primary_, &QPushButton::clicked, model, &SetupViewModel::finish);
      layout->addLayout(trailing(primary_));
      break;
    }
  }
  return page;
}

}  // namespace sorvane
