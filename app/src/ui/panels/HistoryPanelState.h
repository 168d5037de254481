/*
 * Holds visibility, the collapsed flag and the transcripts, and signals real changes to the views
 * and the controller that share it.
 */
#pragma once
// The history panel's observable state. Main thread only.

#include "src/core/Types.h"

#include <QList>
#include <QObject>

namespace sorvane {

class HistoryPanelState : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  bool isVisible() const { return isVisible_; }
  void setVisible(bool visible);
  bool isCollapsed() const { return isCollapsed_; }
  void setCollapsed(bool collapsed);
  const QList<TranscriptionRecord>& records() const { return records_; }
  void setRecords(QList<TranscriptionRecord> records);

 signals:
  void visibleChanged(bool visible);
  void collapsedChanged(bool collapsed);
  void recordsChanged();

 private:
  bool isVisible_ = false;
  bool isCollapsed_ = false;
  // The first entry is taken as the newest: the collapsed header shows it as its preview.
  QList<TranscriptionRecord> records_;
};

}  // namespace sorvane
