#include "HalvoView/LocalWindowForms.h"

#include "HalvoView/LocalUpdateWindowDelegate.h"
#include "HalvoView/LocalWindowController.h"
#include "HalvoWeb/MakerWebPage.h"
#include "HalvoWidgets/DefaultButtonGuard.h"

#include "ui_LocalUpdateWindow.h"
#include "ui_SimpleLocalUpdateWindow.h"

#include <QDialog>
#include <QPushButton>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>
#include <utility>

namespace halvo {
namespace {

// The form's window with its connections: the buttons' actions go to the delegate, the window and page view to
// its outlets, the window to the owner.
template <class Form>
QList<QObject*> instantiate(LocalWindowController& owner) {
  auto window = std::make_unique<QDialog>();
  Form form;
  form.setupUi(window.get());
  auto* delegate = new LocalUpdateWindowDelegate(window.get());
  delegate->window = window.get();
  if constexpr (requires { form.webView; }) {
    delegate->webView = form.webView;
    // Links navigate in place (new windows are refused by the view) to http and https pages only, and loading never
    // takes the focus.
    form.webView->setPage(new MakerWebPage(QWebEngineProfile::defaultProfile(), form.webView));
    form.webView->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
  }
  QObject::connect(form.updateButton, &QPushButton::clicked, delegate, &LocalUpdateWindowDelegate::update);
  QObject::connect(form.cancelButton, &QPushButton::clicked, delegate, &LocalUpdateWindowDelegate::onCancelUpdate);
  // Return answers "Update" even after the page has loaded, but only while the window is in front of the user.
  form.updateButton->setFocus();
  new DefaultButtonGuard(window.get());
  QDialog* shown = window.get();
  owner.setLocalWindow(window.release());
  return {shown, delegate};
}

const std::pair<const char*, LocalWindowForms::Instantiate> kForms[] = {
    {"LocalUpdateWindow", &instantiate<Ui::LocalUpdateWindow>},
    {"SimpleLocalUpdateWindow", &instantiate<Ui::SimpleLocalUpdateWindow>},
};

}  // namespace

LocalWindowForms::Instantiate LocalWindowForms::find(const QString& name) {
  for (const auto& [formName, make] : kForms) {
    if (name == QLatin1StringView(formName)) return make;
  }
  return nullptr;
}

}  // namespace halvo
