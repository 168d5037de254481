// The update check client in-process: the query text, "ProductInfo.plist", the prompt's answer files, every answer
// kind of the loopback update server, and the check chain with a stand-in prompt bundle whose script writes the
// answer.

#include "Halvo/HalvoViewOutputFile.h"
#include "Halvo/ProductInfoFile.h"
#include "Halvo/TKUpdateLib.h"

#include "Common/LinuxWorkspace.h"
#include "Common/fake/FakeWorkspace.h"

#include "support/MakerServer.h"
#include "support/TestApplication.h"
#include "support/TestFiles.h"

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <sys/stat.h>

#include <cstdlib>

namespace halvo {
namespace {

using test::MakerServer;
using test::readFile;
using test::writeFile;
using test::xmlPlist;

std::string describe(const HalvoError& error) { return error.description().toStdString(); }

// --- the query --------------------------------------------------------------------------------------------------

TEST(UpdateQuery, FieldsInOrderWithCodeAndVersionEncodedAndSuiteAsItIs) {
  // In the code "-" becomes %2D and in the version "." becomes %2E, while the suite's "&", "=",
  // space and "%" go in untouched. The order of the fields is fixed, and the server tests below
  // compare the body as a whole.
  EXPECT_EQ(TKUpdateLib::createQuery("AB-1", "1.0.0", "A&B=C %", 1),
            u"ProductCode=AB%2D1&Suite=A&B=C %&DisplayVersion=1%2E0%2E0&ScanMode=1");
  // Letters beyond ASCII stay as they are while the space becomes %20. Empty values keep their
  // field names.
  EXPECT_EQ(TKUpdateLib::createQuery("Zoë 2", "", "", 2), u"ProductCode=Zoë%202&Suite=&DisplayVersion=&ScanMode=2");
  EXPECT_EQ(TKUpdateLib::encodeUrl("ü/1"), u"ü%2F1");
}

TEST(UpdateQuery, InfoAddressAppendsTheQueryEvenAfterAnExistingOne) {
  // The scan mode tells the three queries apart: 0 asks for the info page, 1 whether something
  // newer exists and 2 for the download address. The server tests below script their answers by
  // these numbers.
  EXPECT_EQ(TKUpdateLib::getUpdateInfoUrl("http://127.0.0.1:9/u", "AB-1", "1.0.0", "S"),
            u"http://127.0.0.1:9/u?ProductCode=AB%2D1&Suite=S&DisplayVersion=1%2E0%2E0&ScanMode=0");
  EXPECT_EQ(TKUpdateLib::getUpdateInfoUrl("http://127.0.0.1:9/u?lang=ja", "P", "2", "S"),
            u"http://127.0.0.1:9/u?lang=ja?ProductCode=P&Suite=S&DisplayVersion=2&ScanMode=0");
}

// --- ProductInfo.plist ------------------------------------------------------------------------------------------

class ProductInfo : public ::testing::Test {
 protected:
  QString path() const { return dir_.filePath("ProductInfo.plist"); }
  QTemporaryDir dir_;
};

TEST_F(ProductInfo, XmlAndBinaryFilesGiveTheThreeTexts) {
  writeFile(path(), xmlPlist("<key>Suite</key><string>Tarn Suite</string><key>ProductCode</key><string>AB-1</string>"
                             "<key>DisplayVersion</key><string>1.2.0</string>"));
  ProductInfoFile info;
  ASSERT_TRUE(info.loadProc(path()));
  EXPECT_EQ(info.suite(), u"Tarn Suite");
  EXPECT_EQ(info.productCode(), u"AB-1");
  EXPECT_EQ(info.displayVersion(), u"1.2.0");

  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "ProductCode", plist_new_string("BIN-7"));
  plist_dict_set_item(dict, "DisplayVersion", plist_new_uint(3));  // not a text: absent
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &bytes, &length);
  // The binary form in "bytes" is a buffer of its own, so the dictionary can go now. The buffer is
  // freed only after QByteArray has copied it.
  plist_free(dict);
  writeFile(path(), QByteArray(bytes, static_cast<qsizetype>(length)));
  std::free(bytes);
  ProductInfoFile binary;
  ASSERT_TRUE(binary.loadProc(path()));
  EXPECT_EQ(binary.productCode(), u"BIN-7");
  EXPECT_TRUE(binary.displayVersion().isEmpty());
  // The second file has no Suite key at all. Like the number stored as DisplayVersion, that gives
  // an empty text and does not fail the load.
  EXPECT_TRUE(binary.suite().isEmpty());
}

TEST_F(ProductInfo, FailuresAreErrorsAndKeepTheLastValues) {
  // One object goes through all the cases below, so each failure has the chance to wipe the value
  // that was loaded first.
  ProductInfoFile info;
  writeFile(path(), xmlPlist("<key>ProductCode</key><string>KEEP</string>"));
  ASSERT_TRUE(info.loadProc(path()));

  // prepare puts the file into the state the case needs. A null message means that the text is not
  // compared.
  struct Case {
    const char* name;
    std::function<void()> prepare;
    QString domain;
    int64_t code;
    QString message;
  };
  // The order matters, because each case starts from what the one before left behind. Deleting the
  // file makes room for a folder of the same name, and the third case has to remove that folder
  // before it can write a file again.
  const std::vector<Case> cases = {
      {"missing", [&] { QFile::remove(path()); }, "HalvoErrorDomain", 7, "Error not found"},
      {"unreadable (a folder)", [&] { QDir().mkpath(path()); }, "HalvoErrorDomain", 7, "Error empty data"},
      {"not a property list", [&] { QDir(path()).removeRecursively(), writeFile(path(), "{ not a plist"); },
       "PropertyListErrorDomain", 3840, "The data is not a property list."},
      {"root is a list", [&] { writeFile(path(), xmlPlist("<string>AB-1</string>", "array")); }, "NSExceptionDomain",
       1, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const auto loaded = info.loadProc(path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().domain(), c.domain);
    EXPECT_EQ(loaded.error().code(), c.code);
    // The last case has QString() as its message, which is null, so just its domain and code are
    // checked.
    if (!c.message.isNull()) {
      EXPECT_EQ(loaded.error().message(), c.message);
    }
    EXPECT_EQ(info.productCode(), u"KEEP");
  }
}

// --- the answer files -------------------------------------------------------------------------------------------

TEST(AnswerFiles, ReadOnceThenGone) {
  // The answer files have fixed paths shared by every run on the machine, so leftovers must go
  // before the first check.
  HalvoViewOutputFile::removeAnswerFiles();
  EXPECT_EQ(HalvoViewOutputFile::loadOutputFile(), u"");  // missing: empty text

  ASSERT_TRUE(HalvoViewOutputFile::saveOutputFile("10"));
  EXPECT_EQ(readFile(HalvoViewOutputFile::kOutputPath), "10");  // no line end
  EXPECT_EQ(HalvoViewOutputFile::loadOutputFile(), u"10");
  EXPECT_FALSE(QFile::exists(HalvoViewOutputFile::kOutputPath));
  // The read two lines up deleted the file, so the same answer can't be used twice.
  EXPECT_EQ(HalvoViewOutputFile::loadOutputFile(), u"");

  // Not UTF-8: no text, and the file is still deleted.
  writeFile(HalvoViewOutputFile::kErrorPath, "\xff\xfe");
  ::chmod(HalvoViewOutputFile::kErrorPath.toLocal8Bit().constData(), 0600);
  // isNull is stricter than a comparison with u"", which a null QString would pass as well.
  EXPECT_TRUE(HalvoViewOutputFile::loadErrorFile().isNull());
  EXPECT_FALSE(QFile::exists(HalvoViewOutputFile::kErrorPath));
}

// --- the update server ------------------------------------------------------------------------------------------

class UpdateServer : public ::testing::Test {
 protected:
  static inline const QString kProductCode = QStringLiteral("AB-1");
  static inline const QString kVersion = QStringLiteral("1.0.0");
  // The space and the plus sign would change if the suite were encoded, so body() can show that it
  // is sent as it is.
  static inline const QString kSuite = QStringLiteral("Tarn Suite+1");

  static void SetUpTestSuite() {
    test::makeApplication("helpers_update_check_test");
  }

  void SetUp() override {
    // server_ is a member and starts anew for each test, so the address can change from test to
    // test and the list of requests starts empty.
    url_ = server_.url("/update", MakerServer::Https).toString();
    ASSERT_TRUE(MakerServer::requireLoopback(QUrl(url_)));
    // The client has to accept the test server's certificate for https to work, so it is given the
    // server's own CA file through the environment.
    qputenv("HALVO_CA_FILE", server_.caFile().toLocal8Bit());
    HalvoViewOutputFile::removeAnswerFiles();
    host_.folder = promptDir_.path();
    // Takes out the waiting time around the prompt, which would only slow down the tests.
    host_.pause = std::chrono::milliseconds(0);
  }
  void TearDown() override {
    HalvoViewOutputFile::removeAnswerFiles();
    qunsetenv("HALVO_CA_FILE");
  }

  // arg() replaces the place marker with the lowest number, here %1. To QString the "%2" in "%2D"
  // and "%2E" is a marker too, and it survives only because there is a single arg() call. A second
  // one would overwrite the encoded characters.
  static QString body(int scanMode) {
    return QStringLiteral("ProductCode=AB%2D1&Suite=Tarn Suite+1&DisplayVersion=1%2E0%2E0&ScanMode=%1").arg(scanMode);
  }
  // Answers the query of this scan mode only when its body is exactly the expected one.
  void answer(int scanMode, QJsonObject reply) {
    // reply is a copy, so these keys can be added without changing the caller's table. A query
    // whose body differs in any byte does not get this answer.
    reply["path"] = "/update";
    reply["method"] = "POST";
    reply["expect_body"] = body(scanMode);
    server_.script(reply);
  }
  // The text goes into the XML unescaped. That lets a test place a comment inside the node, but a
  // text with "&" or "<" has to be escaped by the caller.
  static QJsonObject xml(const QString& node, const QString& text) {
    return {{"status", 200}, {"body", QStringLiteral("<root><%1>%2</%1></root>").arg(node, text)}};
  }
  // The scan modes of the queries the server saw, in order.
  std::vector<int> scanModes() const {
    std::vector<int> modes;
    for (const QJsonObject& r : server_.requests()) {
      if (r.value("method").toString() != u"POST") continue;
      const QByteArray sent = QByteArray::fromBase64(r.value("body_b64").toString().toLatin1());
      // The body ends in "ScanMode=" and one digit, so the last byte is the mode: "...ScanMode=2"
      // gives 2. This would no longer work for modes of two digits or for a field added after it.
      modes.push_back(sent.right(1).toInt());
    }
    return modes;
  }

  // A stand-in for HalvoView.app: a script that logs its argument and copies "answer" (when the test wrote one)
  // to the prompt's answer file.
  void makePromptBundle() {
    // The client finds the program through the bundle: Info.plist names the executable, and the
    // script lies under that name in Contents/bin.
    const QString contents = promptDir_.filePath("HalvoView.app/Contents");
    ASSERT_TRUE(QDir().mkpath(contents + "/bin"));
    writeFile(contents + "/Info.plist", xmlPlist("<key>CFBundleExecutable</key><string>HalvoView</string>"));
    const QString script = contents + "/bin/HalvoView";
    // The arguments are appended, so a second start would show up as a second line. Without an
    // "answer" file the script still ends with status 0, which makes a prompt closed without an
    // answer a normal run. The path in /tmp must match HalvoViewOutputFile::kOutputPath.
    writeFile(script,
              "#!/bin/sh\n"
              "here=$(dirname \"$0\")\n"
              "printf '%s\\n' \"$*\" >> \"$here/arguments\"\n"
              "if [ -f \"$here/answer\" ]; then cat \"$here/answer\" > /tmp/halvoview-out; fi\n");
    ::chmod(script.toLocal8Bit().constData(), 0755);
  }
  // The file lies next to the script, which finds it through its own path. It needs the folders
  // from makePromptBundle().
  void promptAnswers(const QByteArray& answer) {
    writeFile(promptDir_.filePath("HalvoView.app/Contents/bin/answer"), answer);
  }
  QByteArray promptArguments() const { return readFile(promptDir_.filePath("HalvoView.app/Contents/bin/arguments")); }

  // The result has three outcomes: an error, success without a value when there is nothing to
  // download, and success with the address.
  HalvoExpected<std::optional<QString>> chain() {
    return TKUpdateLib::checkAndGetUrl(url_, kProductCode, kVersion, kSuite, host_);
  }

  MakerServer server_;
  QString url_;
  QTemporaryDir promptDir_;
  // Tests that set host_.workspace point it at a local object, which has to live until the last
  // call that uses host_.
  TKUpdateLib::PromptHost host_;
};

TEST_F(UpdateServer, QueriesAreFormPostsWithTheExactBody) {
  answer(1, xml("Boolean", "1"));
  const auto update = TKUpdateLib::checkUpdate(url_, kProductCode, kVersion, kSuite);
  // The part after << is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(update) << describe(update.error());
  EXPECT_TRUE(*update);
  const auto seen = server_.waitForRequest(1);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->value("headers").toObject().value("Content-Type").toString(),
            u"application/x-www-form-urlencoded");

  // Another product code: the body differs, so the scripted answer does not apply.
  const auto other = TKUpdateLib::checkUpdate(url_, "AB-2", kVersion, kSuite);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().domain(), u"HalvoHTTPErrorDomain");
  EXPECT_EQ(other.error().code(), 404);
}

TEST_F(UpdateServer, BooleanMeansNewerOnlyForExactlyOne) {
  // The node's text is compared as it is: " 1 " is not trimmed and "true" is not understood. The
  // last case passes because an XML comment is not part of the text, which leaves "1".
  const std::vector<std::pair<QString, bool>> cases = {
      {"1", true}, {"0", false}, {"true", false}, {" 1 ", false}, {"", false}, {"<!-- c -->1", true}};
  for (const auto& [text, newer] : cases) {
    SCOPED_TRACE(text.toStdString());
    answer(1, xml("Boolean", text));
    const auto update = TKUpdateLib::checkUpdate(url_, kProductCode, kVersion, kSuite);
    ASSERT_TRUE(update) << describe(update.error());
    EXPECT_EQ(*update, newer);
  }
}

TEST_F(UpdateServer, InfoPageAnswers) {
  answer(0, {{"status", 200}, {"body", ""}});
  const auto empty = TKUpdateLib::checkUpdateInfo(url_, kProductCode, kVersion, kSuite);
  ASSERT_TRUE(empty) << describe(empty.error());
  EXPECT_TRUE(*empty);  // an empty body still means a page exists

  answer(0, {{"status", 200}, {"body", "Neue Version ✓"}});
  // Sends the same query as checkUpdateInfo but returns the page's text instead of just saying
  // that there is one.
  const auto text = TKUpdateLib::getUpdateInfo(url_, kProductCode, kVersion, kSuite);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, u"Neue Version ✓");

  // A missing page is an error at this level. The chain below does not fail on it but shows the
  // simpler window.
  answer(0, {{"status", 404}, {"body", "none"}});
  const auto none = TKUpdateLib::checkUpdateInfo(url_, kProductCode, kVersion, kSuite);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code(), 404);
}

TEST_F(UpdateServer, FailureTable) {
  // A code of -1 or a null message leaves that part unchecked, for errors whose exact values come
  // from the XML or network library.
  struct Case {
    const char* name;
    QJsonObject reply;
    QString domain;
    int64_t code;  // -1: any
    QString message;
  };
  // The queries use scan mode 2, which needs a String node directly under root. The 500 case
  // carries a well-formed answer with just such a node, so it passes only if the status is checked
  // before the body.
  const std::vector<Case> cases = {
      {"204", {{"status", 204}}, "HalvoHTTPErrorDomain", 204, "HTTP Response is not OK"},
      {"500", {{"status", 500}, {"body", "<root><String>x</String></root>"}}, "HalvoHTTPErrorDomain", 500,
       "HTTP Response is not OK"},
      {"200 without a body", {{"status", 200}}, "LibXml2ErrorDomain 1", -1, {}},
      {"not XML", {{"status", 200}, {"body", "<html><body>oops"}}, "LibXml2ErrorDomain 1", -1, {}},
      {"no String node", xml("Boolean", "1"), "HalvoErrorDomain", 7, "'Invald HTTP Response XML."},
      {"String not under root", {{"status", 200}, {"body", "<answer><String>x</String></answer>"}},
       "HalvoErrorDomain", 7, "'Invald HTTP Response XML."},
      {"dropped connection", {{"close", true}}, "QNetworkReplyErrorDomain", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer(2, c.reply);
    const auto address = TKUpdateLib::getUpdateUrl(url_, kProductCode, kVersion, kSuite);
    ASSERT_FALSE(address) << address->toStdString();
    EXPECT_EQ(address.error().domain(), c.domain);
    if (c.code >= 0) {
      EXPECT_EQ(address.error().code(), c.code);
    }
    if (!c.message.isNull()) {
      EXPECT_EQ(address.error().message(), c.message);
    }
  }

  // The address is https and so passes the scheme check. The error has to come from the connection
  // itself, which is why the domain is the network one and there is no HTTP status.
  const QString closed = QStringLiteral("https://127.0.0.1:%1/update").arg(MakerServer::closedPort());
  const auto refused = TKUpdateLib::checkUpdate(closed, kProductCode, kVersion, kSuite);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().domain(), u"QNetworkReplyErrorDomain");
}

TEST_F(UpdateServer, AnswersCannotPullLocalFilesThroughEntities) {
  QTemporaryDir dir;
  const QString secret = dir.filePath("secret");
  writeFile(secret, "top-secret");
  // The declarations fit the document, so it is not turned down as invalid, and the entity
  // reference is what gets tested. The entity names the local file through a file address.
  const QString dtd = QStringLiteral("<!DOCTYPE root [<!ELEMENT root (String)><!ELEMENT String (#PCDATA)>"
                                     "<!ENTITY x SYSTEM \"file://%1\">]>")
                          .arg(secret);
  answer(2, {{"status", 200}, {"body", dtd + "<root><String>https://127.0.0.1/dl?&x;</String></root>"}});
  const auto address = TKUpdateLib::getUpdateUrl(url_, kProductCode, kVersion, kSuite);
  // The answer is still accepted, because the address begins with https. What counts is that the
  // reference adds nothing from the file to it.
  ASSERT_TRUE(address) << describe(address.error());
  EXPECT_FALSE(address->contains("top-secret")) << address->toStdString();

  // An internal subset is checked: this one does not allow the String element.
  answer(2, {{"status", 200},
             {"body", "<!DOCTYPE root [<!ELEMENT root (Other)><!ELEMENT Other (#PCDATA)>]>"
                      "<root><String>https://127.0.0.1/dl</String></root>"}});
  // The declarations allow just Other under root while the document has String. It is well-formed
  // XML and fails only because it is checked against its own DTD.
  const auto invalid = TKUpdateLib::getUpdateUrl(url_, kProductCode, kVersion, kSuite);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().domain(), u"LibXml2ErrorDomain 23");

  // A valid internal subset is accepted.
  answer(2, {{"status", 200},
             {"body", "<!DOCTYPE root [<!ELEMENT root (String)><!ELEMENT String (#PCDATA)>]>"
                      "<root><String>https://127.0.0.1/dl</String></root>"}});
  const auto valid = TKUpdateLib::getUpdateUrl(url_, kProductCode, kVersion, kSuite);
  ASSERT_TRUE(valid) << describe(valid.error());
  EXPECT_EQ(*valid, u"https://127.0.0.1/dl");
}

// Over plain http anyone on the way could name any download: the server and the address it names must be https.
TEST_F(UpdateServer, PlainHttpServerOrDownloadAddressIsRefused) {
  // A fitting answer is ready, so the failure can't come from the server. The empty request list
  // below shows that the address was refused before anything was sent.
  answer(1, xml("Boolean", "1"));
  const QString plain = server_.url("/update", MakerServer::Http).toString();
  const auto check = TKUpdateLib::checkUpdate(plain, kProductCode, kVersion, kSuite);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().domain(), u"HalvoErrorDomain");
  EXPECT_EQ(check.error().message(), u"The update server address is not https");
  EXPECT_TRUE(server_.requests().empty()) << "a query went out over plain http";

  // One address for each way to miss https: another network scheme, a local file and a name
  // without any scheme.
  for (const QString& address : {QStringLiteral("http://127.0.0.1/dl/Tool.zipx"), QStringLiteral("file:///tmp/Tool.zipx"),
                                 QStringLiteral("Tool.zipx")}) {
    SCOPED_TRACE(address.toStdString());
    // This time the query itself goes over https and succeeds, so the refusal concerns the address
    // inside the answer.
    answer(2, xml("String", address));
    const auto named = TKUpdateLib::getUpdateUrl(url_, kProductCode, kVersion, kSuite);
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().message(), u"The download address is not https");
  }
}

TEST_F(UpdateServer, ChainWithTheStandInPrompt) {
  makePromptBundle();
  // For promptAnswer and staleAnswer a null array means that no file is written. The address is
  // empty when the chain should end without a download.
  struct Case {
    const char* name;
    QJsonObject info;          // ScanMode 0 reply
    QByteArray promptAnswer;   // what the prompt writes; null: nothing
    QByteArray staleAnswer;    // left in /tmp/halvoview-out before the chain; null: nothing
    QByteArray argument;       // the prompt's argument
    std::optional<QString> address;
  };
  // The spaces inside and at the end are there on purpose: the address has to come back exactly as
  // the server sent it, without trimming.
  const QString download = QStringLiteral("https://127.0.0.1/dl/AB-1 2.0.zip ");
  // An answer of "10" leads to the download, also with a line end after it, while "2" or no answer
  // ends the chain without an error. The info reply picks the window: status 200 gives
  // LocalUpdateWindow even without a body, 404 gives SimpleLocalUpdateWindow.
  const std::vector<Case> cases = {
      {"update with an info page", {{"status", 200}, {"body", "page"}}, "10", {}, "LocalUpdateWindow", download},
      {"update without an info page", {{"status", 404}}, "10", {}, "SimpleLocalUpdateWindow", download},
      {"declined", {{"status", 200}}, "2", {}, "LocalUpdateWindow", std::nullopt},
      {"closed without an answer", {{"status", 200}}, {}, {}, "LocalUpdateWindow", std::nullopt},
      {"an earlier run's answer does not count", {{"status", 200}}, {}, "10", "LocalUpdateWindow", std::nullopt},
      {"answer with trailing text", {{"status", 200}}, "10\n", {}, "LocalUpdateWindow", download},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files belong to the case before. The script would copy the old answer again and append
    // to the old arguments.
    QFile::remove(promptDir_.filePath("HalvoView.app/Contents/bin/answer"));
    QFile::remove(promptDir_.filePath("HalvoView.app/Contents/bin/arguments"));
    if (!c.promptAnswer.isNull()) promptAnswers(c.promptAnswer);
    if (!c.staleAnswer.isNull()) {
      ASSERT_TRUE(HalvoViewOutputFile::saveOutputFile(c.staleAnswer));
    }
    // The server keeps its requests across the cases, so the number seen so far marks where this
    // case begins.
    const size_t before = server_.requests().size();
    answer(1, xml("Boolean", "1"));
    answer(0, c.info);
    // The answer is ready in each case, also where it should not be asked for. A missing mode 2
    // query therefore shows the chain's own decision.
    answer(2, xml("String", download.toHtmlEscaped()));

    const auto result = chain();
    ASSERT_TRUE(result) << describe(result.error());
    EXPECT_EQ(*result, c.address);
    EXPECT_EQ(promptArguments(), c.argument + "\n");
    const auto modes = scanModes();
    const std::vector<int> expected = c.address ? std::vector<int>{1, 0, 2} : std::vector<int>{1, 0};
    // The offset counts all requests while modes holds only the POSTs, so the two agree as long as
    // this test sends nothing but POSTs.
    EXPECT_EQ(std::vector<int>(modes.begin() + static_cast<long>(before), modes.end()), expected);
    EXPECT_FALSE(QFile::exists(HalvoViewOutputFile::kOutputPath));
  }
}

TEST_F(UpdateServer, ChainStopsBeforeThePromptWhenNothingIsNewerOrTheCheckFails) {
  makePromptBundle();
  // The prompt would agree to the update if it were shown, so a chain that wrongly went on would
  // be noticed.
  promptAnswers("10");
  answer(1, xml("Boolean", "0"));
  const auto nothing = chain();
  ASSERT_TRUE(nothing) << describe(nothing.error());
  // The result itself is a success. What is checked here is the optional inside it, which holds no
  // address.
  EXPECT_FALSE(*nothing);

  answer(1, {{"status", 500}});
  const auto failed = chain();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().domain(), u"HalvoHTTPErrorDomain");
  EXPECT_EQ(failed.error().code(), 500);

  EXPECT_TRUE(promptArguments().isEmpty());
  // Two queries with mode 1 and nothing else: neither the info page nor the address was asked for
  // after the check had settled the matter.
  EXPECT_EQ(scanModes(), (std::vector<int>{1, 1}));

  // The user chose to update, but the address answer is broken.
  answer(1, xml("Boolean", "1"));
  answer(0, {{"status", 200}});
  // The reply to the address query has a Boolean node where String is needed. An error after the
  // user agreed has to reach the caller and must not look like a declined update.
  answer(2, xml("Boolean", "1"));
  const auto broken = chain();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), u"'Invald HTTP Response XML.");
}

TEST_F(UpdateServer, MissingPromptIsModuleNotFoundAndLeavesTheAnswerFilesAlone) {
  // makePromptBundle() is not called in this test, so the folder has no HalvoView.app.
  ASSERT_TRUE(HalvoViewOutputFile::saveOutputFile("10"));
  ASSERT_TRUE(HalvoViewOutputFile::saveErrorFile("earlier"));
  FakeWorkspace workspace;
  host_.workspace = &workspace;
  answer(1, xml("Boolean", "1"));
  answer(0, {{"status", 200}});
  const auto result = chain();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().domain(), u"HalvoErrorDomain");
  EXPECT_EQ(result.error().message(), u"Module not found");
  EXPECT_TRUE(workspace.calls().empty());
  // Old answers are cleared only once the prompt has been found. In the chain test above, where
  // the bundle exists, the old answer is gone before the prompt runs.
  EXPECT_EQ(readFile(HalvoViewOutputFile::kOutputPath), "10");
  EXPECT_EQ(readFile(HalvoViewOutputFile::kErrorPath), "earlier");
}

TEST_F(UpdateServer, PromptThatFailsToRunIsAnErrorAfterItsAnswersAreRead) {
  // The bundle has to exist even though the fake workspace does not start it, otherwise the call
  // would end with "Module not found" before reaching the workspace.
  makePromptBundle();
  FakeWorkspace workspace;
  workspace.openError = HalvoError::initError(7, "ended by signal 9");
  // Takes the place of the prompt and writes both answer files while the client waits. The failure
  // set above is reported after that, like a program that answered and then crashed.
  workspace.onOpenAndWait = [](const QString&, const QStringList&) {
    ASSERT_TRUE(HalvoViewOutputFile::saveOutputFile("10"));
    ASSERT_TRUE(HalvoViewOutputFile::saveErrorFile("crashed"));
  };
  host_.workspace = &workspace;
  host_.pause = std::chrono::milliseconds(500);

  const auto decision = TKUpdateLib::showUpdateInfo(true, host_);
  ASSERT_FALSE(decision);
  // The answer "10" was written, yet the failed run takes precedence and no decision comes back.
  EXPECT_EQ(decision.error().message(), u"ended by signal 9");
  ASSERT_EQ(workspace.calls().size(), 1u);
  EXPECT_EQ(workspace.calls()[0].bundlePath, promptDir_.filePath("HalvoView.app"));
  EXPECT_EQ(workspace.calls()[0].arguments, QStringList{"LocalUpdateWindow"});
  // Both files are gone although the call failed, so a crashed prompt leaves no answer for the
  // next run.
  EXPECT_FALSE(QFile::exists(HalvoViewOutputFile::kOutputPath));
  EXPECT_FALSE(QFile::exists(HalvoViewOutputFile::kErrorPath));

  // Without the failure both answers come back.
  workspace.openError.reset();
  const auto answers = TKUpdateLib::showLocalWindow("SimpleLocalUpdateWindow,x", host_);
  ASSERT_TRUE(answers);
  EXPECT_EQ(answers->normalOutput, u"10");
  EXPECT_EQ(answers->errorOutput, u"crashed");
  // The second entry belongs to this call, since the fake keeps the first. The text with the comma
  // arrives as one argument and is not split.
  EXPECT_EQ(workspace.calls()[1].arguments, QStringList{"SimpleLocalUpdateWindow,x"});
}

}  // namespace
}  // namespace halvo
