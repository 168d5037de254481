#pragma once
// The object behind the update prompt's buttons. "Update" answers "10", "Cancel" answers "2" (through
// HalvoViewOutputFile), then the window closes and the program ends. For the window with the information page,
// initWindow() loads the page whose address the settings file and "ProductInfo.plist" beside the bundle give.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QWebEngineView;

namespace halvo {

class LocalUpdateWindowDelegate : public QObject {
  Q_OBJECT

 public:
  static constexpr int kUpdateAnswer = 10;
  static constexpr int kCancelAnswer = 2;

  explicit LocalUpdateWindowDelegate(QObject* parent = nullptr);

  // Outlets: the prompt window (not owned) and its page view (may be absent).
  QPointer<QWidget> window;
  QPointer<QWebEngineView> webView;

  // `elements`: the command line's elements; only the window name matters here.
  void initWindow(const QStringList& elements);

 public slots:
  void update();
  void onCancelUpdate();

 private:
  void answer(int value);
};

}  // namespace halvo
