#pragma once
// The zip archives of the download tests, written once per test process by data/downloads/make_archives.py
// (Python's zipfile) into a temporary folder that lives until the process ends.
//
//   QString plain = halvo::test::archive("plain.zip");

#include <QString>

namespace halvo::test {

// The folder that holds every archive; made on first use in the temporary folder of that moment (call it before a
// test points TMPDIR elsewhere).
const QString& archiveFolder();
// The path of one archive in it.
QString archive(const QString& name);

}  // namespace halvo::test
