#include "db/SqliteCheckpoint.h"

#include <sqlite3.h>

BackgroundCheckpoint::~BackgroundCheckpoint() {
    wait();
}

void BackgroundCheckpoint::wait() {
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundCheckpoint::start(const QString& file) {
    wait();
    const QByteArray path = file.toUtf8();
    m_thread = std::thread([path] {
        sqlite3* db = nullptr;
        // A handle of the same engine in the same process: its locks and those of the program's
        // own handle are kept apart by the engine, whichever closes first.
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            // The handle learns that the file keeps a log only once it has read it.
            // Passive: copies what no reader needs, never waits for readers or writers. A
            // failure leaves the log as it was, for the next checkpoint.
            if (sqlite3_exec(db, "PRAGMA main.schema_version", nullptr, nullptr, nullptr) ==
                SQLITE_OK)
                sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        sqlite3_close(db);
    });
}
