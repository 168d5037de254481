// The suite's settings file: plain and scrambled forms, the key cycle of the scrambler, invalid values and files.

#include "Common/HalvoDATFile.h"
#include "Common/TKCrypt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>

namespace halvo {
namespace {

// The tests' own key, never the built-in one.
constexpr const char* kTestKey = "0102030405060708090a";

// The entries are inserted as they are, so the caller must pass well-formed XML with characters
// such as "&" already escaped.
QByteArray xmlPlist(const QByteArray& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
         "</dict>\n</plist>\n";
}

QByteArray validEntries() {
  return "<key>AppID</key><string>com.tarnwick.app</string>\n"
         "<key>UpdateServerUrl</key><string>https://127.0.0.1:9/update</string>\n";
}

QByteArray binaryPlist() {
  plist_t dict = plist_new_dict();
  // The dictionary takes over the new string nodes, so freeing the dictionary below frees them
  // too.
  plist_dict_set_item(dict, "AppID", plist_new_string("bin.app"));
  plist_dict_set_item(dict, "UpdateServerUrl", plist_new_string("http://127.0.0.1/bin"));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &bytes, &length);
  // This constructor copies the bytes, which is why the buffer can be freed before the function
  // returns.
  QByteArray out(bytes, length);
  std::free(bytes);
  plist_free(dict);
  return out;
}

class SettingsFile : public ::testing::Test {
 protected:
  // The tests change this variable between calls and expect the next call to follow, so the key
  // must not be read once and kept. TearDown removes it again because the environment is shared by
  // the whole process.
  void SetUp() override { qputenv(TKCrypt::kKeyVariable, kTestKey); }
  void TearDown() override { qunsetenv(TKCrypt::kKeyVariable); }

  // This name and the one below must match those that loadFromFolder looks for, since the tests
  // hand it nothing but the folder.
  QString plain() const { return dir_.filePath("HalvoDAT.plist"); }
  QString scrambled() const { return dir_.filePath("Halvo.DAT"); }
  // Replaces any earlier content. The file is closed when the function returns, so the bytes are
  // on disk before the test goes on. A failed ASSERT_TRUE leaves only this helper, not the test
  // that called it.
  void writePlain(const QByteArray& bytes) {
    QFile file(plain());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  HalvoExpected<void> load(HalvoDATFile& settings) { return settings.loadFromFolder(dir_.path()); }

  QTemporaryDir dir_;
};

TEST_F(SettingsFile, ScramblerCyclesThroughTheTenKeyBytes) {
  // Scrambling zeros lays the key bare: kTestKey is hex for the bytes 1 to 10, so out[0] is 1,
  // out[9] is 10 and out[10] is 1 again. A length of 25 ends in the middle of a cycle, with
  // out[24] being 5.
  uint8_t zeros[25] = {};
  uint8_t out[25];
  ASSERT_TRUE(TKCrypt::crypt(zeros, out, 25));
  for (int i = 0; i < 25; ++i) EXPECT_EQ(out[i], (i % 10) + 1) << "byte " << i;
  // The same call also unscrambles, so a second pass has to give the zeros back.
  uint8_t back[25];
  ASSERT_TRUE(TKCrypt::crypt(out, back, 25));
  EXPECT_EQ(std::memcmp(back, zeros, 25), 0);
}

TEST_F(SettingsFile, AKeyThatIsNotTwentyHexDigitsIsAnError) {
  // Among these are a key of 4 digits, one with the right length whose last character is no hex
  // digit, and one of 22 digits.
  for (const char* bad : {"0102", "0102030405060708090g", "0102030405060708090a0b", ""}) {
    qputenv(TKCrypt::kKeyVariable, bad);
    EXPECT_FALSE(TKCrypt::key()) << bad;
    uint8_t in[1] = {0}, out[1] = {0};
    EXPECT_FALSE(TKCrypt::crypt(in, out, 1)) << bad;
    EXPECT_FALSE(TKCrypt::cryptAndSaveFileWithData(scrambled(), "x")) << bad;
    // The key has to be checked before the file is opened, otherwise a failed save would leave an
    // empty settings file behind.
    EXPECT_FALSE(QFile::exists(scrambled()));
  }
  qunsetenv(TKCrypt::kKeyVariable);
  EXPECT_TRUE(TKCrypt::key());  // the built-in key
}

TEST_F(SettingsFile, PlainFileXmlAndBinary) {
  // Both forms are written under the same file name, so the loader has to tell them apart by their
  // content. The checks are loose because the two files hold different values.
  for (const QByteArray& bytes : {xmlPlist(validEntries()), binaryPlist()}) {
    writePlain(bytes);
    HalvoDATFile settings;
    ASSERT_TRUE(load(settings));
    EXPECT_FALSE(settings.appId().isEmpty());
    EXPECT_TRUE(settings.updateServerUrl().startsWith(u"http"));
  }
}

TEST_F(SettingsFile, ScrambledFileWrittenByTheScramblerReadsLikeThePlainOne) {
  const QByteArray bytes = xmlPlist(validEntries());
  ASSERT_TRUE(TKCrypt::cryptAndSaveFileWithData(scrambled(), bytes));
  QFile raw(scrambled());
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray onDisk = raw.readAll();
  // Scrambling works byte for byte and adds no header, so the size stays the same. The next check
  // shows that the content did change.
  EXPECT_EQ(onDisk.size(), bytes.size());
  EXPECT_FALSE(onDisk.contains("UpdateServerUrl"));

  // The folder holds no plain file in this test, so the values can only come from the scrambled
  // one.
  HalvoDATFile settings;
  ASSERT_TRUE(load(settings));
  EXPECT_EQ(settings.appId(), u"com.tarnwick.app");
  EXPECT_EQ(settings.updateServerUrl(), u"https://127.0.0.1:9/update");

  // Written under another key, the same file no longer parses.
  qputenv(TKCrypt::kKeyVariable, "ffffffffffffffffffff");
  // Nothing in the file tells which key was used. The wrong key simply yields bytes that are no
  // property list, and the load fails while parsing.
  HalvoDATFile other;
  EXPECT_FALSE(load(other));
  EXPECT_TRUE(other.updateServerUrl().isNull());
}

TEST_F(SettingsFile, StringRoundTripAndInvalidUtf8) {
  ASSERT_TRUE(TKCrypt::cryptAndSaveFileWithString(scrambled(), QStringLiteral("héllo")));
  const auto text = TKCrypt::loadCryptedFileToString(scrambled());
  // The result has two layers: the outer one says whether the file could be read and unscrambled,
  // the inner one whether the bytes were valid text. Hence the double dereference below.
  ASSERT_TRUE(text);
  ASSERT_TRUE(text->has_value());
  EXPECT_EQ(**text, u"héllo");

  ASSERT_TRUE(TKCrypt::cryptAndSaveFileWithData(scrambled(), QByteArray("\xff\xfe", 2)));
  const auto invalid = TKCrypt::loadCryptedFileToString(scrambled());
  // Neither 0xff nor 0xfe can occur in UTF-8. That counts as a successful load without text, not
  // as an error.
  ASSERT_TRUE(invalid);
  EXPECT_FALSE(invalid->has_value());
}

TEST_F(SettingsFile, PlainFileWinsOverTheScrambledOne) {
  // Each file names its own source as the address, so the value that comes back tells which one
  // was read.
  writePlain(xmlPlist("<key>UpdateServerUrl</key><string>plain</string>\n"));
  ASSERT_TRUE(TKCrypt::cryptAndSaveFileWithData(
      scrambled(), xmlPlist("<key>UpdateServerUrl</key><string>scrambled</string>\n")));
  HalvoDATFile settings;
  ASSERT_TRUE(load(settings));
  EXPECT_EQ(settings.updateServerUrl(), u"plain");
  EXPECT_TRUE(settings.appId().isNull());  // absent: logged, load still succeeds
}

struct ValueCase {
  const char* name;
  QByteArray entries;
  bool appIdSet;
  bool urlSet;
};
// googletest finds this function by its name and uses it to print a parameter, so the case name
// appears in its messages in place of the struct's content.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class SettingsValues : public SettingsFile, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SettingsValues, InvalidValuesStayNullWithoutFailingTheLoad) {
  writePlain(xmlPlist(GetParam().entries));
  HalvoDATFile settings;
  ASSERT_TRUE(load(settings));
  // Each value is judged on its own: a dictionary as AppID leaves that one null, while the address
  // "u" next to it is still taken over.
  EXPECT_EQ(!settings.appId().isNull(), GetParam().appIdSet);
  EXPECT_EQ(!settings.updateServerUrl().isNull(), GetParam().urlSet);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SettingsValues,
    ::testing::Values(
        ValueCase{"empty_url", "<key>AppID</key><string>a</string><key>UpdateServerUrl</key><string></string>",
                  true, false},
        ValueCase{"url_not_a_text", "<key>AppID</key><string>a</string><key>UpdateServerUrl</key><integer>5</integer>",
                  true, false},
        ValueCase{"app_id_a_dictionary", "<key>AppID</key><dict/><key>UpdateServerUrl</key><string>u</string>",
                  false, true},
        ValueCase{"both_missing", "<key>Other</key><string>x</string>", false, false}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, RootThatIsNotADictionaryHasNoValues) {
  // The file is a valid property list, so the load succeeds, but an array has no keys to look up.
  // ProductInfoFile treats such a root differently and reports an error.
  writePlain("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
  HalvoDATFile settings;
  ASSERT_TRUE(load(settings));
  EXPECT_TRUE(settings.appId().isNull());
  EXPECT_TRUE(settings.updateServerUrl().isNull());
}

TEST_F(SettingsFile, BrokenOrMissingFilesAreErrors) {
  HalvoDATFile missing;
  auto result = load(missing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), HalvoError::initError(7, QStringLiteral("File not found.")));

  writePlain("this is not a property list");
  HalvoDATFile garbage;
  EXPECT_FALSE(load(garbage));
  EXPECT_TRUE(garbage.updateServerUrl().isNull());

  // The plain file has to go first, because it would win over the scrambled one written next.
  QFile::remove(plain());
  ASSERT_TRUE(TKCrypt::cryptAndSaveFileWithData(scrambled(), QByteArray()));  // empty file
  HalvoDATFile empty;
  EXPECT_FALSE(load(empty));

  HalvoDATFile nothing;
  // std::nullopt stands for a file that gave no data at all, which has its own message.
  result = nothing.loadProc(std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), u"Error empty data");

  // A plain "file" that cannot be read still wins over the scrambled one, and fails as empty data.
  ASSERT_TRUE(QDir().mkdir(plain()));
  // The scrambled file is valid on purpose: if the loader fell back to it, the load would succeed
  // and the test would fail.
  ASSERT_TRUE(TKCrypt::cryptAndSaveFileWithData(scrambled(), xmlPlist(validEntries())));
  HalvoDATFile unreadable;
  result = load(unreadable);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), u"Error empty data");
  EXPECT_TRUE(unreadable.updateServerUrl().isNull());
}

}  // namespace
}  // namespace halvo
