// A small Qt window that tests type and paste into: a line field, a text area and a password field. It reports
// its state as JSON in a file (rewritten atomically on every change): the three texts, which field has focus,
// whether the window is active, the focused field's selected text, the key chords it received (keys pressed
// with Ctrl, Alt or Meta) and the mouse presses it received (count, and the last one's screen position).
// Chords with Meta (Super) are recorded but not typed.
//
//   sorvane_target_window --state FILE [--focus line|area|password] [--wm-class INSTANCE,CLASS] [--terminal]
//                         [--fill TEXTFILE] [--caret N] [--size WIDTHxHEIGHT] [--fullscreen] [--dock HEIGHT]
//
// --fullscreen shows the window full screen. --dock HEIGHT makes it a dock instead: HEIGHT pixels high along the
// bottom of the screen, of window type _NET_WM_WINDOW_TYPE_DOCK, reserving its strip with _NET_WM_STRUT_PARTIAL
// (a dock never takes the focus, so it is not activated).
//
// --fill puts the UTF-8 text of TEXTFILE into the focused field; --caret then places the caret after its first N
// Unicode scalars (the default: at the end).
// --wm-class gives the window another WM_CLASS (e.g. a terminal's); --terminal makes Ctrl+Shift+V paste the
// clipboard into the focused field, as terminals do.

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTextCursor>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class TargetWindow : public QWidget {
 public:
  TargetWindow(QString statePath, bool terminal) : statePath_(std::move(statePath)), terminal_(terminal) {
    setWindowTitle(QStringLiteral("Sorvane target window"));
    auto* form = new QFormLayout(this);
    line_ = new QLineEdit(this);
    line_->setObjectName(QStringLiteral("line"));
    line_->setAccessibleName(QStringLiteral("line"));
    area_ = new QPlainTextEdit(this);
    area_->setObjectName(QStringLiteral("area"));
    area_->setAccessibleName(QStringLiteral("area"));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setAccessibleName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Line"), line_);
    form->addRow(QStringLiteral("Area"), area_);
    form->addRow(QStringLiteral("Password"), password_);
    resize(600, 400);
    // Reports are coalesced: writing the file on every key would make this window slower than the applications
    // it stands for.
    reportTimer_.setSingleShot(true);
    reportTimer_.setInterval(5);
    connect(&reportTimer_, &QTimer::timeout, this, [this] { writeReport(); });
    connect(line_, &QLineEdit::textChanged, this, [this] { report(); });
    connect(password_, &QLineEdit::textChanged, this, [this] { report(); });
    connect(area_, &QPlainTextEdit::textChanged, this, [this] { report(); });
    connect(area_, &QPlainTextEdit::selectionChanged, this, [this] { report(); });
    connect(line_, &QLineEdit::selectionChanged, this, [this] { report(); });
    connect(password_, &QLineEdit::selectionChanged, this, [this] { report(); });
    connect(qApp, &QApplication::focusChanged, this, [this] { report(); });
    qApp->installEventFilter(this);
  }

  // The text of the field, with the caret after its first `caret` scalars (all of them when negative).
  void fill(const QString& name, const QString& text, qsizetype caret) {
    const QList<uint> scalars = text.toUcs4();
    const qsizetype scalarCaret = caret < 0 || caret > scalars.size() ? scalars.size() : caret;
    qsizetype units = 0;
    for (qsizetype i = 0; i < scalarCaret; ++i) units += scalars[i] > 0xFFFF ? 2 : 1;
    if (auto* edit = qobject_cast<QLineEdit*>(field(name))) {
      edit->setMaxLength(qMax(edit->maxLength(), int(text.size())));
      edit->setText(text);
      edit->setCursorPosition(int(units));
    } else if (auto* area = qobject_cast<QPlainTextEdit*>(field(name))) {
      area->setPlainText(text);
      QTextCursor cursor = area->textCursor();
      cursor.setPosition(int(units));
      area->setTextCursor(cursor);
    }
  }

  QWidget* field(const QString& name) {
    if (name == QLatin1String("line")) return line_;
    if (name == QLatin1String("password")) return password_;
    return area_;
  }

  void report() {
    if (!reportTimer_.isActive()) reportTimer_.start();
  }

  void writeReport() {
    QJsonObject state;
    state[QStringLiteral("line")] = line_->text();
    state[QStringLiteral("area")] = area_->toPlainText();
    state[QStringLiteral("password")] = password_->text();
    QWidget* focus = QApplication::focusWidget();
    state[QStringLiteral("focus")] = focus ? focus->objectName() : QString();
    state[QStringLiteral("active")] = isActiveWindow();
    state[QStringLiteral("chords")] = QJsonArray::fromStringList(chords_);
    state[QStringLiteral("presses")] = presses_;
    state[QStringLiteral("lastPress")] = QJsonArray{lastPress_.x(), lastPress_.y()};
    if (auto* edit = qobject_cast<QLineEdit*>(focus)) state[QStringLiteral("selected")] = edit->selectedText();
    else if (auto* area = qobject_cast<QPlainTextEdit*>(focus))
      state[QStringLiteral("selected")] = area->textCursor().selectedText().replace(QChar(0x2029), QLatin1Char('\n'));
    QSaveFile file(statePath_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(state).toJson(QJsonDocument::Compact));
    file.commit();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
      auto* key = static_cast<QKeyEvent*>(event);
      const Qt::KeyboardModifiers chordMods = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
      const bool isModifierKey = key->key() == Qt::Key_Control || key->key() == Qt::Key_Shift ||
                                 key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta;
      if ((key->modifiers() & chordMods) && !isModifierKey && !key->isAutoRepeat() && watched == QApplication::focusWidget()) {
        const Qt::KeyboardModifiers mods = key->modifiers() & (chordMods | Qt::ShiftModifier);
        chords_ << QKeySequence(QKeyCombination(mods, Qt::Key(key->key()))).toString(QKeySequence::PortableText);
        if (terminal_ && mods == (Qt::ControlModifier | Qt::ShiftModifier) && key->key() == Qt::Key_V) {
          insertIntoFocus(QGuiApplication::clipboard()->text());
          report();
          return true;
        }
        report();
        // Super chords are the desktop's shortcuts: recorded, never taken as text (Qt would insert the letter).
        if (mods & Qt::MetaModifier) return true;
      }
    }
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
      // One press reaches the filter once for every widget it propagates through: count it once.
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (presses_ == 0 || mouse->timestamp() != lastPressTime_) {
        ++presses_;
        lastPressTime_ = mouse->timestamp();
        lastPress_ = mouse->globalPosition().toPoint();
        report();
      }
    }
    if (event->type() == QEvent::WindowActivate && watched == this) QTimer::singleShot(0, this, [this] { report(); });
    return QWidget::eventFilter(watched, event);
  }

 private:
  void insertIntoFocus(const QString& text) {
    QWidget* focus = QApplication::focusWidget();
    if (auto* edit = qobject_cast<QLineEdit*>(focus)) edit->insert(text);
    else if (auto* area = qobject_cast<QPlainTextEdit*>(focus)) area->insertPlainText(text);
  }

  QString statePath_;
  bool terminal_;
  QLineEdit* line_;
  QPlainTextEdit* area_;
  QLineEdit* password_;
  QStringList chords_;
  int presses_ = 0;
  quint64 lastPressTime_ = 0;
  QPoint lastPress_;
  QTimer reportTimer_;
};

// Makes the (not yet mapped) window a dock that reserves `height` pixels along the bottom of the screen.
bool makeDock(QWidget& window, int height) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t* c = x11->connection();
  const auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
  };
  const QRect screen = window.screen()->geometry();
  window.setGeometry(screen.x(), screen.y() + screen.height() - height, screen.width(), height);
  const auto id = xcb_window_t(window.winId());
  const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
  const uint32_t strut[12] = {0, 0, 0, uint32_t(height), 0, 0, 0, 0, 0, 0, uint32_t(screen.x()),
                              uint32_t(screen.x() + screen.width() - 1)};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12, strut);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut);
  xcb_flush(c);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QString statePath, focus = QStringLiteral("area"), wmClass, fillPath;
  qsizetype caret = -1;
  QSize size;
  bool terminal = false, fullscreen = false;
  int dockHeight = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--state") && i + 1 < argc) statePath = QString::fromLocal8Bit(argv[++i]);
    else if (!std::strcmp(a, "--focus") && i + 1 < argc) focus = QString::fromLocal8Bit(argv[++i]);
    else if (!std::strcmp(a, "--wm-class") && i + 1 < argc) wmClass = QString::fromLocal8Bit(argv[++i]);
    else if (!std::strcmp(a, "--terminal")) terminal = true;
    else if (!std::strcmp(a, "--fullscreen")) fullscreen = true;
    else if (!std::strcmp(a, "--dock") && i + 1 < argc) dockHeight = std::atoi(argv[++i]);
    else if (!std::strcmp(a, "--fill") && i + 1 < argc) fillPath = QString::fromLocal8Bit(argv[++i]);
    else if (!std::strcmp(a, "--caret") && i + 1 < argc) caret = std::atoll(argv[++i]);
    else if (!std::strcmp(a, "--size") && i + 1 < argc) {
      const QStringList wh = QString::fromLatin1(argv[++i]).split(QLatin1Char('x'));
      if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
    }
  }
  if (statePath.isEmpty()) {
    std::fprintf(stderr, "usage: %s --state FILE [--focus line|area|password] [--wm-class INSTANCE,CLASS] [--terminal]\n",
                 argv[0]);
    return 2;
  }
  // Qt's X11 plugin takes WM_CLASS from RESOURCE_NAME and the application name.
  const QStringList parts = wmClass.split(QLatin1Char(','));
  if (parts.size() == 2) qputenv("RESOURCE_NAME", parts[0].toLocal8Bit());
  QApplication app(argc, argv);
  if (parts.size() == 2) QCoreApplication::setApplicationName(parts[1]);
  TargetWindow window(statePath, terminal);
  if (!fillPath.isEmpty()) {
    QFile file(fillPath);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(fillPath));
      return 2;
    }
    window.fill(focus, QString::fromUtf8(file.readAll()), caret);
  }
  if (size.isValid()) window.resize(size);
  if (dockHeight > 0) {
    window.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    if (!makeDock(window, dockHeight)) {
      std::fprintf(stderr, "--dock needs the X11 platform\n");
      return 2;
    }
    window.show();
    window.report();
    return app.exec();
  }
  if (fullscreen) window.showFullScreen();
  else window.show();
  window.activateWindow();
  window.raise();
  window.field(focus)->setFocus();
  window.report();
  // A loaded machine may map the window before the window manager is ready to focus it: ask again until it is.
  QTimer activate;
  QObject::connect(&activate, &QTimer::timeout, &window, [&] {
    if (window.isActiveWindow()) {
      activate.stop();
      return;
    }
    window.activateWindow();
    window.raise();
    window.field(focus)->setFocus();
  });
  activate.start(250);
  return app.exec();
}
