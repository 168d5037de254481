/*
 * Answers questions about the desktop with blocking XCB requests over one private connection. The
 * nested Connection opens the display, finds the root window and wraps property reads; the public
 * queries check that it is usable before they send anything. Window ids found by windowsOnScreen
 * are what grabWindow takes, and a window may close between any two requests, so a failed reply
 * becomes an empty value, a skipped window or an error. Nothing about windows is cached between
 * calls.
 */
#include "platform/linux/X11Workspace.h"

#include <QImage>

#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace sorvane::platform {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes ownership of a reply, which XCB allocates with malloc. A null reply is fine: the deleter
// is not run for it, and callers test the result.
template <typename T>
Reply<T> reply(T* value) {
  return Reply<T>(value, &std::free);
}

}  // namespace

// Owns the connection. A failed open does not throw: it leaves root at 0, which usable() reports.
struct X11Workspace::Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;

  explicit Connection(const QByteArray& displayName) {
    int screenNumber = 0;
    c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    // xcb_connect returns an object even on failure, and that object too must be disconnected, so
    // c stays set for the destructor.
    if (xcb_connection_has_error(c)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen that the display name selects: ":0.1" gives screenNumber 1, hence one
    // step. If the list ends first, root stays 0.
    for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
    if (it.rem) root = it.data->root;
  }
  ~Connection() {
    if (c) xcb_disconnect(c);
  }
  // Asked again on every query, since a connection that opened well breaks when the server goes
  // away.
  bool usable() const { return c && !xcb_connection_has_error(c) && root; }

  // Each call is a round trip, so a loop over windows should fetch its atoms beforehand.
  xcb_atom_t atom(const char* name) {
    auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  // The 32-bit values of a property (windows, atoms, cardinals).
  std::vector<uint32_t> values(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    // The length counts 32-bit units, so at most 65536 values are read and a longer property is
    // cut. A missing property comes back with format 0 and yields an empty vector.
    auto r = reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1 << 16), nullptr));
    if (!r || r->format != 32 || r->type != type) return {};
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    // The value length is in bytes: 12 bytes make 3 values.
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(r.get()) / 4);
  }

  QByteArray bytes(xcb_window_t window, xcb_atom_t property) {
    // 1024 units of 32 bits, so at most 4096 bytes. The returned array is a deep copy and outlives
    // the reply.
    auto r = reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_STRING, 0, 1024), nullptr));
    if (!r || r->format != 8) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())), xcb_get_property_value_length(r.get()));
  }

  std::optional<int64_t> pid(xcb_window_t window) {
    const std::vector<uint32_t> v = values(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (v.empty() || v.front() == 0) return std::nullopt;
    return static_cast<int64_t>(v.front());
  }
};

X11Workspace::X11Workspace(QByteArray displayName, DesktopEntries entries)
    : x_(std::make_unique<Connection>(displayName)), entries_(std::move(entries)) {}

// Defined here because unique_ptr needs the complete Connection type to destroy it.
X11Workspace::~X11Workspace() = default;

int64_t X11Workspace::ownPid() const { return static_cast<int64_t>(::getpid()); }

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
  if (!x_->usable()) return std::nullopt;
  const std::vector<uint32_t> active = x_->values(x_->root, x_->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
  if (active.empty() || active.front() == 0) return std::nullopt;
  const xcb_window_t window = active.front();
  const std::optional<int64_t> pid = x_->pid(window);
  // Without a process id there is no answer, even if the window has a class.
  if (!pid) return std::nullopt;
  // WM_CLASS holds two NUL-terminated strings: the instance, then the class.
  const QList<QByteArray> classHint = x_->bytes(window, XCB_ATOM_WM_CLASS).split('\0');
  // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty tail. A missing property leaves
  // both names empty.
  const QString instance = classHint.size() > 0 ? QString::fromLocal8Bit(classHint[0]) : QString();
  const QString windowClass = classHint.size() > 1 ? QString::fromLocal8Bit(classHint[1]) : QString();
  RunningApplication app;
  app.pid = *pid;
  // A desktop entry wins over the raw class. With neither, the result carries the pid alone.
  if (std::optional<DesktopEntries::Entry> entry = entries_.find(instance, windowClass)) {
    app.id = entry->id;
    app.name = entry->name;
  } else if (!windowClass.isEmpty()) {
    app.id = windowClass;
    app.name = windowClass;
  }
  return app;
}

quillon::Expected<std::vector<WindowOnScreen>, QString> X11Workspace::windowsOnScreen() {
  if (!x_->usable()) return quillon::unexpected(QStringLiteral("no X11 display"));
  std::vector<uint32_t> stacking = x_->values(x_->root, x_->atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
  // An empty list is an error, so a desktop without windows looks the same to the caller as a
  // window manager that does not publish the list.
  if (stacking.empty()) return quillon::unexpected(QStringLiteral("the window manager lists no windows"));
  const xcb_atom_t windowType = x_->atom("_NET_WM_WINDOW_TYPE");
  const xcb_atom_t desktopType = x_->atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  const xcb_atom_t normalType = x_->atom("_NET_WM_WINDOW_TYPE_NORMAL");
  const xcb_atom_t wmState = x_->atom("_NET_WM_STATE");
  const std::array<xcb_atom_t, 3> notNormalStates{x_->atom("_NET_WM_STATE_ABOVE"), x_->atom("_NET_WM_STATE_BELOW"),
                                                  x_->atom("_NET_WM_STATE_HIDDEN")};
  const xcb_atom_t wmDesktop = x_->atom("_NET_WM_DESKTOP");
  const std::vector<uint32_t> current = x_->values(x_->root, x_->atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
  constexpr uint32_t allDesktops = 0xFFFFFFFF;
  std::vector<WindowOnScreen> out;
  // Walked backwards, so the result starts with the topmost window.
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {  // the list runs bottom to top
    const xcb_window_t window = *it;
    auto attributes = reply(xcb_get_window_attributes_reply(x_->c, xcb_get_window_attributes(x_->c, window), nullptr));
    // Viewable means that the window and all its ancestors are mapped.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    const std::vector<uint32_t> types = x_->values(window, windowType, XCB_ATOM_ATOM);
    if (std::find(types.begin(), types.end(), desktopType) != types.end()) continue;
    auto geometry = reply(xcb_get_geometry_reply(x_->c, xcb_get_geometry(x_->c, window), nullptr));
    // Geometry gives a position relative to the parent, often the window manager's frame.
    // Translating the window's own (0, 0) to the root gives screen coordinates.
    auto position = reply(xcb_translate_coordinates_reply(
        x_->c, xcb_translate_coordinates(x_->c, window, x_->root, 0, 0), nullptr));
    if (!geometry || !position) continue;
    const std::vector<uint32_t> states = x_->values(window, wmState, XCB_ATOM_ATOM);
    const std::vector<uint32_t> desktop = x_->values(window, wmDesktop, XCB_ATOM_CARDINAL);
    // Types are listed in order of preference and only the first decides: utility followed by
    // normal is not normal. A window without a type counts as normal.
    const bool normalKind = types.empty() || types.front() == normalType;
    const bool plainState = std::none_of(states.begin(), states.end(), [&](uint32_t state) {
      return std::find(notNormalStates.begin(), notNormalStates.end(), state) != notNormalStates.end();
    });
    // A desktop that either side leaves unknown counts as the current one. A window on desktop 2
    // while 0 is current fails the test.
    const bool onCurrent = desktop.empty() || current.empty() || desktop.front() == allDesktops ||
                           desktop.front() == current.front();
    // Windows that fail the three tests stay in the list with the flag false; the caller decides
    // what to do with them.
    out.push_back({window, x_->pid(window), QRect(position->dst_x, position->dst_y, geometry->width, geometry->height),
                   normalKind && plainState && onCurrent});
  }
  return out;
}

quillon::Expected<QImage, QString> X11Workspace::grabWindow(const WindowOnScreen& window) {
  if (!x_->usable()) return quillon::unexpected(QStringLiteral("no X11 display"));
  const auto id = static_cast<xcb_window_t>(window.id);
  auto geometry = reply(xcb_get_geometry_reply(x_->c, xcb_get_geometry(x_->c, id), nullptr));
  if (!geometry || geometry->width == 0 || geometry->height == 0)
    return quillon::unexpected(QStringLiteral("the window could not be grabbed"));
  xcb_generic_error_t* error = nullptr;
  // The server refuses GetImage for a window that is unmapped or reaches beyond the screen, so the
  // reply can be null although the geometry was read. The error is heap-allocated and ours to
  // free.
  auto image = reply(xcb_get_image_reply(
      x_->c, xcb_get_image(x_->c, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, geometry->width, geometry->height, ~0u),
      &error));
  std::free(error);
  if (!image) return quillon::unexpected(QStringLiteral("the window could not be grabbed"));
  // Depths 24 and 32 come as 32 bits a pixel (xRGB, in the server's byte order, which is the client's here).
  int bitsPerPixel = 0;
  // Depth counts only the significant bits; the storage size comes from the server's format list,
  // as depth 24 may be packed in 24 bits or padded to 32.
  for (auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(x_->c)); f.rem; xcb_format_next(&f))
    if (f.data->depth == image->depth) bitsPerPixel = f.data->bits_per_pixel;
  if ((image->depth != 24 && image->depth != 32) || bitsPerPixel != 32)
    return quillon::unexpected(QStringLiteral("unsupported window depth %1").arg(image->depth));
  const int length = xcb_get_image_data_length(image.get());
  const qsizetype stride = qsizetype(geometry->width) * 4;
  // A window of 800 by 600 has a stride of 3200 and needs 1920000 bytes. The product is computed
  // in qsizetype because large windows would overflow an int.
  if (length < stride * geometry->height) return quillon::unexpected(QStringLiteral("the window could not be grabbed"));
  // The view borrows the reply's buffer without copying. Format_RGB32 ignores the fourth byte, so
  // the alpha of a depth 32 window is dropped.
  const QImage view(xcb_get_image_data(image.get()), geometry->width, geometry->height, stride, QImage::Format_RGB32);
  return view.copy();  // the reply's memory goes with it
}

}  // namespace sorvane::platform
