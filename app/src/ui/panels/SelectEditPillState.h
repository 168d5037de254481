#pragma once
// The select-edit pill's message. An error message dismisses itself after 3 s. Main thread only.

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace sorvane {

struct SelectEditMessage {
  QString text;
  bool isError = false;
  bool operator==(const SelectEditMessage&) const = default;
};

class SelectEditPillState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kErrorDismissMs = 3000;

  explicit SelectEditPillState(QObject* parent = nullptr);

  const std::optional<SelectEditMessage>& message() const { return message_; }
  // Writes the message directly; the caller cancels the auto-dismiss first (cancelAutoDismiss).
  void setMessage(std::optional<SelectEditMessage> message);
  void cancelAutoDismiss() { autoDismiss_.stop(); }

  void show(const SelectEditMessage& message);
  void dismissUnlessError();
  void dismiss();

 signals:
  void messageChanged();

 private:
  std::optional<SelectEditMessage> message_;
  QTimer autoDismiss_;
};

}  // namespace sorvane
