// The settings window's pure pieces: the saved-time text, the open-source licence list, the wrapping chip layout's
// arithmetic and the tab list.
#include "src/ui/settings/OSSLicenseEntry.h"
#include "src/ui/settings/SavedTimeText.h"
#include "src/ui/settings/SettingsTab.h"
#include "src/ui/settings/WrappingHStack.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvane {
namespace {

// Checks functions that turn plain input into a value, with no settings window or store involved.
// The time and layout tests pass literal numbers and compare exact results, so each row works as a
// small specification of the rounding, limits and spacing. The licence tests need files, so their
// fixture writes them into a temporary folder and then loads them from there. The tab test walks
// the whole list and checks names, lookup and icons together.
TEST(SavedTimeText, ChoosesTheFormatByRangeAndDropsSmallerUnits) {
  // Fractions are cut, not rounded, so 59.9 gives 59 s. Hours appear at 3600, days at 86400, where
  // seconds are dropped, and months at 2592000, where minutes are dropped. A month is 30 days, so
  // a year of 365 days is 12 × 30 + 5, shown as "12mo 5d 0h". Negative numbers and NaN count as
  // zero.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0m 0s"},          {-5, "0m 0s"},         {59.9, "0m 59s"},           {3599, "59m 59s"},
      {3600, "1h 0m 0s"},    {3725, "1h 2m 5s"},    {86399, "23h 59m 59s"},     {86400, "1d 0h 0m"},
      {90061, "1d 1h 1m"},   {2591999, "29d 23h 59m"}, {2592000, "1mo 0d 0h"},  {31536000, "12mo 5d 0h"},
      {std::nan(""), "0m 0s"}, {-std::numeric_limits<double>::infinity(), "0m 0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSavedTime(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(SavedTimeText, SaturatesForInfinityAndFrom2To63Seconds) {
  // The largest 64-bit count of seconds: 9223372036854775807 s = 106751991167300 days, 15 h (and more).
  const std::string saturated = formatSavedTime(std::numeric_limits<double>::infinity()).toStdString();
  // 106751991167300 days divided by 30 are 3558399705576 months with 20 days left.
  EXPECT_EQ(saturated, "3558399705576mo 20d 15h");
  // 2 to the 63rd is the first double that no longer fits a signed 64-bit integer. Converting it
  // is undefined in C++, so the limit has to be applied before the conversion.
  EXPECT_EQ(formatSavedTime(9223372036854775808.0).toStdString(), saturated);
  EXPECT_EQ(formatSavedTime(1e300).toStdString(), saturated);
}

class LicenceList : public ::testing::Test {
 protected:
  // Replaces a file of the same name, because WriteOnly truncates it. The file is closed when the
  // helper returns, so the bytes are on disk before a loader opens it. A subfolder in the name
  // must already exist.
  void write(const QString& name, const QByteArray& bytes) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QTemporaryDir folder;
};

TEST_F(LicenceList, LoadsEveryEntryInOrderAndIgnoresOtherKeys) {
  write("Licenses.json", R"([
    {"id": "qt", "name": "Qt", "copyright": "The Qt Company", "licenseType": "LGPL-3.0",
     "licenseFile": "LICENSE-LGPL.txt", "homepage": "ignored"},
    {"id": "icu", "name": "ICU", "copyright": "Unicode, Inc.", "licenseType": "Unicode",
     "licenseFile": "LICENSE-MIT.txt"}])");
  const QList<OSSLicenseEntry> entries = OSSLicenseEntry::loadAll(folder.path());
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0], (OSSLicenseEntry{"qt", "Qt", "The Qt Company", "LGPL-3.0", "LICENSE-LGPL.txt"}));
  EXPECT_EQ(entries[1].id, "icu");
}

TEST_F(LicenceList, IsEmptyWhenMissingBrokenOrOneElementIsIncomplete) {
  EXPECT_TRUE(OSSLicenseEntry::loadAll(folder.path()).isEmpty()) << "no file";
  // Loading is all or nothing. The third text has one good entry and one without a licence file,
  // and the good one is dropped as well. The others are not JSON, an object instead of an array, a
  // numeric id, and an element that is not an object.
  const char* broken[] = {
      "not json",
      R"({"id": "qt"})",
      R"([{"id": "a", "name": "A", "copyright": "c", "licenseType": "MIT", "licenseFile": "A.txt"},
          {"id": "b", "name": "B", "copyright": "c", "licenseType": "MIT"}])",
      R"([{"id": 1, "name": "A", "copyright": "c", "licenseType": "MIT", "licenseFile": "A.txt"}])",
      R"([["id"]])",
  };
  for (const char* text : broken) {
    write("Licenses.json", text);
    EXPECT_TRUE(OSSLicenseEntry::loadAll(folder.path()).isEmpty()) << text;
  }
}

TEST_F(LicenceList, LicenceTextIsTheNamedFileTrimmedOrNone) {
  // Only the outer white space goes. The blank line between the two paragraphs must stay.
  write("LICENSE-MIT.txt", "\n  MIT License\n\nPermission is hereby granted.\n\n\n");
  // The byte 0xE9 opens a three-byte sequence in UTF-8, so at the end of the text it is invalid.
  write("latin1.txt", "caf\xe9");
  OSSLicenseEntry entry{"x", "X", "c", "MIT", "LICENSE-MIT.txt"};
  EXPECT_EQ(entry.licenseText(folder.path()), QStringLiteral("MIT License\n\nPermission is hereby granted."));
  entry.licenseFile = "LICENSE-MIT";
  EXPECT_EQ(entry.licenseText(folder.path()), std::nullopt) << "the extension is part of the name";
  entry.licenseFile = "latin1.txt";
  EXPECT_EQ(entry.licenseText(folder.path()), std::nullopt) << "not UTF-8";
  entry.licenseFile = "";
  EXPECT_EQ(entry.licenseText(folder.path()), std::nullopt);
  // Opening a file for writing does not create its folder.
  QDir(folder.path()).mkdir(QStringLiteral("texts"));
  write("texts/LICENSE-MIT.txt", "MIT in a subfolder\n");
  entry.licenseFile = "texts/LICENSE-MIT.txt";
  EXPECT_EQ(entry.licenseText(folder.path()), QStringLiteral("MIT in a subfolder"));
  QDir(folder.path()).mkdir(QStringLiteral("inner"));
  // This file really exists one level above "inner", so the empty result comes from the folder
  // check and not from a missing file.
  entry.licenseFile = "../LICENSE-MIT.txt";
  EXPECT_EQ(entry.licenseText(folder.filePath(QStringLiteral("inner"))), std::nullopt) << "outside the folder";
}

TEST(WrappingHStackArrange, WrapsBeforeAnItemThatWouldPassTheEdge) {
  // Two items take 40 + 6 + 40 = 86 of 100. A third would need 132, so it starts a new line at 20
  // + 6 = 26. The width is that of the widest line, with no gap after its last item.
  const auto a = WrappingHStack::arrange({{40, 20}, {40, 20}, {40, 20}}, 100, 6, 6);
  EXPECT_EQ(a.origins, (QList<QPointF>{{0, 0}, {46, 0}, {0, 26}}));
  EXPECT_EQ(a.width, 86);
  EXPECT_EQ(a.height, 46);
}

TEST(WrappingHStackArrange, AnOversizedItemGetsItsOwnLineAndSticksOut) {
  const auto alone = WrappingHStack::arrange({{150, 20}}, 100, 6, 6);
  EXPECT_EQ(alone.origins, (QList<QPointF>{{0, 0}}));
  EXPECT_EQ(alone.width, 150);
  // The two gaps differ here, 6 between items and 4 between lines, so swapping them would show.
  // The lines start at 0, 10 + 4 = 14 and 14 + 24 + 4 = 42, and the last adds 10 to make 52.
  const auto after = WrappingHStack::arrange({{30, 10}, {150, 24}, {30, 10}}, 100, 6, 4);
  EXPECT_EQ(after.origins, (QList<QPointF>{{0, 0}, {0, 14}, {0, 42}}));
  EXPECT_EQ(after.height, 52) << "a line is as tall as its tallest item";
}

TEST(WrappingHStackArrange, EmptyIsZeroAndInfinityNeverWraps) {
  // With no lines there is no gap to subtract either, so the height must not turn negative.
  const auto empty = WrappingHStack::arrange({}, 100, 6, 6);
  EXPECT_TRUE(empty.origins.isEmpty());
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.height, 0);
  const auto open = WrappingHStack::arrange({{400, 10}, {400, 10}}, std::numeric_limits<double>::infinity(), 6, 6);
  EXPECT_EQ(open.origins, (QList<QPointF>{{0, 0}, {406, 0}}));
}

TEST(SettingsTabs, SevenInSidebarOrderWithExactRawValues) {
  QStringList raws;
  for (SettingsTab tab : allSettingsTabs()) raws << rawValue(tab);
  EXPECT_EQ(raws, (QStringList{"General", "Dictation", "Transcription", "Presets", "Replacements", "Usage",
                               "Acknowledgements"}));
  EXPECT_EQ(settingsTabFromRawValue("Usage"), SettingsTab::usage);
  // The lookup is exact about case, and an unknown name gives no tab instead of a default one.
  EXPECT_EQ(settingsTabFromRawValue("usage"), std::nullopt);
  // The visible title is separate from the raw value, so changing the wording leaves the raw value
  // alone.
  EXPECT_EQ(title(SettingsTab::acknowledgements), "Open Source Licenses");
  // A name that finds no image would still give an icon object, so the test asks for actual
  // pixels.
  for (SettingsTab tab : allSettingsTabs()) EXPECT_FALSE(sidebarIcon(tab).pixmap(16, 16).isNull()) << rawValue(tab).toStdString();
}

}  // namespace
}  // namespace sorvane
