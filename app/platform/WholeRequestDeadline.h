#pragma once
// A deadline for a whole network request. Qt's transfer timeout counts only inactivity, so a server that sends a
// byte now and then keeps a request alive for ever; this one aborts the reply once the time has passed since the
// call, however the transfer goes. For every request to the relay (RelayRequest).

#include <chrono>

class QNetworkReply;

namespace sorvane::platform {

// Arms the deadline on `reply` (the timer belongs to the reply and goes with it).
void abortAfter(QNetworkReply& reply, std::chrono::milliseconds deadline);
// True when the deadline, not the server or the caller, ended the reply.
bool deadlineExpired(const QNetworkReply& reply);

}  // namespace sorvane::platform
