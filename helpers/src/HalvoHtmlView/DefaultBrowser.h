#pragma once
// Where addresses go that the message window does not open itself: the desktop's default browser (or mail program).
// Only http, https and mailto addresses are passed on; any other address would reach a local handler (a file
// manager, a custom scheme's program), so it is logged and dropped.

#include <QUrl>

namespace halvo {

class DefaultBrowser {
 public:
  virtual ~DefaultBrowser() = default;

  // Passes the address on when its scheme allows it; false when it was dropped or could not be handed on.
  bool openUrl(const QUrl& url);

  static bool isForwardable(const QUrl& url);

  // xdg-open, started detached.
  static DefaultBrowser& standard();

 protected:
  virtual bool open(const QUrl& url) = 0;
};

}  // namespace halvo
