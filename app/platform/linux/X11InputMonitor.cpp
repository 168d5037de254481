#include "platform/linux/X11InputMonitor.h"

#include "platform/linux/X11KeyMap.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QWindow>

#include <algorithm>

// X11 headers last: their macros (None, KeyPress, FocusIn, ...) would break Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// Names Qt uses as well.
#undef KeyPress
#undef KeyRelease

namespace sorvane::platform {
namespace {

QGuiApplication* guiApp() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }

// A key going down (a modifier included), as opposed to one coming up.
bool isPress(const InputEvent& event) {
  return event.type == InputEvent::Type::keyDown ||
         (event.type == InputEvent::Type::flagsChanged && event.modifierKeys.contains(event.keyCode));
}

// Whether `device` is one of the server's XTEST devices, through which every XTest client (we included) sends.
bool isXTestDevice(Display* display, const XIDeviceInfo& device) {
  if (device.use != XISlaveKeyboard && device.use != XISlavePointer) return false;
  const Atom property = XInternAtom(display, "XTEST Device", True);
  if (property != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const bool has = XIGetProperty(display, device.deviceid, property, 0, 1, False, AnyPropertyType, &type, &format,
                                   &count, &remaining, &data) == Success &&
                     type != None;
    if (data) XFree(data);
    if (has) return true;
  }
  const QByteArray name(device.name);
  return name.endsWith(" XTEST keyboard") || name.endsWith(" XTEST pointer");
}

// A local token that tells the monitor when it goes, so the event filter lives only while local monitors do.
class LocalToken final : public MonitorToken {
 public:
  LocalToken(std::unique_ptr<MonitorToken> inner, std::weak_ptr<int> alive, std::function<void()> removed)
      : inner_(std::move(inner)), alive_(std::move(alive)), removed_(std::move(removed)) {}
  ~LocalToken() override {
    inner_.reset();
    if (alive_.lock()) removed_();
  }

 private:
  std::unique_ptr<MonitorToken> inner_;
  std::weak_ptr<int> alive_;
  std::function<void()> removed_;
};

}  // namespace

void X11InputMonitor::DisplayCloser::operator()(_XDisplay* display) const {
  if (display != nullptr) XCloseDisplay(display);
}

quillon::Expected<std::unique_ptr<X11InputMonitor>, QString> X11InputMonitor::create(SyntheticInputGuard& guard,
                                                                                     const QString& displayName) {
  const QByteArray name = displayName.toLocal8Bit();
  std::unique_ptr<_XDisplay, DisplayCloser> display(XOpenDisplay(displayName.isEmpty() ? nullptr : name.constData()));
  if (!display) {
    const QString shown = displayName.isEmpty() ? QString::fromLocal8Bit(qgetenv("DISPLAY")) : displayName;
    return quillon::unexpected(QStringLiteral("cannot open the X display \"%1\"").arg(shown));
  }
  int opcode = 0;
  int firstEvent = 0;
  int firstError = 0;
  if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &firstEvent, &firstError))
    return quillon::unexpected(QStringLiteral("the X server has no XInput extension"));
  int major = 2;
  int minor = 2;
  // Raw events reach the root window whatever grabs are active only from XInput 2.1 on.
  if (XIQueryVersion(display.get(), &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
    return quillon::unexpected(QStringLiteral("the X server's XInput is older than 2.1"));

  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XISetMask(bits, XI_RawButtonPress);
  unsigned char hierarchyBits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(hierarchyBits, XI_HierarchyChanged);
  XIEventMask masks[2];
  masks[0].deviceid = XIAllMasterDevices;
  masks[0].mask_len = sizeof(bits);
  masks[0].mask = bits;
  masks[1].deviceid = XIAllDevices;
  masks[1].mask_len = sizeof(hierarchyBits);
  masks[1].mask = hierarchyBits;
  XISelectEvents(display.get(), DefaultRootWindow(display.get()), masks, 2);
  XSync(display.get(), False);
  return std::unique_ptr<X11InputMonitor>(new X11InputMonitor(std::move(display), opcode, guard));
}

X11InputMonitor::X11InputMonitor(std::unique_ptr<_XDisplay, DisplayCloser> display, int xiOpcode,
                                 SyntheticInputGuard& guard)
    : display_(std::move(display)), xiOpcode_(xiOpcode), guard_(guard), seenReleases_(guard.snapshot().releases) {
  rebuildKeyMap();
  findXTestDevices();
  seedHeldKeys();
  notifier_ = new QSocketNotifier(ConnectionNumber(display_.get()), QSocketNotifier::Read, this);
  // Account for a release as soon as this thread gets to it, so that a genuine key made after it is not taken
  // for an echo when it is the next thing read.
  guard_.setReleaseListener([this] {
    QMetaObject::invokeMethod(this, [this] { handleQueuedEvents(); }, Qt::QueuedConnection);
  });
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
  if (QGuiApplication* app = guiApp()) {
    QObject::connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) {
        registry_.deliverActivation();
      } else {
        localKeys_.clear();  // the releases of keys held now go to another application
      }
    });
  }
  // Anything the set-up calls read into Xlib's queue is not announced by the socket.
  handleQueuedEvents();
}

X11InputMonitor::~X11InputMonitor() {
  guard_.setReleaseListener({});
  if (filterInstalled_) QCoreApplication::instance()->removeEventFilter(this);
  delete notifier_;
  notifier_ = nullptr;
}

std::unique_ptr<MonitorToken> X11InputMonitor::addGlobalMonitor(EventMask mask, GlobalHandler handler) {
  return registry_.addGlobal(mask, std::move(handler));
}

std::unique_ptr<MonitorToken> X11InputMonitor::addLocalMonitor(EventMask mask, LocalHandler handler) {
  auto inner = registry_.addLocal(mask, std::move(handler));
  updateLocalFilter();
  return std::make_unique<LocalToken>(std::move(inner), alive_, [this] { updateLocalFilter(); });
}

std::unique_ptr<MonitorToken> X11InputMonitor::addActivationObserver(std::function<void()> handler) {
  return registry_.addActivation(std::move(handler));
}

void X11InputMonitor::processPendingEvents() {
  XSync(display_.get(), False);
  handleQueuedEvents();
}

void X11InputMonitor::readEvents() { handleQueuedEvents(); }

void X11InputMonitor::handleQueuedEvents() {
  _XDisplay* d = display_.get();
  accountForReleases();
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      rebuildKeyMap();
      continue;
    }
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != xiOpcode_) continue;
    if (!XGetEventData(d, cookie)) continue;
    const int evtype = cookie->evtype;
    if (evtype == XI_HierarchyChanged) {
      XFreeEventData(d, cookie);
      findXTestDevices();
      continue;
    }
    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
    const unsigned detail = static_cast<unsigned>(raw->detail);
    const int source = raw->sourceid;
    const unsigned long serial = cookie->serial;
    const auto time = steadyTimeOf(raw->time);
    XFreeEventData(d, cookie);
    handleRawEvent(evtype, detail, serial, source, time);
  }
}

std::optional<std::chrono::steady_clock::time_point> X11InputMonitor::steadyTimeOf(unsigned long serverTime) {
  // The X server stamps events with its monotonic clock in milliseconds, wrapped at 32 bits: the event's age is the
  // difference to that clock now (a coarse server clock makes it a tick early at most). A server on another clock
  // gives an age out of reason, and no time.
  using namespace std::chrono;
  const auto now = steady_clock::now();
  const auto nowMs = static_cast<std::uint32_t>(duration_cast<milliseconds>(now.time_since_epoch()).count());
  const auto age = static_cast<std::int32_t>(nowMs - static_cast<std::uint32_t>(serverTime));
  if (age < -1'000 || age > 10'000) return std::nullopt;
  return now - milliseconds(std::max(age, 0));  // a stamp a rounding ahead of our reading is now
}

void X11InputMonitor::handleRawEvent(int evtype, unsigned detail, unsigned long serial, int source,
                                     std::optional<std::chrono::steady_clock::time_point> time) {
  // Our own keys come through an XTEST device; the user's keyboard and mouse never do, so nothing of theirs is
  // dropped, not even while we type.
  const bool fromXTest = std::find(xtestDevices_.begin(), xtestDevices_.end(), source) != xtestDevices_.end();
  if (fromXTest && dropForGuard(serial)) return;  // the held keys follow the user's keys only
  if (evtype == XI_RawKeyPress || evtype == XI_RawKeyRelease) {
    const std::uint16_t keyCode = detail < keyMap_.size() ? keyMap_[detail] : KeyCode::unknown;
    auto event = evtype == XI_RawKeyPress ? globalKeys_.press(detail, keyCode)
                                          : globalKeys_.release(detail, keyCode);
    if (!event) return;
    event->time = time;
    // Presses into a window of ours are the local monitors'; releases and Escape always come this way, so that
    // no hold outlives its key whichever window has the focus.
    if (isPress(*event) && event->keyCode != KeyCode::escape && ownWindowHasFocus()) return;
    registry_.deliverGlobal(*event);
  } else if (evtype == XI_RawButtonPress) {
    if (!registry_.hasGlobal(InputEvent::Type::mouseDown)) return;
    if (ownWindowUnderPointer()) return;
    InputEvent event;
    event.type = InputEvent::Type::mouseDown;
    event.button = static_cast<int>(detail);
    event.modifierKeys = globalKeys_.modifierKeys();
    event.modifierFlags = event.modifierKeys.flags();
    registry_.deliverGlobal(event);
  }
}

bool X11InputMonitor::dropForGuard(unsigned long serial) {
  if (guard_.snapshot().isHeld()) return true;
  accountForReleases();
  return serial < dropBeforeSerial_;
}

void X11InputMonitor::accountForReleases() {
  const SyntheticInputGuard::Snapshot snap = guard_.snapshot();
  if (snap.isHeld() || snap.releases == seenReleases_) return;
  // A send ended since the last look. The sender synced before letting go, so every echo was made before the
  // server handles the request below: whatever carries an older serial is dropped.
  seenReleases_ = snap.releases;
  dropBeforeSerial_ = XNextRequest(display_.get());
  XSync(display_.get(), False);
}

bool X11InputMonitor::ownWindowHasFocus() const {
  if (guiApp() == nullptr) return false;
  // The server's word, not Qt's: Qt hears of a lost focus only after a pause, and a press made meanwhile into
  // another application would be taken for one into ours and dropped. Qt gives the focus to its top-level windows.
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_.get(), &focus, &revert);
  if (focus == None || focus == PointerRoot) return false;
  for (QWindow* window : QGuiApplication::topLevelWindows())
    if (window->handle() != nullptr && window->winId() == static_cast<WId>(focus)) return true;
  return false;
}

bool X11InputMonitor::ownWindowUnderPointer() const {
  return guiApp() != nullptr && QGuiApplication::topLevelAt(QCursor::pos()) != nullptr;
}

void X11InputMonitor::findXTestDevices() {
  xtestDevices_.clear();
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display_.get(), XIAllDevices, &count);
  for (int i = 0; i < count; ++i)
    if (isXTestDevice(display_.get(), devices[i])) xtestDevices_.push_back(devices[i].deviceid);
  if (devices) XIFreeDeviceInfo(devices);
}

void X11InputMonitor::rebuildKeyMap() {
  _XDisplay* d = display_.get();
  keyMap_.fill(KeyCode::unknown);
  int minKeycode = 0;
  int maxKeycode = 0;
  XDisplayKeycodes(d, &minKeycode, &maxKeycode);
  for (int kc = std::max(minKeycode, 0); kc <= std::min(maxKeycode, 255); ++kc) {
    // The first group whose base level names a key we know: a Latin group after a non-Latin one still maps.
    for (int group = 0; group < 4; ++group) {
      const KeySym sym = XkbKeycodeToKeysym(d, static_cast<::KeyCode>(kc), group, 0);
      if (sym == NoSymbol) continue;
      const std::uint16_t code = macKeyCodeForKeysym(sym);
      if (code != KeyCode::unknown) {
        keyMap_[kc] = code;
        break;
      }
    }
  }
}

void X11InputMonitor::seedHeldKeys() {
  char keys[32] = {};
  XQueryKeymap(display_.get(), keys);
  for (unsigned kc = 0; kc < 256; ++kc) {
    if (keys[kc / 8] & (1 << (kc % 8))) globalKeys_.seed(kc, keyMap_[kc]);
  }
}

void X11InputMonitor::updateLocalFilter() {
  const bool wanted = registry_.localCount() > 0;
  if (wanted == filterInstalled_) return;
  filterInstalled_ = wanted;
  localKeys_.clear();
  overridden_.reset();
  if (wanted) QCoreApplication::instance()->installEventFilter(this);
  else QCoreApplication::instance()->removeEventFilter(this);
}

namespace {

// The X button number of a Qt mouse button: 1 left, 2 middle, 3 right, 8 and up the extra buttons; 0 for none.
int xButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: break;
  }
  const auto bits = static_cast<unsigned>(button);
  if (bits < static_cast<unsigned>(Qt::BackButton)) return 0;
  int index = 0;
  while ((1u << index) != bits) ++index;
  return 8 + index - 3;  // BackButton (bit 3) is X button 8
}

}  // namespace

bool X11InputMonitor::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonPress &&
      type != QEvent::ShortcutOverride)
    return false;
  // A key or mouse event reaches the window first and then its widgets: look at it once, at the window.
  if (!watched->isWindowType()) return false;
  if (type == QEvent::MouseButtonPress) {
    const int button = xButtonOf(static_cast<const QMouseEvent*>(event)->button());
    if (button == 0) return false;
    InputEvent input;
    input.type = InputEvent::Type::mouseDown;
    input.button = button;
    input.modifierKeys = localKeys_.modifierKeys();
    input.modifierFlags = input.modifierKeys.flags();
    return registry_.deliverLocal(input) == Disposition::swallow;
  }
  const auto* key = static_cast<const QKeyEvent*>(event);
  const unsigned physical = key->nativeScanCode();
  const std::uint16_t keyCode = physical < keyMap_.size() ? keyMap_[physical] : KeyCode::unknown;
  // Qt offers a key press to the window as ShortcutOverride before any menu shortcut may take it, and sends the
  // KeyPress only when no shortcut did. So the handlers see a press at its ShortcutOverride; a swallowed one is
  // accepted there (no shortcut fires) and its KeyPress, which follows, is swallowed without a second delivery.
  if (type == QEvent::ShortcutOverride) {
    if (!overridden_ || overridden_->physicalKey != physical) {
      const auto input = localKeys_.press(physical, keyCode);
      overridden_ = OverriddenPress{physical, input && registry_.deliverLocal(*input) == Disposition::swallow};
    }
    if (!overridden_->swallowed) return false;
    event->accept();
    return true;
  }
  std::optional<InputEvent> input;
  if (type == QEvent::KeyPress) {
    if (overridden_ && overridden_->physicalKey == physical) {
      const bool swallowed = overridden_->swallowed;
      overridden_.reset();
      return swallowed;
    }
    input = localKeys_.press(physical, keyCode);
  } else {
    if (key->isAutoRepeat()) return false;  // the key stays down
    // A press that a shortcut took never got its KeyPress.
    if (overridden_ && overridden_->physicalKey == physical) overridden_.reset();
    input = localKeys_.release(physical, keyCode);
  }
  if (!input) return false;
  return registry_.deliverLocal(*input) == Disposition::swallow;
}

}  // namespace sorvane::platform
