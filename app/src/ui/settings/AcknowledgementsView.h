#pragma once
// The Acknowledgements tab ("Open Source Licenses"): the open-source software and models the application ships or
// loads, from the resources folder's Licenses.json, each row collapsed to its name and licence type. Clicking a
// row's header expands it to show the copyright line and the licence text (selectable), and collapses any other;
// clicking it again collapses it. A row opens and closes in an ease-in-out reveal of kToggleDuration (the state and
// the chevron change at once; a toggle during a reveal turns it back from where it is). The list is read each time the pane comes on screen; a missing or broken list
// shows only the introduction, a missing licence text an empty one. Reads files only. Main thread only.

#include "src/ui/settings/OSSLicenseEntry.h"

#include <QList>
#include <QWidget>

#include <chrono>
#include <optional>

class QVBoxLayout;

namespace sorvane {

class AcknowledgementsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kToggleDuration{200};

  // `resourcesFolder` holds Licenses.json and the files it names.
  explicit AcknowledgementsView(QString resourcesFolder, QWidget* parent = nullptr);

  // Reads the list anew and shows it, all rows collapsed except the expanded one if it is still listed.
  void loadEntries();
  // Expands the entry with this id, or collapses it when it is the expanded one.
  void toggle(const QString& id);

  const QList<OSSLicenseEntry>& entries() const { return allEntries_; }
  std::optional<QString> expandedLicenseID() const { return expandedLicenseID_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildSections();
  // Opens the expanded row and closes the others; `animated`: in a reveal, else at once.
  void showExpansion(bool animated);

  QString resourcesFolder_;
  std::optional<QString> expandedLicenseID_;
  QList<OSSLicenseEntry> allEntries_;
  QVBoxLayout* sections_ = nullptr;
};

}  // namespace sorvane
