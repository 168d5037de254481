/*
 * Describes the monitors, pointer, focused window and compositing state from Qt, and asks the X
 * server directly for what Qt does not give. Changes go one way: Qt's screen signals and the work
 * area filter both end in noteChange(). The queries keep no results, so each call to displays()
 * reads the current state. The X11 helpers return an empty value when the connection, an atom or a
 * reply is missing, and the callers then fall back to Qt's answer or a fixed one.
 */
#include "platform/linux/QtDisplays.h"

#include "platform/linux/StrutArea.h"

#include <QAbstractNativeEventFilter>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace sorvane::platform {

namespace {

struct X11 {
  xcb_connection_t* connection = nullptr;
  int screenNumber = 0;
};

// The application's X connection; none on another platform (the offscreen platform may hold an X display of its
// own, which is not the desktop the windows are on).
std::optional<X11> x11() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
  auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!native || !native->connection()) return std::nullopt;
  // Without an Xlib display the first screen, number 0, is assumed.
  return X11{native->connection(), native->display() ? int(DefaultScreen(native->display())) : 0};
}

xcb_screen_t* screenOf(const X11& x) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x.connection));
  // Steps through the X screens up to the wanted number. The result is null when the server has
  // fewer; rem is the count left, and data is valid only while it is above 0.
  for (int i = 0; it.rem && i < x.screenNumber; ++i) xcb_screen_next(&it);
  return it.rem ? it.data : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  // The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE here means
  // a failed request.
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str());
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                       &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

// The docks' reservations: _NET_WM_STRUT_PARTIAL of every managed window.
std::vector<StrutPartial> readStruts(const X11& x, xcb_window_t root) {
  xcb_connection_t* c = x.connection;
  const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
  const xcb_atom_t strutPartial = atom(c, "_NET_WM_STRUT_PARTIAL");
  std::vector<StrutPartial> struts;
  if (clientList == XCB_ATOM_NONE || strutPartial == XCB_ATOM_NONE) return struts;
  // The limit counts 32-bit units, so at most 4096 windows are read.
  Reply list(xcb_get_property_reply(c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr),
             &std::free);
  if (!list || list->format != 32) return struts;
  const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
  // The length is in bytes and a window id takes 4: a value of 40 bytes holds 10 windows.
  const int count = xcb_get_property_value_length(list.get()) / 4;
  // The requests all go out before the first reply is awaited. With 50 windows this costs about
  // one round trip instead of 50.
  std::vector<xcb_get_property_cookie_t> cookies;
  for (int i = 0; i < count; ++i)
    cookies.push_back(xcb_get_property(c, 0, windows[i], strutPartial, XCB_ATOM_CARDINAL, 0, 12));
  for (xcb_get_property_cookie_t cookie : cookies) {
    Reply reply(xcb_get_property_reply(c, cookie, nullptr), &std::free);
    // Skips windows that reserve nothing or have closed since the list was read. A valid value is
    // 12 numbers of 4 bytes, 48 in all, which is what the copy below relies on.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 48) continue;
    StrutPartial strut{};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    std::copy(values, values + 12, strut.begin());
    struts.push_back(strut);
  }
  return struts;
}

}  // namespace

// Sees PropertyNotify of _NET_WORKAREA on the root window (Qt already listens to the root's property changes).
class QtDisplays::WorkAreaWatcher : public QAbstractNativeEventFilter {
 public:
  WorkAreaWatcher(QtDisplays& owner, xcb_atom_t workArea) : owner_(owner), workArea_(workArea) {
    qGuiApp->installNativeEventFilter(this);
  }
  ~WorkAreaWatcher() override {
    // The application object may already be gone at exit.
    if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
        reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == workArea_)
      owner_.noteChange();
    // The event is only observed; Qt must still get it.
    return false;
  }

 private:
  QtDisplays& owner_;
  xcb_atom_t workArea_;
};

// Defined here because the unique_ptr needs the complete WorkAreaWatcher to delete it, and the
// header only declares that class.
QtDisplays::~QtDisplays() = default;

QtDisplays::QtDisplays() {
  if (std::optional<X11> x = x11()) {
    const xcb_atom_t workArea = atom(x->connection, "_NET_WORKAREA");
    // Without X11 or the atom there is no watcher, and changes come from Qt's signals alone.
    if (workArea != XCB_ATOM_NONE) workArea_ = std::make_unique<WorkAreaWatcher>(*this, workArea);
  }
  // Screens present now are connected here, later ones when they are added. The connections have
  // this object as context, so they end with it.
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
  connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    watch(screen);
    noteChange();
  });
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { noteChange(); });
  connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { noteChange(); });
}

void QtDisplays::watch(QScreen* screen) {
  connect(screen, &QScreen::geometryChanged, this, [this] { noteChange(); });
  connect(screen, &QScreen::availableGeometryChanged, this, [this] { noteChange(); });
}

std::vector<Display> QtDisplays::displays() const {
  QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* primary = QGuiApplication::primaryScreen();
  // The primary screen goes first, whatever order Qt lists them in.
  if (primary && screens.removeOne(primary)) screens.prepend(primary);

  // Qt takes the work area only with one monitor; with several, subtract the docks' reservations here.
  std::optional<X11> x = screens.size() > 1 ? x11() : std::nullopt;
  // Stays null with one monitor, off X11 or without a matching X screen; the loop then keeps Qt's
  // available geometry.
  xcb_screen_t* root = x ? screenOf(*x) : nullptr;
  const std::vector<StrutPartial> struts = root ? readStruts(*x, root->root) : std::vector<StrutPartial>{};

  std::vector<Display> result;
  for (QScreen* screen : screens) {
    QRect visible = screen->availableGeometry();
    if (root) {
      // Reservations are in device pixels; Qt's geometry in device-independent ones.
      const qreal ratio = screen->devicePixelRatio();
      const QRect g = screen->geometry();
      const QRect device(int(g.x() * ratio), int(g.y() * ratio), int(g.width() * ratio), int(g.height() * ratio));
      const QRect left = areaLeftByStruts(device, QSize(root->width_in_pixels, root->height_in_pixels), struts);
      // Back to Qt's units, with fractions cut off: at ratio 2, an area 3840 by 2096 at y 64
      // becomes 1920 by 1048 at y 32.
      visible = QRect(int(left.x() / ratio), int(left.y() / ratio), int(left.width() / ratio),
                      int(left.height() / ratio));
    }
    result.push_back(Display{screen->name(), fromQt(screen->geometry()), fromQt(visible)});
  }
  return result;
}

ScreenPoint QtDisplays::mouseLocation() const { return fromQt(QCursor::pos()); }

std::optional<QString> QtDisplays::keyWindowDisplay() const {
  QWindow* focus = QGuiApplication::focusWindow();
  // Empty while no window of this application has the focus, even if another program's window
  // does.
  if (!focus || !focus->screen()) return std::nullopt;
  return focus->screen()->name();
}

bool QtDisplays::isCompositing() const {
  std::optional<X11> x = x11();
  if (!x) return true;
  // A compositing manager owns a selection named after its X screen, such as _NET_WM_CM_S0 for
  // screen 0. Merely having the atom proves nothing, since the lookup creates it; the owner
  // decides.
  const xcb_atom_t selection = atom(x->connection, "_NET_WM_CM_S" + std::to_string(x->screenNumber));
  if (selection == XCB_ATOM_NONE) return false;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
      xcb_get_selection_owner_reply(x->connection, xcb_get_selection_owner(x->connection, selection), nullptr),
      &std::free);
  return reply && reply->owner != XCB_WINDOW_NONE;
}

void QtDisplays::stackBelow(QWidget& window, QWidget& sibling) {
  std::optional<X11> x = x11();
  if (!x) return;
  // The values must follow the order of their mask bits, lowest first: the sibling, then the stack
  // mode. Calling winId() creates the native window if there is none yet.
  const uint32_t values[] = {uint32_t(sibling.winId()), XCB_STACK_MODE_BELOW};
  xcb_configure_window(x->connection, uint32_t(window.winId()), XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                       values);
  // Requests wait in a buffer; without the flush the change could be delayed until something else
  // sends it.
  xcb_flush(x->connection);
}

int QtDisplays::flipLine() const {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return 0;
  const QRect g = primary->geometry();
  // One past the last row: a primary screen at y 0 with height 1080 gives 1080, where
  // QRect::bottom() would give 1079.
  return g.y() + g.height();
}

}  // namespace sorvane::platform
