#pragma once
// A box of removable word chips with an input field after the last chip: Return in the field adds the typed word
// (spaces and tabs trimmed at both ends; not split at commas or spaces; ignored when empty or already listed, by
// canonical equivalence) and empties the field, which keeps the focus; a chip's delete button removes it by its
// position. Return in the field is consumed, so it never reaches a dialog's default button. Main thread only.

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QScrollArea;

namespace sorvane {

class WrappingHStack;

class TokenView : public QWidget {
  Q_OBJECT
 public:
  explicit TokenView(QStringList tokens, QWidget* parent = nullptr);

  const QStringList& tokens() const { return tokens_; }
  void setTokens(QStringList tokens);
  QLineEdit* inputField() const { return input_; }

  void addToken();
  void removeToken(int position);

 signals:
  void tokensChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildChips();

  QStringList tokens_;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  WrappingHStack* flow_ = nullptr;
  QLineEdit* input_ = nullptr;
  bool focusedOnce_ = false;
};

}  // namespace sorvane
