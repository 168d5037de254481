// The information dictionary read from the install tree's Info.plist, and what a broken one gives.

#include "platform/linux/PlistBundleInfo.h"
#include "src/core/AppSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane::platform {
namespace {

TEST(PlistBundleInfoTest, ReadsTheInstalledDictionary) {
  QString error;
  const PlistBundleInfo bundle(SORVANE_TEST_INFO_PLIST, &error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(bundle.infoValue("CFBundleName"), QVariant(QString("Sorvane")));
  EXPECT_EQ(bundle.bundleIdentifier(), QString("com.sorvane-dictation"));
  EXPECT_EQ(bundle.infoValue("CFBundleShortVersionString"), QVariant(QString(SORVANE_TEST_VERSION)));
  // SORVANE_TEST_VERSION has to be a string literal, as it is joined to its neighbours at compile
  // time. The comparison stops at the parenthesis, which leaves the build number open.
  EXPECT_TRUE(AppSettings::versionString(bundle).startsWith("Sorvane Quorel " SORVANE_TEST_VERSION " ("));
}

class PlistFileTest : public testing::Test {
 protected:
  // Each call truncates and reuses the same Info.plist, so a path returned earlier then leads to
  // the new bytes. The file is flushed and closed when f goes out of scope.
  QString write(const QByteArray& bytes) {
    const QString path = dir_.filePath("Info.plist");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QTemporaryDir dir_;
};

TEST_F(PlistFileTest, KeepsScalarTypes) {
  // The raw string starts directly with the XML declaration, because XML allows nothing before it.
  const QString path = write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleName</key><string>Nom ä</string>
<key>CFBundleVersion</key><integer>45</integer>
<key>Ratio</key><real>0.5</real>
<key>Flag</key><true/>
<key>Nested</key><dict><key>a</key><string>b</string></dict>
</dict></plist>)");
  const PlistBundleInfo bundle(path);
  EXPECT_EQ(bundle.infoValue("CFBundleName"), QVariant(QString("Nom ä")));
  // The integer element is kept as a number, not turned into text; the version string further down
  // depends on this.
  EXPECT_EQ(bundle.infoValue("CFBundleVersion"), QVariant(qint64(45)));
  EXPECT_EQ(bundle.infoValue("Ratio"), QVariant(0.5));
  EXPECT_EQ(bundle.infoValue("Flag"), QVariant(true));
  // A nested dictionary is not kept: asking for it gives an invalid value, just like an absent
  // key.
  EXPECT_FALSE(bundle.infoValue("Nested").isValid());
  // A numeric build is not a text: the version string says "?" for it.
  EXPECT_EQ(AppSettings::versionString(bundle), "Nom ä Quorel ? (?)");
}

TEST_F(PlistFileTest, BrokenOrMissingFilesGiveAnEmptyDictionary) {
  // An empty file, XML cut off after a key, text that is not XML, and a well-formed property list
  // whose root is an array instead of a dictionary.
  const QByteArray broken[] = {"", "<plist><dict><key>CFBundleName</key>", "not a plist at all",
                               R"(<?xml version="1.0"?><plist version="1.0"><array><string>x</string></array></plist>)"};
  for (const QByteArray& bytes : broken) {
    QString error;
    const PlistBundleInfo bundle(write(bytes), &error);
    EXPECT_FALSE(bundle.infoValue("CFBundleName").isValid()) << bytes.toStdString();
    EXPECT_FALSE(error.isEmpty()) << bytes.toStdString();
    // Without any values the name falls back to "App", and version and build each to "?".
    EXPECT_EQ(AppSettings::versionString(bundle), "App Quorel ? (?)");
  }
  QString error;
  const PlistBundleInfo missing(dir_.filePath("absent.plist"), &error);
  EXPECT_FALSE(error.isEmpty());
  // An absent identifier is no value rather than an empty text.
  EXPECT_EQ(missing.bundleIdentifier(), std::nullopt);
}

}  // namespace
}  // namespace sorvane::platform
