#pragma once
// The About window's content: icon, product name, version line, the device user ID with a copy button, and the
// rights notice. Its two view-state values start at nothing copied and no pending reset.

#include <QWidget>

namespace sorvane {

class AboutView : public QWidget {
  Q_OBJECT
 public:
  // `userId` is the device user ID, empty when there is none.
  AboutView(const QString& productName, const QString& versionLine, const QString& userId, QWidget* parent = nullptr);

  bool didCopy() const { return didCopy_; }

 private:
  bool didCopy_ = false;
  bool resetPending_ = false;
};

}  // namespace sorvane
