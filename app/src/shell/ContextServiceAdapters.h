#pragma once
// The context readers seen through the delegate's seams: the selection for select-to-edit and the deep context of
// a dictation. The adapters own their reader or service; the bus and the workspace outlive them.

#include "src/delivery/DeepContextService.h"
#include "src/delivery/SelectionReader.h"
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

}  // namespace sorvane
