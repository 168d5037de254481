// Suite errors and exceptions, text rules, JSON text, folder rules and the file operations of the common library.

#include "Common/FileDescriptor.h"
#include "Common/HalvoCommon.h"
#include "Common/HalvoException.h"
#include "Common/HalvoText.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <limits>

namespace halvo {
namespace {

// --- errors and exceptions ------------------------------------------------------------------------------------

TEST(StrictUtf8, RefusesEveryByteSequenceThatIsNotUtf8) {
  // One case of the table; a row without text expects the bytes to be refused.
  struct Row {
    const char* name;
    QByteArray bytes;
    std::optional<QString> text;
  };
  // A lenient decoder would read C0 AF as "/", so such bytes must be refused and not repaired. The
  // NUL row passes its length of 3, because a byte array made from the bare literal would end at
  // the zero byte.
  const Row rows[] = {
      {"ascii", "abc", QStringLiteral("abc")},
      {"two, three and four bytes", "\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80", QString::fromUtf8("é" "あ" "😀")},
      {"overlong slash", "\xC0\xAF", std::nullopt},
      {"encoded surrogate", "\xED\xA0\x80", std::nullopt},
      {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
      {"cut short", "ab\xE3\x81", std::nullopt},
      {"lone continuation", "\x80", std::nullopt},
      {"NUL is text", QByteArray("a\0b", 3), QString(QChar(u'a')) + QChar(u'\0') + QChar(u'b')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Comparing optionals checks both outcomes at once: a refusal matches nothing but a row
    // without text.
    EXPECT_EQ(HalvoText::strictUtf8(row.bytes), row.text);
  }
  // Empty input is valid text and must not be mistaken for a refusal.
  EXPECT_TRUE(HalvoText::strictUtf8(QByteArray()).has_value());
}

// A pipe hands data over in pieces: the loops must go on after short reads and stop exactly at the limit or the end.
TEST(FileDescriptors, ReadUpToStopsAtTheLimitOrTheEndAcrossShortReads) {
  // With the default action, the first write to a closed pipe would end the whole test program.
  std::signal(SIGPIPE, SIG_IGN);  // the writer learns of the closed reader through EPIPE
  // The limits cover nothing at all, a single byte, a part of the data, exactly the 200000 bytes
  // sent, and more than is sent. A default Linux pipe holds 65536 bytes, so 70000 cannot be read
  // from one filling.
  for (const qsizetype limit : {qsizetype(0), qsizetype(1), qsizetype(70000), qsizetype(200000), qsizetype(300000)}) {
    SCOPED_TRACE(limit);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    FileDescriptor reader(ends[0]);
    FileDescriptor writer(ends[1]);
    QByteArray sent(200000, Qt::Uninitialized);
    // The values run 0, 7, 14 and so on modulo 256 and repeat after 256 bytes, so a shift by fewer
    // bytes than that shows in the comparison.
    for (qsizetype i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
    // The start value is neither 0 nor EPIPE, so a result that was never stored fails the checks.
    // It is read after the join, when the feeder can no longer write it.
    int written = -1;
    // Writing needs its own thread: the data does not fit into a default pipe, so a single thread
    // would block in the write before it came to read.
    std::thread feeder([&] {
      written = writeAll(writer.get(), sent.constData(), static_cast<std::size_t>(sent.size()));
      // Closing the write end is what signals the end of the data; without it the read with limit
      // 300000 would never return.
      writer.reset();
    });
    QByteArray got;
    EXPECT_EQ(readUpTo(reader.get(), limit, got), 0);
    reader.reset();  // a writer still blocked on a full pipe then fails (EPIPE) instead of waiting for ever
    feeder.join();
    EXPECT_EQ(got, sent.left(limit));
    // A reader that takes everything leaves the writer no reason to fail. Below that, the outcome
    // depends on pipe capacity and timing: the rest may still fit into the pipe, or the write
    // meets the closed reader.
    if (limit >= sent.size()) EXPECT_EQ(written, 0);
    else EXPECT_TRUE(written == 0 || written == EPIPE) << written;
  }
}

TEST(FileDescriptors, ErrorsAreTheSystemsAndOwnershipMoves) {
  // The buffer starts filled to show that a failed read empties it, so old bytes cannot pass for
  // data just read.
  QByteArray bytes("kept");
  EXPECT_EQ(readUpTo(-1, 10, bytes), EBADF);
  EXPECT_TRUE(bytes.isEmpty());
  EXPECT_EQ(writeAll(-1, "x", 1), EBADF);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  FileDescriptor a(ends[0]);
  // The move leaves a empty and makes b the one owner, so the descriptor is not closed a second
  // time when a goes out of scope.
  FileDescriptor b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), ends[0]);
  EXPECT_EQ(b.close(), 0);
  EXPECT_FALSE(b);
  // Asks the system and not the wrapper whether the number is closed. This works because nothing
  // has opened a descriptor, and so reused the number, since the close.
  EXPECT_EQ(::fcntl(ends[0], F_GETFD), -1) << "closed";
  // Closing an empty holder reports success, not EBADF, so an explicit close can be repeated.
  EXPECT_EQ(b.close(), 0) << "nothing held";
  ::close(ends[1]);
}

TEST(HalvoErrors, FactoriesSetDomainCodeAndMessage) {
  const HalvoError notFound = HalvoError::initError(7, QStringLiteral("File not found."));
  EXPECT_EQ(notFound.domain(), u"HalvoErrorDomain");
  EXPECT_EQ(notFound.code(), 7);
  EXPECT_EQ(notFound.userInfo(), (QVariantMap{{"Message", "File not found."}}));

  const HalvoError http = HalvoError::initHTTPError(404, QStringLiteral("Not Found"));
  EXPECT_EQ(http.domain(), u"HalvoHTTPErrorDomain");
  EXPECT_EQ(http.code(), 404);
  EXPECT_EQ(HalvoError::initResponseError(5, QStringLiteral("x")).domain(), u"HalvoResponseErrorDomain");
  EXPECT_EQ(HalvoError::initErrorProc(QStringLiteral("D"), -3, QStringLiteral("m")).code(), -3);

  // A null message leaves "Message" out; an empty one is kept.
  EXPECT_TRUE(HalvoError::initError(7, QString()).userInfo().isEmpty());
  EXPECT_TRUE(HalvoError::initError(7, QString()).message().isNull());
  // The size of 1 shows that the key is present although its text is empty; a check of the message
  // alone could not tell the two cases apart.
  EXPECT_EQ(HalvoError::initError(7, QStringLiteral("")).userInfo().size(), 1);
}

TEST(HalvoErrors, ExceptionConvertsToAnErrorWithNameAndReason) {
  const HalvoException exception(QStringLiteral("X"), QStringLiteral("Y"));
  // Name and reason travel in the user info of the error, and the static getters read them back
  // from there. An absent key and a null error both yield an invalid QVariant instead of failing.
  const HalvoError error = exception.allocToError();
  EXPECT_EQ(error.domain(), u"NSExceptionDomain");
  EXPECT_EQ(error.code(), 1);
  EXPECT_EQ(HalvoException::getExceptionName(&error).toString(), u"X");
  EXPECT_EQ(HalvoException::getExceptionReason(&error).toString(), u"Y");
  EXPECT_FALSE(HalvoException::getUserInfoValue(&error, QStringLiteral("Message")).isValid());
  EXPECT_FALSE(HalvoException::getUserInfoValue(nullptr, QStringLiteral("Name")).isValid());
}

TEST(HalvoErrors, GuardTurnsOnlyHalvoExceptionsIntoErrors) {
  // The return type is spelled out because a lambda that does nothing but throw would be deduced
  // as returning void.
  const auto caught = HalvoException::guard(HalvoException::LogStyle::Labelled, []() -> HalvoExpected<int> {
    throw HalvoException(QStringLiteral("N"), QStringLiteral("R"));
  });
  ASSERT_FALSE(caught);
  EXPECT_EQ(caught.error().domain(), u"NSExceptionDomain");
  EXPECT_EQ(HalvoException::getExceptionReason(&caught.error()).toString(), u"R");

  // Other exceptions pass through guard unchanged, so callers that run foreign code still have to
  // handle them.
  EXPECT_THROW((void)HalvoException::guard(HalvoException::LogStyle::Bare,
                                           []() -> HalvoExpected<int> { throw std::runtime_error("other"); }),
               std::runtime_error);
}

// --- text rules --------------------------------------------------------------------------------------------------

TEST(FormEncoding, KeepsLettersMarksAndNumbersAndEscapesTheRestAsUtf8) {
  // Dot and hyphen are escaped as well, which common URL encoders leave alone, while letters and
  // digits outside ASCII stay as they are. A lone surrogate has no UTF-8 form, so U+FFFD takes its
  // place, and that is EF BF BD.
  const std::vector<std::pair<QString, const char*>> cases{
      {QStringLiteral("a b&c"), "a%20b%26c"},
      {QStringLiteral("1.0.0"), "1%2E0%2E0"},
      {QStringLiteral("AB-1"), "AB%2D1"},
      {QStringLiteral("ä日本٣"), "ä日本٣"},                         // letters and an Arabic-Indic digit
      {QStringLiteral("e\u0301"), "e\u0301"},                        // a combining mark
      {QStringLiteral("½"), "½"},                                    // a number (No)
      {QStringLiteral("€ /"), "%E2%82%AC%20%2F"},                   // a symbol, three bytes
      {QStringLiteral("😀"), "%F0%9F%98%80"},                       // outside the BMP
      {QString(QChar(0xD800)), "%EF%BF%BD"},                        // a lone surrogate
      {QStringLiteral("a\r\n=+"), "a%0D%0A%3D%2B"},
      {QString(), ""}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(HalvoText::percentEncodeKeepingAlphanumerics(in).toStdString(), out) << in.toStdString();
  }
}

TEST(FormEncoding, JoinsPairsInOrderWithKeysUnchanged) {
  EXPECT_EQ(HalvoCommon::formatRequestParamsToData({{"Suite", "a b&c"}}), QByteArray("Suite=a%20b%26c"));
  // Suite stands before ScanMode, so a sorted container in between would change the order and fail
  // this check. The hyphen in the value is escaped, while the separators added between the pairs
  // are not.
  EXPECT_EQ(HalvoCommon::formatRequestParamsToData({{"ProductCode", "AB-1"}, {"Suite", "S"}, {"ScanMode", "1"}}),
            QByteArray("ProductCode=AB%2D1&Suite=S&ScanMode=1"));
  EXPECT_TRUE(HalvoCommon::formatRequestParamsToData({}).isEmpty());
}

TEST(LeadingInteger, ReadsSignAndDigitsAndSaturates) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // White space is skipped, then one sign and the digits up to the first other character are read;
  // without digits the value is 0. In "- 1" the space parts the sign from the digit, so that gives
  // 0 too. The values just inside and just past each limit pin down where saturation begins.
  const std::vector<std::pair<const char*, int64_t>> cases{
      {"42", 42},         {"  42abc", 42},   {"-7", -7},  {"+8", 8},        {"\t\n 3", 3},
      {"x1", 0},          {"", 0},           {"-", 0},    {"- 1", 0},       {"1.9", 1},
      {"007", 7},         {"9223372036854775807", kMax},  {"9223372036854775808", kMax},
      {"99999999999999999999", kMax},        {"-9223372036854775808", kMin}, {"-9223372036854775809", kMin},
      {"-99999999999999999999", kMin},       {"１２", 0}};  // full-width digits are not ASCII digits
  for (const auto& [in, out] : cases) EXPECT_EQ(HalvoText::leadingInteger(QString::fromUtf8(in)), out) << in;
}

TEST(EmptyString, NilNullAndEmptyTextOnly) {
  EXPECT_TRUE(HalvoCommon::isNilOrEmptyString(QVariant()));
  // A QVariant that holds nullptr is valid, so a check for invalid variants alone would miss it.
  EXPECT_TRUE(HalvoCommon::isNilOrEmptyString(QVariant::fromValue(nullptr)));
  EXPECT_TRUE(HalvoCommon::isNilOrEmptyString(QString()));
  EXPECT_TRUE(HalvoCommon::isNilOrEmptyString(QStringLiteral("")));
  EXPECT_FALSE(HalvoCommon::isNilOrEmptyString(QStringLiteral(" ")));
  // The number 0 is a value and not an empty text, although it converts to false.
  EXPECT_FALSE(HalvoCommon::isNilOrEmptyString(0));
}

// --- JSON text -------------------------------------------------------------------------------------------------

TEST(ComposeJson, IndentedObjectOrEmptyTextForValuesJsonCannotHold) {
  const QVariantMap contents{{"result", "0"}, {"checked", true}, {"n", 3}, {"list", QVariantList{1, "a"}},
                             {"nested", QVariantMap{{"k", QVariant::fromValue(nullptr)}}}};
  const auto text = HalvoCommon::composeJson(contents);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->contains(u"\n    \"checked\": true"));
  // Comparing the parsed text leaves key order and spacing out of the check, and shows that the
  // nested null survives the round trip.
  EXPECT_EQ(QJsonDocument::fromJson(text->toUtf8()).object().toVariantMap(), contents);

  // A date, a byte array inside a list and NaN have no JSON form. The call still succeeds, so a
  // caller has to look at the text and not just at the result.
  for (const QVariant& bad : {QVariant(QDateTime::currentDateTime()), QVariant(QVariantList{QByteArray("x")}),
                              QVariant(std::numeric_limits<double>::quiet_NaN())}) {
    const auto empty = HalvoCommon::composeJson({{"v", bad}});
    ASSERT_TRUE(empty) << bad.typeName();
    EXPECT_TRUE(empty->isEmpty()) << bad.typeName();
  }
  EXPECT_EQ(HalvoCommon::composeJson({})->trimmed(), u"{\n}");
}

// --- folders and time ----------------------------------------------------------------------------------------

TEST(Folders, ExecutableDirectoryByTheBundleRule) {
  // The folder around the bundle is the answer for Name.app/Contents/bin/program. Where the .app
  // suffix, Contents or bin is missing from that pattern, the program's own folder is returned.
  const std::vector<std::pair<const char*, const char*>> cases{
      {"/A/B/Update.app/Contents/bin/Update", "/A/B"},
      {"/A/B/tool", "/A/B"},
      {"/A/B/Update.app/Contents/MacOS/Update", "/A/B/Update.app/Contents/MacOS"},  // not our layout
      {"/A/B/Update/Contents/bin/Update", "/A/B/Update/Contents/bin"},
      {"/A/B/x.app/bin/x", "/A/B/x.app/bin"}};
  for (const auto& [exe, folder] : cases) {
    EXPECT_EQ(HalvoCommon::getExecutableDirectoryPath(QString::fromUtf8(exe)).toStdString(), folder) << exe;
  }
}

TEST(Time, JapanIsNineHoursAhead) {
  const QDateTime gmt = HalvoCommon::getCurrentTimeGMT();
  const QDateTime jpn = HalvoCommon::getCurrentTimeInJPN();
  // secsTo compares instants and not clock readings, so the Japanese value is a moment shifted by
  // 32400 seconds, not the same instant shown in another zone. Code that mixes the two would be
  // nine hours off. One second of slack allows for the time between the calls.
  const qint64 difference = gmt.secsTo(jpn);
  EXPECT_GE(difference, 32399);
  EXPECT_LE(difference, 32401);
}

// --- files -----------------------------------------------------------------------------------------------------

TEST(Files, SaveLoadAndDeleteRoundTrip) {
  QTemporaryDir dir;
  const QString path = dir.filePath("answer");
  ASSERT_TRUE(HalvoCommon::saveFile(path, QStringLiteral("1,http://127.0.0.1/x ä")));
  EXPECT_EQ(*HalvoCommon::loadFile(path, false), u"1,http://127.0.0.1/x ä");
  // A replaced file keeps its mode: these are ordinary files, not hand-over files.
  ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0640), 0);
  ASSERT_TRUE(HalvoCommon::saveFile(path, QStringLiteral("second")));  // replaces
  struct stat st {};
  ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
  // The mask removes the file-type bits, leaving the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Hidden files are counted too, since a temporary file may well have a name that starts with a
  // dot.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary file left

  // Loading with false must leave the file in place, because the load with true after it reads the
  // same text again before removing it.
  auto text = HalvoCommon::loadFile(path, false);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, u"second");
  text = HalvoCommon::loadFile(path, true);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, u"second");
  EXPECT_FALSE(QFile::exists(path));

  // Missing: no error and an empty text; deleting is no error either.
  text = HalvoCommon::loadFile(path, true);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->isEmpty());
  // The load above has found no file, so this deletes something that does not exist and must still
  // succeed.
  EXPECT_TRUE(HalvoCommon::deleteFile(path));
  ASSERT_TRUE(HalvoCommon::saveFile(path, QStringLiteral("x")));
  EXPECT_TRUE(HalvoCommon::deleteFile(path));
  EXPECT_FALSE(QFile::exists(path));
}

TEST(Files, FailuresAreErrors) {
  QTemporaryDir dir;
  // A folder that does not exist.
  EXPECT_FALSE(HalvoCommon::saveFile(dir.filePath("missing/answer"), QStringLiteral("x")));
  // Not UTF-8.
  QFile bad(dir.filePath("latin1"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // The byte E9 is a letter in Latin-1, but in UTF-8 it opens a three-byte sequence that is cut
  // off here.
  bad.write("caf\xe9");
  bad.close();
  ASSERT_TRUE(bad.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  const auto text = HalvoCommon::loadFile(bad.fileName(), false);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().code(), 7);

  // Not UTF-8 and asked to delete: the file is deleted all the same.
  const auto deleted = HalvoCommon::loadFile(bad.fileName(), true);
  ASSERT_FALSE(deleted);
  EXPECT_FALSE(QFile::exists(bad.fileName()));
}

TEST(Folders, CreateDirectoryMakesParentsAndReportsAFileInTheWay) {
  QTemporaryDir dir;
  EXPECT_TRUE(HalvoCommon::createDirectory(dir.filePath("a/b/c")));
  EXPECT_TRUE(QFileInfo(dir.filePath("a/b/c")).isDir());
  EXPECT_TRUE(HalvoCommon::createDirectory(dir.filePath("a/b/c")));  // exists: nothing to do
  // The last component counts as a file name, so the folders above it are what gets created.
  EXPECT_TRUE(HalvoCommon::createParentDirectory(dir.filePath("p/q/file.txt")));
  EXPECT_TRUE(QFileInfo(dir.filePath("p/q")).isDir());

  // A plain file stands where a parent folder is needed, so the folder below it cannot be made.
  QFile blocker(dir.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const auto result = HalvoCommon::createDirectory(dir.filePath("file/sub"));
  ASSERT_FALSE(result);
  // The error comes in the system's domain and not in HalvoErrorDomain, so its code must not be
  // read as one of the library's own.
  EXPECT_EQ(result.error().domain(), u"POSIXErrorDomain");
}

}  // namespace
}  // namespace halvo
