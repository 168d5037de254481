#pragma once
// The frame every free-text editor sheet of the settings window shares: a heading, an optional explanatory line,
// the editing content, and a button row with a view at its left end, "Cancel" (Escape) and "Save" (the default
// button, Return). "Save" runs onSave, then closes; "Cancel" only closes. A sheet never writes settings itself: its
// owner stores what onSave hands over. Window-modal, 480 wide; open it with open(). Main thread only.
//
//   auto* sheet = new CustomPromptEditorSheet(current, [&](const QString& text) { store(text); }, parentWindow);
//   sheet->setAttribute(Qt::WA_DeleteOnClose);
//   sheet->open();

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace sorvane {

class EditorSheet : public QDialog {
  Q_OBJECT
 public:
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  // `content` and `footerLeading` become the sheet's children.
  EditorSheet(const QString& title, const std::optional<QString>& subtitle, QWidget* content, QWidget* footerLeading,
              std::function<void()> onSave, QWidget* parent);
  void setSaveDisabled(bool disabled);

 private:
  std::function<void()> onSave_;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace sorvane
