#pragma once

#include "db/DbConnection.h"
#include "db/DbError.h"

#include <QRandomGenerator>
#include <QThread>

// A write the server undid to resolve a conflict with another counter (a deadlock, a
// serialization failure) left nothing behind, so it may simply run again. run() does that for
// work that opens the outermost transaction of its connection: up to kAttempts times in all,
// after a short random pause, longer at each attempt, that keeps the two counters from meeting
// again in step. Inside a caller's transaction the error goes to the caller, whose whole
// transaction the server undid; any other error goes through at once.
namespace ConflictRetry {

constexpr int kAttempts = 5;

template <class Work> auto run(DbConnection& c, Work&& work) -> decltype(work()) {
    const bool outermost = !c.inTransaction();
    for (int attempt = 1;; ++attempt) {
        try {
            return work();
        } catch (const DbError& e) {
            if (!outermost || !e.isRetryable() || attempt >= kAttempts)
                throw;
        }
        QThread::msleep(QRandomGenerator::global()->bounded(2, 10 + 20 * attempt));
    }
}

} // namespace ConflictRetry
