#pragma once
// File helpers of the helper suite's tests: writing a fixture, reading back what a program wrote, and an XML
// property list around some entries.
//
//   writeFile(dir.filePath("HalvoDAT.plist"), xmlPlist("<key>AppID</key><string>a</string>"));
//   EXPECT_EQ(contents(dir.filePath("out.txt")), "done");

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <gtest/gtest.h>

namespace halvo::test {

// Writes `bytes` to `path`, replacing what was there; a file that cannot be opened or written whole fails the test.
inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file's bytes, or "<missing>" when it cannot be read, so that a failed comparison says which it was.
inline QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// An XML property list whose root element `root` ("dict", "array") holds `entries`.
inline QByteArray xmlPlist(const QByteArray& entries, const QByteArray& root = "dict") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><" + root + ">" + entries + "</" + root +
         "></plist>\n";
}

}  // namespace halvo::test
