#pragma once
// A speech stream connection that a test drives: it records what the client hands it and raises the socket's
// events on demand, with the close code the socket would report.

#include "src/online/SttStreamConnection.h"

#include <QByteArrayList>
#include <QStringList>

#include <memory>

namespace sorvane::online {

struct ScriptedSttConnectionLog {
  std::optional<QNetworkRequest> opened;
  QByteArrayList binary;
  QStringList text;
  int closes = 0;
  int aborts = 0;
  int closeCode = 1000;  // what the socket reports; 1000 also after a drop, as Qt's socket does
  std::optional<QString> sendFailure;
  bool closeDisconnectsAtOnce = false;  // close() reports the disconnection before it returns, as Qt's socket may
  bool destroyed = false;
};

class ScriptedSttConnection final : public SttStreamConnection {
 public:
  explicit ScriptedSttConnection(std::shared_ptr<ScriptedSttConnectionLog> log) : log_(std::move(log)) {}
  ~ScriptedSttConnection() override { log_->destroyed = true; }

  void setHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }
  void open(const QNetworkRequest& request) override { log_->opened = request; }
  std::optional<QString> sendBinary(const QByteArray& message) override {
    if (log_->sendFailure) return log_->sendFailure;
    log_->binary << message;
    return std::nullopt;
  }
  std::optional<QString> sendText(const QString& message) override {
    if (log_->sendFailure) return log_->sendFailure;
    log_->text << message;
    return std::nullopt;
  }
  void close() override {
    ++log_->closes;
    if (log_->closeDisconnectsAtOnce) disconnected();
  }
  void abort() override { ++log_->aborts; }
  int closeCode() const override { return log_->closeCode; }

  // The socket's events.
  void connected() { if (auto h = handlers_.connected) h(); }
  void textMessage(const QString& text) { if (auto h = handlers_.textMessage) h(text); }
  void aboutToClose() { if (auto h = handlers_.aboutToClose) h(); }
  void disconnected() { if (auto h = handlers_.disconnected) h(); }
  void error(const QString& description) { if (auto h = handlers_.error) h(description); }

 private:
  std::shared_ptr<ScriptedSttConnectionLog> log_;
  Handlers handlers_;
};

}  // namespace sorvane::online
