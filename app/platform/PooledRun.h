#pragma once
// Runs work on a thread pool the way every pooled task of the application runs: the worker thread gets its
// alternate signal stack first (see ThreadSignalStack), so a crash there still leaves a record.
//
//   QFuture<int> answer = platform::runPooled(&pool, [] { return 42; });

#include "platform/ThreadSignalStack.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace sorvane::platform {

template <typename Work>
auto runPooled(QThreadPool* pool, Work work) {
  return QtConcurrent::run(pool, [work = std::move(work)]() mutable {
    ThreadSignalStack::ensureForCurrentThread();
    return work();
  });
}

}  // namespace sorvane::platform
