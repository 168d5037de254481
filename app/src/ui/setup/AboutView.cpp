#include "src/ui/setup/AboutView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

// Stands outside the namespace because Q_INIT_RESOURCE declares a global function and cannot be
// used inside one. It makes the icon resources available even when they are linked from a static
// library.
static void registerAboutIcons() { Q_INIT_RESOURCE(icons); }

namespace sorvane {
namespace {

QLabel* label(const QString& text, const char* name, QWidget* parent) {
  auto* made = new QLabel(text, parent);
  made->setObjectName(QString::fromLatin1(name));
  return made;
}

// Checks the stored type and does not convert: a build number kept as an integer gives no result,
// even though QVariant could turn it into text.
std::optional<QString> textEntry(const platform::BundleInfo& bundle, const char* key) {
  const QVariant value = bundle.infoValue(QString::fromLatin1(key));
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

}  // namespace

// Only the user ID, the copy function and the scheduler reference outlive this call. The bundle is
// read during construction alone and need not live longer.
AboutView::AboutView(Content content, std::function<void(const QString&)> copy, platform::Scheduler& scheduler,
                     QWidget* parent)
    : QWidget(parent), userId_(std::move(content.userId)), copy_(std::move(copy)), scheduler_(scheduler) {
  registerAboutIcons();
  setFixedSize(kSize);
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(28, 28, 28, 28);
  root->setSpacing(28);
  // Without an icon no empty space is reserved, and the text column takes the whole width.
  if (!content.icon.isNull()) {
    auto* icon = label(QString(), "appIcon", this);
    icon->setPixmap(content.icon.pixmap(160, 160));
    icon->setFixedSize(160, 160);
    root->addWidget(icon, 0, Qt::AlignVCenter);
  }

  auto* column = new QVBoxLayout;
  column->setSpacing(14);
  root->addLayout(column, 1);

  auto* title = new QVBoxLayout;
  title->setSpacing(8);
  QLabel* name = label(content.productName, "productName", this);
  QFont nameFont = name->font();
  nameFont.setPointSize(26);
  nameFont.setBold(true);
  name->setFont(nameFont);
  name->setWordWrap(true);
  title->addWidget(name);
  auto* versionRow = new QHBoxLayout;
  versionRow->setSpacing(10);
  // The row is added to the panel even when both version and badge are missing; the stretch after
  // them keeps whatever is present at the leading edge.
  if (auto version = versionText(content.bundle)) {
    QLabel* text = label(*version, "versionText", this);
    text->setForegroundRole(QPalette::PlaceholderText);
    versionRow->addWidget(text);
  }
  if (auto badge = environmentBadge(content.relayEnvironment)) {
    QLabel* text = label(*badge, "environmentBadge", this);
    QFont badgeFont = text->font();
    badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.85);
    badgeFont.setWeight(QFont::DemiBold);
    text->setFont(badgeFont);
    text->setStyleSheet(QStringLiteral("color: rgb(255,149,0); background: rgba(255,149,0,46); "
                                       "border-radius: 9px; padding: 4px 10px;"));
    versionRow->addWidget(text);
  }
  versionRow->addStretch(1);
  title->addLayout(versionRow);
  column->addLayout(title);

  // Without an ID the block is never made and copyButton_ stays null, which setDidCopy() allows
  // for.
  if (userId_) {
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("userIdBlock"));
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(4);
    //: About panel user id label
    QLabel* caption = label(tr("User ID"), "userIdLabel", block);
    caption->setForegroundRole(QPalette::PlaceholderText);
    blockLayout->addWidget(caption);
    auto* row = new QWidget(block);
    row->setObjectName(QStringLiteral("userIdRow"));
    // The selector limits the background to the row itself, so the label and button inside do not
    // draw it a second time.
    row->setStyleSheet(QStringLiteral("#userIdRow { background: rgba(128,128,128,26); border-radius: 8px; }"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(10, 10, 10, 10);
    rowLayout->setSpacing(8);
    QLabel* id = label(*userId_, "userIdText", row);
    id->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    id->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    id->setWordWrap(true);
    rowLayout->addWidget(id, 1);
    copyButton_ = new QToolButton(row);
    copyButton_->setObjectName(QStringLiteral("copyUserIdButton"));
    copyButton_->setFixedSize(22, 22);
    connect(copyButton_, &QToolButton::clicked, this, [this] { copyUserId(); });
    rowLayout->addWidget(copyButton_);
    blockLayout->addWidget(row);
    column->addWidget(block);
    // Gives the button its first icon and tooltip. It has to follow the button's creation, since
    // setDidCopy() leaves the look alone while there is no button.
    setDidCopy(false);
  }

  column->addStretch(1);
  column->addSpacing(8);
  if (auto line = copyright(content.bundle)) {
    QLabel* text = label(*line, "copyrightText", this);
    QFont small = text->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    text->setFont(small);
    text->setForegroundRole(QPalette::PlaceholderText);
    text->setAlignment(Qt::AlignRight);
    text->setWordWrap(true);
    column->addWidget(text);
  }
}

AboutView::~AboutView() = default;

// The comparison is case-sensitive: "pro" gives no badge, while "Pro" would show "PRO" and
// "staging" shows "STAGING".
std::optional<QString> AboutView::environmentBadge(const QString& environment) {
  if (environment == QLatin1String("pro")) return std::nullopt;
  return environment.toUpper();
}

std::optional<QString> AboutView::versionText(const platform::BundleInfo& bundle) {
  const auto version = textEntry(bundle, "CFBundleShortVersionString");
  const auto build = textEntry(bundle, "CFBundleVersion");
  if (!version || !build) return std::nullopt;
  // Both values go into one arg() call, so a percent sign followed by a digit inside the version
  // is not taken for a placeholder.
  return tr("Version %1 (%2)").arg(*version, *build);
}

std::optional<QString> AboutView::copyright(const platform::BundleInfo& bundle) {
  auto line = textEntry(bundle, "NSHumanReadableCopyright");
  // An empty line counts as missing, which spares the panel a blank label.
  if (!line || line->isEmpty()) return std::nullopt;
  return line;
}

// A second click within the delay starts the wait again: with clicks at 0 and 1 second, the button
// goes back at 2.5 seconds. The handle is a member, so a pending reset ends with the view and
// cannot call into a destroyed one.
void AboutView::copyUserId() {
  if (!userId_) return;
  if (copy_) copy_(*userId_);
  setDidCopy(true);
  // One pending reset: the new handle replaces (and so cancels) the previous one.
  copyReset_ = scheduler_.singleShot(kCopyFeedback, [this] { setDidCopy(false); });
}

// The flag is updated before the button is checked, so didCopyUserId() is right even without a
// button. Icon and tooltip are set together and always match the flag.
void AboutView::setDidCopy(bool copied) {
  didCopyUserId_ = copied;
  if (!copied) copyReset_.reset();
  if (!copyButton_) return;
  copyButton_->setIcon(QIcon(copied ? QStringLiteral(":/icons/about/checkmark.svg")
                                    : QStringLiteral(":/icons/about/copy.svg")));
  //: History panel
  copyButton_->setToolTip(copied ? tr("Copied")
                                 //: About panel button
                                 : tr("Copy user ID"));
}

}  // namespace sorvane
