/*
 * Aborts a network reply when a single-shot timer fires, marking the reply so that
 * deadlineExpired() can recognise the cause.
 */
#include "platform/WholeRequestDeadline.h"

#include <QNetworkReply>
#include <QTimer>

namespace sorvane::platform {

namespace {

constexpr const char* kExpired = "sorvaneDeadlineExpired";

}  // namespace

void abortAfter(QNetworkReply& reply, std::chrono::milliseconds deadline) {
  auto* timer = new QTimer(&reply);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, &reply, [&reply] {
    if (reply.isFinished()) return;
    // Set before abort(), which emits finished(): handlers of that signal may already ask
    // deadlineExpired().
    reply.setProperty(kExpired, true);
    reply.abort();
  });
  timer->start(deadline);
}

bool deadlineExpired(const QNetworkReply& reply) { return reply.property(kExpired).toBool(); }

}  // namespace sorvane::platform
