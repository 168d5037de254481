/*
 * Fills the prompt's page and turns its buttons into an answer for the calling program. initWindow
 * builds the page address from two files and loads it; the two slots share answer(), which writes
 * the number and ends the program. The buttons do not depend on initWindow having succeeded.
 */
#include "HalvoView/LocalUpdateWindowDelegate.h"

#include "Halvo/HalvoViewOutputFile.h"
#include "Halvo/ProductInfoFile.h"
#include "Halvo/TKUpdateLib.h"

#include "Common/HalvoDATFile.h"

#include "HalvoLog/HalvoLog.h"

#include <QCoreApplication>
#include <QUrl>
#include <QWebEngineView>

namespace halvo {

LocalUpdateWindowDelegate::LocalUpdateWindowDelegate(QObject* parent) : QObject(parent) {}

void LocalUpdateWindowDelegate::initWindow(const QStringList& /*elements*/) {
  HalvoDATFile settings;
  if (!settings.loadFromBundle()) {
    HLogSystem("Failed load 'Halvo.DAT'.");
    // Each early return leaves the page unloaded, but the prompt can still be answered.
    return;
  }
  ProductInfoFile product;
  if (!product.loadFileFromBundle()) {
    HLogSystem("Failed load 'ProductInfo.plist'.");
    return;
  }
  const QString address = TKUpdateLib::getUpdateInfoUrl(settings.updateServerUrl(), product.productCode(),
                                                        product.displayVersion(), product.suite());
  if (address.isEmpty()) {
    HLogSystem("Failed update info url.");
    return;
  }
  // The view is an optional outlet, null in a window without a page.
  if (webView) webView->setUrl(QUrl(address));
}

void LocalUpdateWindowDelegate::update() { answer(kUpdateAnswer); }

void LocalUpdateWindowDelegate::onCancelUpdate() { answer(kCancelAnswer); }

// The answer is written before the program quits, because the caller waits for the program to end
// and then reads it.
void LocalUpdateWindowDelegate::answer(int value) {
  // A failed write is logged by the output file; the program still ends, and the caller reads no answer.
  (void)HalvoViewOutputFile::saveOutputFile(QString::number(value));
  if (window) window->close();
  QCoreApplication::quit();
}

}  // namespace halvo
