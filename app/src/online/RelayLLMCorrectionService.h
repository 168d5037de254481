#pragma once
// The relay's language-model client: both calls POST to "/v1/llm/correct" with the login ticket and the client's
// identity headers, and sort the answer into one of four outcomes. A correction always asks for the task
// "selfCorrection"; a select edit always sends its four keys. Nothing is retried here: a 401 makes the ticket
// provider forget its ticket, so that the next relay call of any client fetches a new one.
//
// Log lines (category "LLMCorrectionService", default level), each starting with the caller's label:
//   "<label> declined (status=<status>, code=<relay error code or ->)"
//   "<label> unavailable: <reason>"
// A cancelled call logs nothing. Request and answer texts are never logged.
//
// Threads: a main-thread object; the calls resume on the main thread.

#include "src/online/LLMCorrectionService.h"
#include "src/online/RelayAuthService.h"
#include "src/online/RelayConfig.h"

#include "common/Expected.h"
#include "platform/Logger.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace sorvane::online {

class RelayLLMCorrectionService final : public QObject, public LLMCorrectionService {
  Q_OBJECT

 public:
  static inline const QString kPath = QStringLiteral("/v1/llm/correct");
  static constexpr std::chrono::seconds kTimeout{60};

  // `config`, `auth` and `log` outlive the client. `session` none: the client makes its own.
  RelayLLMCorrectionService(const RelayConfig& config, RelayAuthService& auth,
                            QNetworkAccessManager* session = nullptr,
                            platform::SystemLog& log = platform::SystemLog::standard());
  ~RelayLLMCorrectionService() override;

  QCoro::Task<LLMCorrectionOutcome> correct(CorrectRequest request, QString label,
                                            std::stop_token cancel = {}) override;
  QCoro::Task<SelectEditOutcome> selectEdit(SelectEditRequest request, QString label,
                                            std::stop_token cancel = {}) override;

  // The idle and whole-request time-out of each call (kTimeout unless a test sets another).
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  // The request bodies as sent (compact JSON, snake_case keys).
  static QByteArray correctBody(const CorrectRequest& request);
  static QByteArray selectEditBody(const SelectEditRequest& request);
  // A 2xx body decoded, or why it does not decode.
  static quillon::Expected<CorrectResponse, QString> decodeCorrectResponse(const QByteArray& body);
  static quillon::Expected<SelectEditResponse, QString> decodeSelectEditResponse(const QByteArray& body);

 private:
  enum class Ending { answered, declined, unavailable, cancelled };
  struct Exchange {
    Ending ending = Ending::unavailable;
    QByteArray body;  // the 2xx body when answered
  };

  // Ticket, POST, status: everything both calls share. `label` names the call in the log lines.
  QCoro::Task<Exchange> exchange(QByteArray body, QString label, std::stop_token cancel);
  // The exchange, then the 2xx body decoded by `decode` (an undecodable one is unavailable).
  template <class Response>
  QCoro::Task<LLMOutcome<Response>> call(QByteArray body, QString label, std::stop_token cancel,
                                         quillon::Expected<Response, QString> (*decode)(const QByteArray&));
  void logUnavailable(const QString& label, const QString& reason) const;

  const RelayConfig& config_;
  RelayAuthService& auth_;
  QNetworkAccessManager* session_;
  std::unique_ptr<QNetworkAccessManager> ownSession_;
  platform::Logger logger_;
  std::chrono::milliseconds timeout_ = kTimeout;
};

}  // namespace sorvane::online
