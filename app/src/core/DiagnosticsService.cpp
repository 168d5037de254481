/*
 * Records crashes through process-wide handlers and builds the text file for a log export. The
 * handlers are static and reach the instance's record writer only through gWriter, while
 * gRecording, once taken, is not released, so a crash during recording cannot start a second
 * record. An export has two halves: reading the system log, which may run on a worker thread, and
 * finishExport(), which adds the crash file and writes the result. Both exportLogs() overloads
 * share that second half.
 */
#include "src/core/DiagnosticsService.h"

#include "platform/ThreadSignalStack.h"

#include "src/core/AppSettings.h"
#include "src/core/Types.h"

#include "platform/linux/JournalLogExportReader.h"

#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QSaveFile>
#include <QStringDecoder>

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace sorvane {

namespace {

// The writer the process-wide handlers use; set once by installCrashHandler().
std::atomic<CrashRecordWriter*> gWriter{nullptr};
// Only the first crashing thread records; a second one goes straight to the default action.
std::atomic_flag gRecording = ATOMIC_FLAG_INIT;

constexpr int kFatalSignals[] = {SIGILL, SIGABRT, SIGFPE, SIGSEGV, SIGBUS, SIGTRAP};
constexpr size_t kAltStackSize = 128 * 1024;

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end of the bytes count as an error instead of being
  // held for a next call. The error flag is meaningful only after the decoded text has been
  // converted to a QString.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

std::string demangled(const char* name) {
  int status = 0;
  // The result is allocated with malloc, hence the free below, which also accepts null. When
  // demangling fails the raw name is kept.
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && readable ? readable : name;
  std::free(readable);
  return out;
}

}  // namespace

// The writer is built from the members, not from the parameters, which have been moved from by
// then; this relies on writer_ being declared after folder_ and versionString_.
DiagnosticsService::DiagnosticsService(QString folder, QString versionString, platform::LogExportReader& reader,
                                       const Clock& clock, platform::Logger logger)
    : folder_(std::move(folder)),
      versionString_(std::move(versionString)),
      reader_(reader),
      clock_(clock),
      logger_(std::move(logger)),
      writer_(std::make_unique<CrashRecordWriter>(QFile::encodeName(folder_).toStdString(),
                                                  versionString_.toStdString())) {}

DiagnosticsService::~DiagnosticsService() {
  // The worker uses reader_ through this object, so it must end before the members go.
  if (exportWorker_.joinable()) exportWorker_.join();
  CrashRecordWriter* mine = writer_.get();
  // Clears the global pointer only if it still refers to this instance's writer; another
  // instance's handler registration stays.
  gWriter.compare_exchange_strong(mine, nullptr);
}

DiagnosticsService& DiagnosticsService::shared() {
  // Declared before the service so that it is destroyed after it: the service's destructor may
  // still wait for a worker that is reading.
  static platform::JournalLogExportReader reader;
  static DiagnosticsService service(appSupportDirectory(), AppSettings::versionString(), reader);
  return service;
}

QString DiagnosticsService::crashFilePath() const { return QString::fromStdString(writer_->path()); }

void DiagnosticsService::installCrashHandler() {
  // Stored before any handler is installed, because a handler that finds no writer records
  // nothing.
  gWriter.store(writer_.get());
  std::set_terminate(&DiagnosticsService::handleUncaughtException);

  // A stack overflow leaves no stack to run the handler on; give it its own.
  static char* altStack = new char[kAltStackSize];
  stack_t stack{};
  stack.ss_sp = altStack;
  stack.ss_size = kAltStackSize;
  stack.ss_flags = 0;
  // A failure here is only logged: the handlers still go in and run on the normal stack, so just
  // the stack overflow case is lost.
  if (sigaltstack(&stack, nullptr) != 0) {
    logger_.error("Alternate signal stack unavailable: %{public}s", {QString::fromLocal8Bit(std::strerror(errno))});
  }
  struct sigaction action {};
  action.sa_handler = &DiagnosticsService::handleSignal;
  // With an empty mask only the signal being handled is blocked. A different fatal signal raised
  // inside the handler therefore nests, finds gRecording taken and goes to the default action.
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  for (const int signalNumber : kFatalSignals) sigaction(signalNumber, &action, nullptr);

  logger_.info("Crash handler installed");
}

void DiagnosticsService::handleSignal(int signalNumber) {
  if (!gRecording.test_and_set()) {
    if (CrashRecordWriter* writer = gWriter.load()) {
      char kind[32] = "signal ";
      // Decimal signal number without printf (not async-signal-safe).
      char digits[12];
      int n = 0;
      unsigned value = static_cast<unsigned>(signalNumber);
      // Digits come out lowest first, so 11 / 10 style division needs the second loop to reverse
      // them: 12 is stored as '2', '1' and copied back as "12". The prefix, at most ten digits and
      // the NUL fit easily in kind.
      do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
      } while (value != 0 && n < 11);
      size_t k = std::strlen(kind);
      while (n > 0) kind[k++] = digits[--n];
      kind[k] = '\0';
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      writer->append(kind, "-", nullptr, 0, now.tv_sec);
    }
  }
  signal(signalNumber, SIG_DFL);
  // The signal is blocked while its handler runs, so the raised one stays pending and takes the
  // default action once this function returns.
  raise(signalNumber);
}

void DiagnosticsService::handleUncaughtException() {
  std::type_info* type = abi::__cxa_current_exception_type();
  CrashRecordWriter* writer = gWriter.load();
  // The flag is tested last so that it is taken only when a record will really be written. With no
  // exception in flight, the abort below reaches handleSignal() with the flag still free and is
  // recorded as a signal.
  if (type != nullptr && writer != nullptr && !gRecording.test_and_set()) {
    std::string detail = demangled(type->name()) + ": ";
    try {
      // Rethrowing is the way to get at what(), since only the type is known here. A thrown int
      // lands in the second catch and gives "int: -".
      std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
      detail += e.what();
    } catch (...) {
      detail += "-";
    }
    void* frames[CrashRecordWriter::kMaxStackLines];
    const int depth = backtrace(frames, CrashRecordWriter::kMaxStackLines);
    // One malloc block holds the array and its strings, so a single free releases both, after
    // append() has used them. If it is null, the record is written without stack lines.
    char** symbols = backtrace_symbols(frames, depth);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    writer->append("NSException", detail.c_str(), symbols, symbols ? static_cast<size_t>(depth) : 0, now.tv_sec);
    std::free(symbols);
    // One crash, one record: the abort below must not add a "signal 6" record of its own.
    signal(SIGABRT, SIG_DFL);
  }
  std::abort();
}

void DiagnosticsService::appendCrashRecord(const QString& kind, const QString& detail, const QStringList& stack) {
  std::vector<QByteArray> lines;
  for (qsizetype i = 0; i < stack.size() && i < CrashRecordWriter::kMaxStackLines; ++i) lines.push_back(stack[i].toUtf8());
  // These pointers refer to bytes owned by lines, which must stay alive and unchanged until
  // append() returns.
  std::vector<const char*> pointers;
  for (const QByteArray& line : lines) pointers.push_back(line.constData());
  writer_->append(kind.toUtf8().constData(), detail.toUtf8().constData(), pointers.data(), pointers.size(),
                  static_cast<time_t>(clock_.now().toSecsSinceEpoch()));
}

bool DiagnosticsService::exportLogs(const QString& destination) {
  return finishExport(destination, reader_.read(platform::Logger::kSubsystem, kExportWindow));
}

void DiagnosticsService::exportLogs(const QString& destination, QObject* context, std::function<void(bool)> done) {
  // The worker posts to a relay that lives on the caller's thread and is deleted only by that post, so the worker
  // never touches `context`, which may be destroyed at any time; the guard is checked on the caller's thread.
  auto* relay = new QObject;
  relay->moveToThread(context->thread());
  QPointer<QObject> guard(context);
  // Assigning to a thread that is still joinable would call std::terminate, so even a finished
  // worker is joined. If the earlier read is still running, the caller waits here.
  if (exportWorker_.joinable()) exportWorker_.join();  // the previous export has read its log already
  exportWorker_ = std::thread([this, destination, relay, guard, done = std::move(done)]() mutable {
    const platform::ThreadSignalStack signalStack;
    platform::LogReadResult log = reader_.read(platform::Logger::kSubsystem, kExportWindow);
    QMetaObject::invokeMethod(
        relay,
        [this, destination, relay, guard, log = std::move(log), done = std::move(done)] {
          // When the context is gone, finishExport() is skipped as well, so no file is written.
          if (guard) done(finishExport(destination, log));
          delete relay;
        },
        Qt::QueuedConnection);
  });
}

bool DiagnosticsService::finishExport(const QString& destination, const platform::LogReadResult& log) {
  // Returns before the destination is opened, so a file already there keeps its content.
  if (log.status == platform::LogReadResult::Status::FailedToStart) {
    logger_.error("Log export failed to start: %{public}s", {log.error});
    return false;
  }

  QString text = QStringLiteral("# ") + versionString_ + QLatin1Char('\n');
  text += QStringLiteral("# exported: ") + clock_.now().toUTC().toString(Qt::ISODate) + QLatin1Char('\n');
  QFile crashFile(crashFilePath());
  if (crashFile.open(QIODevice::ReadOnly)) {
    // A crash file that is missing, empty or not UTF-8 just leaves its section out; the export
    // goes on.
    const std::optional<QString> crashes = decodeUtf8(crashFile.readAll());
    if (crashes && !crashes->isEmpty()) text += QStringLiteral("\n## crash records\n") + *crashes + QLatin1Char('\n');
  }
  text += QStringLiteral("\n## log (last 30m)\n");
  if (log.status == platform::LogReadResult::Status::NoSystemLog) {
    text += kNoSystemLogText.arg(log.error) + QLatin1Char('\n');
  } else {
    // The fallback text replaces only undecodable output; an empty log adds nothing after the
    // heading.
    text += decodeUtf8(log.output).value_or(QStringLiteral("(no entries)"));
  }

  QSaveFile file(destination);
  const QByteArray bytes = text.toUtf8();
  // The destination is replaced only by commit(), so a failed or short write leaves the old file
  // in place. The length is compared in UTF-8 bytes, not in characters.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    logger_.error("Log export failed to write: %{public}s", {file.errorString()});
    return false;
  }
  logger_.info("Logs exported (%{public}ld bytes)", {static_cast<long long>(log.output.size())});
  return true;
}

}  // namespace sorvane
