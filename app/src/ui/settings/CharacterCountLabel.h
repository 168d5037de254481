#pragma once
// "count / max", orange when count is above max (equal is not), else secondary.
// Main thread only.

#include <QLabel>

#include <cstdint>

namespace sorvane {

class CharacterCountLabel : public QLabel {
 public:
  explicit CharacterCountLabel(QWidget* parent = nullptr);
  void setCount(int64_t count, int64_t max);
  bool isOverLimit() const { return overLimit_; }

 private:
  bool overLimit_ = false;
};

}  // namespace sorvane
