#pragma once
// The context readers seen through the delegate's seams: the selection for select-to-edit and the deep context of
// a dictation, and the relay as the OCR request sees it. The adapters own their reader or service; the bus, the
// workspace, the relay configuration and the ticket service outlive them.

#include "src/delivery/DeepContextService.h"
#include "src/delivery/RelayAccess.h"
#include "src/delivery/SelectionReader.h"
#include "src/online/RelayAuthService.h"
#include "src/online/RelayConfig.h"
#include "src/online/RelayRequest.h"
#include "src/shell/DeepContextGathering.h"
#include "src/shell/SelectionReading.h"

#include <memory>

namespace sorvane {

class SelectionReaderAdapter final : public SelectionReading {
 public:
  explicit SelectionReaderAdapter(delivery::SelectionReader::Platform platform) : reader_(platform) {}
  std::optional<QString> readSelection() override { return reader_.readSelection(); }

 private:
  delivery::SelectionReader reader_;
};

class DeepContextAdapter final : public DeepContextGathering {
 public:
  explicit DeepContextAdapter(std::unique_ptr<delivery::DeepContextService> service) : service_(std::move(service)) {}
  QCoro::Task<std::optional<DeepContextData>> gather() override { return service_->gather(); }
  void cancel() override { service_->cancel(); }

 private:
  std::unique_ptr<delivery::DeepContextService> service_;
};

// The relay's configuration and login ticket for the OCR request.
class RelayAccessAdapter final : public delivery::RelayAccess {
 public:
  RelayAccessAdapter(const online::RelayConfig& config, online::RelayAuthService& auth) : config_(config), auth_(auth) {}

  QUrl baseUrl() const override { return config_.baseUrl(); }
  QNetworkRequest request(const QString& path, const QByteArray& contentType, const QString& ticket,
                          std::chrono::milliseconds timeout) const override {
    return online::RelayRequest::withTicket(config_, path, contentType, ticket, timeout);
  }
  QCoro::Task<quillon::Expected<QString, QString>> ticket() override {
    online::RelayAuthService::TicketResult result = co_await auth_.ticket();
    if (!result) co_return quillon::unexpected(online::describe(result.error()));
    co_return *result;
  }
  void invalidateTicket() override { auth_.invalidate(); }

 private:
  const online::RelayConfig& config_;
  online::RelayAuthService& auth_;
};

}  // namespace sorvane
