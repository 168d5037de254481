#pragma once
// One open-source component the application uses, as listed in the install tree's "Licenses.json" (a JSON array of
// objects with the string keys "id", "name", "copyright", "licenseType" and "licenseFile", in display order), with
// its licence text in the file named by licenseFile beside it.
//
//   QList<OSSLicenseEntry> entries = OSSLicenseEntry::loadAll(platform::applicationResourcesFolder());
//   std::optional<QString> text = entries.first().licenseText(folder);
//
// Nothing is reported or logged: a missing or broken list is empty, a missing or non-UTF-8 licence file has no text.
// Pure file reads, any thread.

#include <QList>
#include <QString>

#include <optional>

namespace sorvane {

struct OSSLicenseEntry {
  QString id;
  QString name;
  QString copyright;
  QString licenseType;
  QString licenseFile;

  // The entries of <folder>/Licenses.json; empty when the file is missing or unreadable, is not an array, or any
  // element lacks one of the five keys or holds a non-string under one (no partial list). Other keys are ignored.
  static QList<OSSLicenseEntry> loadAll(const QString& resourcesFolder);

  // The text of <folder>/<licenseFile> (read at each call), trimmed of white space at both ends; none when the file
  // is missing, unreadable or not valid UTF-8, or when licenseFile would leave the folder.
  std::optional<QString> licenseText(const QString& resourcesFolder) const;

  bool operator==(const OSSLicenseEntry&) const = default;
};

}  // namespace sorvane
