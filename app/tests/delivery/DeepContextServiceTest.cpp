// DeepContextService over a fake accessibility bus and workspace, with the OCR request going to a loopback relay
// over TLS.

#include "src/delivery/DeepContextService.h"

// Elements are described with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "FakeRelay.h"
#include "src/online/RelayRequest.h"
#include "QtPrinters.h"
#include "platform/fake/FakeAccessibilityBus.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/FakeWorkspace.h"

#include <qcoro/qcorotask.h>

#include <QBuffer>
#include <QImageReader>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace sorvane::delivery {
namespace {

using platform::LogLevel;
using platform::TextRange;
using platform::WindowOnScreen;
using online::test::FakeRelay;

// Process id that ties the fakes together: the frontmost application, the owner of the target
// window and the key of the focused element. If they differed, the caret text or the picture would
// go missing.
constexpr int64_t kOther = 777;
// One value serves three ends: the relay grants it, `ticket()` returns it, and the log is searched
// for it to show that it is never written there.
const QString kTicket = QStringLiteral("ticket-s3cr3t");

// Stands in for the access to the relay but builds its requests with `online::RelayRequest`, so
// the headers and TLS setup under test are the real ones. The service gets a pointer to it, so
// tests can change `base` or `failure` between calls.
class FakeRelayAccess final : public RelayAccess {
 public:
  QUrl base;
  // When set, `ticket()` fails with this text, which then shows up in the service's notice.
  std::optional<QString> failure;
  int invalidations = 0;

  QUrl baseUrl() const override { return base; }
  QNetworkRequest request(const QString& path, const QByteArray& contentType, const QString& ticket,
                          std::chrono::milliseconds timeout) const override {
    return online::RelayRequest::withTicket(base, QStringLiteral("client-1"), QStringLiteral("1.0 (7)"), path,
                                            contentType, ticket, timeout);
  }
  QCoro::Task<quillon::Expected<QString, QString>> ticket() override {
    if (failure) co_return quillon::unexpected(*failure);
    co_return kTicket;
  }
  void invalidateTicket() override { ++invalidations; }
};

// One flat colour is enough, since the tests compare the sizes of pictures and not their pixels.
QImage picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  return image;
}

// Takes the size from the encoded data without decoding the whole picture. Data that can't be read
// as an image gives an invalid size, which matches none of the expected ones.
QSize jpegSize(const QByteArray& jpeg) {
  QBuffer buffer;
  buffer.setData(jpeg);
  QImageReader reader(&buffer, "jpeg");
  return reader.size();
}

// Runs the service against a TLS relay on loopback, with the platform replaced by fakes. The
// default scene has a focused text and one window, so `gather()` finds both sources, and each test
// then breaks or changes one part. `service` must stay the last member: it is built from the
// others and has to be destroyed before them.
class DeepContextServiceTest : public ::testing::Test {
 protected:
  DeepContextServiceTest() {
    // The service already exists when this body runs, so the authority file and the address below
    // take effect only because they are read after its construction.
    qputenv("SORVANE_RELAY_CA_FILE", relay.caFile().toLocal8Bit());
    relayAccess.base = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(relay.port()));
    workspace.frontmost = platform::RunningApplication{kOther, QStringLiteral("editor"), QStringLiteral("Editor")};
    workspace.windows = std::vector<WindowOnScreen>{{1, kOther, QRect(0, 0, 3200, 1000)}};
    // Pictures are keyed by window id, and this one has the same size as window 1.
    workspace.pictures[1] = picture(3200, 1000);
    // With the caret at 5, the text before it is "Dear ", with its trailing blank.
    bus.setFocused(kOther, {.range = TextRange{5, 0}, .text = QStringLiteral("Dear Bob")});
  }

  // The environment belongs to the whole process, so the variable would otherwise reach later
  // tests.
  ~DeepContextServiceTest() override { qunsetenv("SORVANE_RELAY_CA_FILE"); }

  // Queues the relay's next OCR answer.
  void reply(int status, const QByteArray& body, QJsonObject more = {}) {
    more.insert("status", status);
    more.insert("body", QString::fromUtf8(body));
    relay.script(QStringLiteral("/v1/ocr"), more);
  }
  // Counts the OCR requests that reached the relay since the test began; it isn't reset between
  // cases.
  size_t uploads() const { return relay.requests(QStringLiteral("/v1/ocr")).size(); }

  // `access` may be null, which stands for having no relay. A service made here shares the
  // session, log and fakes with `service`.
  std::unique_ptr<DeepContextService> make(RelayAccess* access) {
    return std::make_unique<DeepContextService>(DeepContextService::Platform{workspace, probe, bus}, access, &session, log);
  }
  // Refusals and failures of the OCR request are logged at this level, while skipped captures and
  // normal progress are expected in `info()`.
  QStringList notices() const { return log.messages(LogLevel::Default); }
  QStringList info() const { return log.messages(LogLevel::Info); }

  FakeRelay relay{FakeRelay::Identity{.grantedTickets = {kTicket}}};
  FakeRelayAccess relayAccess;
  QNetworkAccessManager session;
  platform::FakeWorkspace workspace;
  platform::FakePermissionProbe probe;
  platform::FakeAccessibilityBus bus;
  platform::FakeSystemLog log;
  std::unique_ptr<DeepContextService> service = make(&relayAccess);
};

TEST_F(DeepContextServiceTest, GathersTheCaretTextAndTheRelaysOcrTextFromOneJpeg) {
  reply(200, R"({"ocr_text":"Inbox — Dear Bob"})");
  const std::optional<DeepContextData> data = QCoro::waitFor(service->gather());
  ASSERT_TRUE(data);
  EXPECT_EQ(data->ocrText, QStringLiteral("Inbox — Dear Bob"));
  EXPECT_EQ(data->cursorBeforeText, QStringLiteral("Dear "));
  const std::vector<QJsonObject> requests = relay.requests(QStringLiteral("/v1/ocr"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.front().value("method").toString(), QStringLiteral("POST"));
  // Keeps only the four headers set for the relay, in the order they arrived; those the network
  // stack adds, such as Host, would break the comparison.
  QList<QPair<QByteArray, QByteArray>> ours;
  for (const auto& header : FakeRelay::headers(requests.front()))
    if (QList<QByteArray>{"Content-Type", "Authorization", "X-Client-Id", "X-Client-Version"}.contains(header.first))
      ours.append(header);
  const QList<QPair<QByteArray, QByteArray>> expected = {{"Content-Type", "image/jpeg"},
                                                         {"Authorization", "Bearer " + kTicket.toUtf8()},
                                                         {"X-Client-Id", "client-1"},
                                                         {"X-Client-Version", "1.0 (7)"}};
  EXPECT_EQ(ours, expected);
  // The 3200x1000 window is halved so that its longer side is 1600.
  EXPECT_EQ(jpegSize(FakeRelay::body(requests.front())), QSize(1600, 500));
  EXPECT_EQ(workspace.grabbed, std::vector<uint64_t>{1});
  // The text has 16 characters, the dash counted as one; its UTF-8 form is 18 bytes.
  EXPECT_TRUE(info().contains(QStringLiteral("OCR done (16 chars)")));
  // Both the OCR text and the caret text contain "Dear", so one search covers the two sources.
  for (const auto& record : log.records()) {
    EXPECT_FALSE(record.message.contains(kTicket)) << record.message.toStdString();
    EXPECT_FALSE(record.message.contains(QStringLiteral("Dear"))) << record.message.toStdString();
  }
}

TEST_F(DeepContextServiceTest, WindowIsScaledToItsCaptureSize) {
  struct Case {
    QSize frame;
    QSize sent;
  };
  // The longer side is limited to 1600, whichever it is, and smaller windows are not enlarged. At
  // 6400x2 the factor is a quarter, which would make the height 0.5; it is kept at 1 so that the
  // picture doesn't become empty.
  for (const Case& c : {Case{{3200, 1000}, {1600, 500}}, Case{{800, 600}, {800, 600}}, Case{{1000, 3200}, {500, 1600}},
                        Case{{6400, 2}, {1600, 1}}}) {
    SCOPED_TRACE(c.frame.width());
    // The window is placed off the origin, so its position on the screen must not affect the size
    // that is sent.
    workspace.windows = std::vector<WindowOnScreen>{{1, kOther, QRect(QPoint(10, 10), c.frame)}};
    workspace.pictures[1] = picture(c.frame.width(), c.frame.height());
    const std::optional<QByteArray> jpeg = QCoro::waitFor(service->captureFrontmostWindow(kOther));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpegSize(*jpeg), c.sent);
  }
}

TEST_F(DeepContextServiceTest, CapturesTheTopmostWindowOfTheProcessOnly) {
  // The list runs from front to back, so window 3 is the topmost one of `kOther`. The windows lie
  // side by side, 10 wide and 20 apart, so none covers another.
  workspace.windows = std::vector<WindowOnScreen>{
      {1, 5, QRect(0, 0, 10, 10)}, {2, std::nullopt, QRect(20, 0, 10, 10)}, {3, kOther, QRect(40, 0, 10, 10)},
      {4, kOther, QRect(60, 0, 10, 10)}};
  // Every window has a picture, so a wrong choice would show up in `grabbed` and not just as a
  // failed grab.
  for (uint64_t id = 1; id <= 4; ++id) workspace.pictures[id] = picture(10, 10);
  EXPECT_TRUE(QCoro::waitFor(service->captureFrontmostWindow(kOther)));
  // No application in front: a window that names no process is not taken for it (it may be anyone's).
  EXPECT_EQ(QCoro::waitFor(service->captureFrontmostWindow(std::nullopt)), std::nullopt);
  EXPECT_EQ(workspace.grabbed, (std::vector<uint64_t>{3}));
  EXPECT_EQ(QCoro::waitFor(service->captureFrontmostWindow(99)), std::nullopt);
  // One entry for the missing process and one for pid 99, which owns no window.
  EXPECT_EQ(info(), (QStringList{QStringLiteral("DeepContext: no capturable window"),
                                 QStringLiteral("DeepContext: no capturable window")}));
}

// Pixels of a window lying over the target are never sent: the picture is cut to the band they leave free, or not
// sent when that is under a quarter of the target.
TEST_F(DeepContextServiceTest, WindowsAboveTheTargetAreCutOutOrStopThePicture) {
  struct Case {
    const char* name;
    std::vector<WindowOnScreen> above;
    std::optional<QSize> sent;
    QString log;
  };
  // The target covers 800x600. A window from y = 450 leaves the full-width band 800x450 above it,
  // and one from x = 500 leaves 500x600 to its left. The last one leaves only margins of 50, at
  // best 800x50 = 40000 of 480000 pixels, which is below the quarter of 120000. The bottom window
  // reaches beyond the target, and only the shared part matters.
  const std::vector<Case> cases = {
      {"beside it", {{9, 5, QRect(900, 0, 100, 100)}}, QSize(800, 600), {}},
      {"over its bottom", {{9, 5, QRect(100, 450, 300, 400)}}, QSize(800, 450),
       QStringLiteral("DeepContext: window partly covered — sending its uncovered 800x450 only")},
      {"over its right side",
       {{9, 5, QRect(500, 0, 400, 700)}},
       QSize(500, 600),
       QStringLiteral("DeepContext: window partly covered — sending its uncovered 500x600 only")},
      {"over most of it",
       {{9, 5, QRect(50, 50, 700, 500)}},
       std::nullopt,
       QStringLiteral("DeepContext: window covered by another window — no picture sent")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // Grabs add up across cases, and the check at the end of the loop needs those of this case
    // alone.
    workspace.grabbed.clear();
    std::vector<WindowOnScreen> windows = c.above;
    // Added last, which puts the target beneath the windows of the case.
    windows.push_back({1, kOther, QRect(0, 0, 800, 600)});
    workspace.windows = windows;
    QImage target = picture(800, 600);
    workspace.pictures[1] = target;
    const std::optional<QByteArray> jpeg = QCoro::waitFor(service->captureFrontmostWindow(kOther));
    EXPECT_EQ(jpeg ? std::optional<QSize>(jpegSize(*jpeg)) : std::nullopt, c.sent);
    if (!c.log.isEmpty()) {
      EXPECT_TRUE(info().contains(c.log)) << info().join('|').toStdString();
    }
    if (!c.sent) {
      // The decision rests on the window rectangles alone, so it can be made before any pixels are
      // read.
      EXPECT_TRUE(workspace.grabbed.empty()) << "nothing is grabbed that is not sent";
    }
  }
}

// The OCR request is bounded as a whole: a relay that sends a byte now and then (never idle for the transfer
// timeout) is still cut off; and a cancelled gathering aborts its upload.
TEST_F(DeepContextServiceTest, TheOcrRequestEndsAtItsDeadlineOrWhenCancelled) {
  service->setRequestDeadline(std::chrono::milliseconds(600));
  // At 0.05 s a byte the 200 blanks alone take 10 s, far beyond the 0.6 s deadline. Leading blanks
  // are valid JSON, so the answer would be usable if it were allowed to finish.
  reply(200, QByteArray(200, ' ') + R"({"ocr_text":"late"})", {{"trickle", 0.05}});
  QElapsedTimer clock;
  clock.start();
  std::optional<DeepContextData> data = QCoro::waitFor(service->gather());
  // Losing the OCR text doesn't lose the gathering: the caret text still makes a result.
  ASSERT_TRUE(data);
  EXPECT_EQ(data->ocrText, std::nullopt);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(notices().contains(QStringLiteral("OCR unavailable: no complete answer within 0.6 s")))
      << notices().join('|').toStdString();

  // Longer than the 20 s the next reply takes, so that only the cancellation can end the request
  // early.
  service->setRequestDeadline(std::chrono::seconds(30));
  reply(200, QByteArray(400, ' ') + R"({"ocr_text":"late"})", {{"trickle", 0.05}});
  log.clear();
  bool done = false;
  // A coroutine's arguments live in its frame (a lambda's captures would not).
  auto gather = [](DeepContextService* service, std::optional<DeepContextData>* out, bool* finished) -> QCoro::Task<> {
    *out = co_await service->gather();
    *finished = true;
  };
  // The coroutine runs up to its first wait here and goes on only while the loops below process
  // events. It writes through pointers to `data` and `done`, so both have to outlive it.
  auto gathering = gather(service.get(), &data, &done);
  clock.restart();
  while (uploads() < 2 && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The first upload was the one cut off at its deadline, so the second marks this gathering.
  // Cancelling before it arrived would not test the abort of a running upload.
  ASSERT_EQ(uploads(), 2u) << "the upload reached the relay";
  service->cancel();
  while (!done && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(done);
  EXPECT_LT(clock.elapsed(), 5000) << "not the 20 s the reply would take";
  EXPECT_TRUE(info().contains(QStringLiteral("DeepContext: gathering cancelled — OCR upload aborted")));
  // Cancelling may give no result or one with only the caret text; what must not appear is OCR
  // text.
  EXPECT_TRUE(!data || !data->ocrText);
}

TEST_F(DeepContextServiceTest, CaptureFailuresGiveNoWindowTextButKeepTheCaretText) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString log;
  };
  // The three cases fail at successive steps: the permission, the list of windows and the grab of
  // the chosen one. In each the caret text, which needs none of them, must survive.
  const std::vector<Case> cases = {
      {"no screen capture", [&] { probe.captureScreen = false; },
       QStringLiteral("DeepContext: no screen recording permission — skipping OCR")},
      {"no window list", [&] { workspace.windows = quillon::unexpected(QStringLiteral("no X11 display")); },
       QStringLiteral("DeepContext: capture unavailable (no X11 display)")},
      {"grab fails", [&] { workspace.pictures.clear(); },
       QStringLiteral("DeepContext: capture unavailable (window is gone)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages the shared fakes, so the working scene is put back before `arrange` runs;
    // otherwise one failure would hide the next.
    probe.captureScreen = true;
    workspace.windows = std::vector<WindowOnScreen>{{1, kOther, QRect(0, 0, 100, 100)}};
    workspace.pictures[1] = picture(100, 100);
    log.clear();
    c.arrange();
    const std::optional<DeepContextData> data = QCoro::waitFor(service->gather());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->ocrText, std::nullopt);
    EXPECT_EQ(data->cursorBeforeText, QStringLiteral("Dear "));
    EXPECT_TRUE(info().contains(c.log) || notices().contains(c.log)) << info().join('|').toStdString() << notices().join('|').toStdString();
  }
  // Without a picture no request is made, which is why this test queues no reply.
  EXPECT_EQ(uploads(), 0u);
}

TEST_F(DeepContextServiceTest, RelayRepliesBecomeTextOrALoggedRefusal) {
  // Each "é" is one character but two bytes in UTF-8, so a limit counted in bytes would cut the
  // text to half the expected length.
  const QString longText = QStringLiteral("é").repeated(2001);
  struct Case {
    const char* name;
    int status;
    QByteArray body;
    QJsonObject headers;
    std::optional<QString> text;
    QString notice;  // empty: none
    int invalidations;
  };
  // An answer without usable text is not an error: blank, null and absent give none and leave no
  // notice. Only the 401 drops the ticket, once; a 503 keeps it. A refusal whose body holds no
  // code is logged with "-".
  const std::vector<Case> cases = {
      {"text", 200, R"({"ocr_text":"  seen  "})", {}, QStringLiteral("  seen  "), {}, 0},
      {"cut to 2000", 200, QByteArray(R"({"ocr_text":")") + longText.toUtf8() + "\"}", {}, longText.left(2000), {}, 0},
      {"blank", 200, R"({"ocr_text":" \n "})", {}, std::nullopt, {}, 0},
      {"null", 200, R"({"ocr_text":null})", {}, std::nullopt, {}, 0},
      {"absent", 200, R"({"other":1})", {}, std::nullopt, {}, 0},
      {"not JSON", 200, "<html>", {}, std::nullopt, QStringLiteral("OCR unavailable: "), 0},
      {"unauthorised", 401, R"({"code":"ticket_expired","message":"expired"})", {}, std::nullopt,
       QStringLiteral("OCR declined (status=401, code=ticket_expired)"), 1},
      {"refused, odd body", 503, "busy", {}, std::nullopt, QStringLiteral("OCR declined (status=503, code=-)"), 0},
      {"redirect not followed", 302, "", {{"Location", "https://example.invalid/steal"}}, std::nullopt,
       QStringLiteral("OCR declined (status=302, code=-)"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // The counter lives in the fixture, so it is set back to make each case's expected number its
    // own.
    relayAccess.invalidations = 0;
    reply(c.status, c.body, {{"headers", c.headers}});
    EXPECT_EQ(QCoro::waitFor(service->recognizeFrontmostWindowText(kOther)), c.text);
    EXPECT_EQ(relayAccess.invalidations, c.invalidations);
    if (c.notice.isEmpty()) {
      EXPECT_TRUE(notices().isEmpty()) << notices().join('|').toStdString();
    } else {
      // Only the start is compared, because the rest of the "not JSON" notice is the parser's own
      // wording.
      ASSERT_EQ(notices().size(), 1);
      EXPECT_TRUE(notices().front().startsWith(c.notice)) << notices().front().toStdString();
    }
  }
  EXPECT_EQ(uploads(), cases.size());  // one request each, none repeated or redirected
}

TEST_F(DeepContextServiceTest, OcrIsUnavailableWithoutRelayTicketOrTrustedCertificate) {
  // Without a ticket the request ends before anything is sent, and the reason given here becomes
  // the notice.
  relayAccess.failure = QStringLiteral("no device identity");
  EXPECT_EQ(QCoro::waitFor(service->requestOCR("jpeg")), std::nullopt);
  relayAccess.failure.reset();
  FakeRelay stranger;  // its authority is not the one SORVANE_RELAY_CA_FILE names
  relayAccess.base = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(stranger.port()));
  EXPECT_EQ(QCoro::waitFor(service->requestOCR("jpeg")), std::nullopt);
  // The TLS handshake fails first, so neither the ticket nor the picture reaches the unknown
  // relay.
  EXPECT_TRUE(stranger.requests(QStringLiteral("/v1/ocr")).empty());
  // The port is that of the working relay, so the scheme alone is the reason for the refusal.
  relayAccess.base = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(relay.port()));
  EXPECT_EQ(QCoro::waitFor(service->requestOCR("jpeg")), std::nullopt);
  auto withoutRelay = make(nullptr);
  EXPECT_EQ(QCoro::waitFor(withoutRelay->requestOCR("jpeg")), std::nullopt);
  const QStringList n = notices();
  // Each of the four attempts leaves exactly one notice, in the order of the calls above.
  ASSERT_EQ(n.size(), 4);
  EXPECT_EQ(n[0], QStringLiteral("OCR unavailable: no device identity"));
  EXPECT_TRUE(n[1].startsWith(QStringLiteral("OCR unavailable: "))) << n[1].toStdString();
  EXPECT_EQ(n[2], QStringLiteral("OCR unavailable: the relay address is not https"));
  EXPECT_EQ(n[3], QStringLiteral("OCR unavailable: no relay"));
  EXPECT_EQ(uploads(), 0u);
}

TEST_F(DeepContextServiceTest, NothingFromEitherSourceGivesNoContext) {
  // Both sources are reachable but empty: the OCR text is empty, and with the caret at 0 there is
  // nothing before it.
  reply(200, R"({"ocr_text":""})");
  bus.setFocused(kOther, {.range = TextRange{0, 0}, .text = QStringLiteral("x")});
  EXPECT_EQ(QCoro::waitFor(service->gather()), std::nullopt);
  EXPECT_EQ(info().last(), QStringLiteral("DeepContext: nothing captured — continuing without context"));
  // This application in front: no process, so no caret read and only a window without a process is captured.
  workspace.frontmost->pid = workspace.own;
  log.clear();
  // The window of `kOther` is still in the list but isn't taken, so nothing is uploaded and no
  // further reply has to be queued.
  EXPECT_EQ(QCoro::waitFor(service->gather()), std::nullopt);
  EXPECT_EQ(info(), (QStringList{QStringLiteral("DeepContext: no capturable window"),
                                 QStringLiteral("DeepContext: nothing captured — continuing without context")}));
}

TEST_F(DeepContextServiceTest, JpegEncodingKeepsTheSizeAndRejectsANullImage) {
  // The encoder doesn't scale: the limit of 1600 is applied during the capture, before this step.
  const std::optional<QByteArray> jpeg = DeepContextService::encodeJPEG(picture(64, 48));
  ASSERT_TRUE(jpeg);
  // FF D8 is the marker that begins every JPEG stream.
  EXPECT_TRUE(jpeg->startsWith("\xFF\xD8"));
  EXPECT_EQ(jpegSize(*jpeg), QSize(64, 48));
  // A null image has no pixels to encode, and the result is none, not an empty byte array that
  // could be sent on.
  EXPECT_EQ(DeepContextService::encodeJPEG(QImage()), std::nullopt);
}

}  // namespace
}  // namespace sorvane::delivery
