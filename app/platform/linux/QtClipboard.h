#pragma once
// Clipboard over QClipboard's CLIPBOARD selection (and PRIMARY on request). On X11 it also sees other clients'
// reads: a native event filter watches the selection requests for a text form of CLIPBOARD or PRIMARY that reach
// this process, and reports each one from the event loop after Qt has answered it.
//
// Thread-safety: main thread only; needs a QGuiApplication.

#include "platform/Clipboard.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace sorvane::platform {

class QtClipboard final : public QObject, public Clipboard, private QAbstractNativeEventFilter {
 public:
  QtClipboard();
  ~QtClipboard() override;

  void setText(const QString& text) override;
  void setSelectionText(const QString& text) override;
  QString text() const override;
  int addReadListener(std::function<void()> listener) override;
  void removeReadListener(int id) override;

 private:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  std::map<int, std::function<void()>> listeners_;
  int lastId_ = 0;
  std::uint32_t clipboardAtom_ = 0;
  std::vector<std::uint32_t> textTargets_;
};

}  // namespace sorvane::platform
