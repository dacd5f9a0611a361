/*
 * Runs one backup copy at a time beside the program, choosing the route by engine: a
 * ServerBackupJob for Postgres, otherwise a thread that copies the data file. The thread shares a
 * State with the object: cancel asks the copy to stop, running marks the run as unfinished. Both
 * routes end by emitting finished on the object, the thread by way of a queued call. cancel stops
 * either route, and the destructor relies on it.
 */
#include "data/BackgroundBackup.h"

#include "data/ServerShop.h"
#include "data/ShopFiles.h"
#include "db/DbConnection.h"
#include "db/DbError.h"

#include <atomic>

struct BackgroundBackup::State {
    std::atomic_bool cancel{false};
    std::atomic_bool running{false};
};

BackgroundBackup::BackgroundBackup(QObject* parent)
    : QObject(parent), m_state(std::make_shared<State>()) {}

BackgroundBackup::~BackgroundBackup() {
    cancel();
}

bool BackgroundBackup::isRunning() const {
    return m_state->running.load() || m_dump;
}

void BackgroundBackup::cancel() {
    delete m_dump; // stops pg_dump and removes what it wrote
    m_dump = nullptr;
    m_state->cancel = true;
    // The flag is set before this join, so the copy can see it and the wait stays short.
    if (m_thread.joinable())
        m_thread.join();
    // A cancelled thread returns without queuing the call that clears this flag, so it is cleared
    // here.
    m_state->running = false;
}

bool BackgroundBackup::start(DbConnection& c) {
    if (isRunning())
        return false;
    if (m_thread.joinable())
        m_thread.join();
    const QString target = ShopFiles::prepareBackup(ShopFiles::backupExtensionOf(c));
    if (target.isEmpty())
        return false;
    if (!c.hasDatabase())
        throw DbError(QStringLiteral("Не удалось создать резервную копию: нет подключения к базе "
                                     "данных."),
                      DbError::CannotOpenDatabase);
    if (c.engine() == DbEngine::Postgres) {
        auto* job = new ServerBackupJob(c.serverAddress(), target, this);
        m_dump = job;
        connect(job, &ServerBackupJob::finished, this, [this, job, target](const QString& error) {
            m_dump = nullptr;
            job->deleteLater();
            emit finished(error.isEmpty() ? target : QString(), error);
        });
        return true;
    }
    // The file name is read before the thread starts, so the thread never touches the connection.
    const QString data = c.fileName();
    // Each run gets a fresh State, since a cancel flag left set by an earlier stop would end the
    // new copy.
    m_state = std::make_shared<State>();
    m_state->running = true;
    std::shared_ptr<State> state = m_state;
    m_thread = std::thread([this, state, data, target] {
        QString error;
        try {
            ShopFiles::backupFileTo(data, target, state->cancel);
        } catch (const DbError& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (state->cancel.load())
            return;
        // The object outlives the thread (its destructor waits for it); a call still queued
        // when it goes is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, state, target, error] {
                // The join comes before running is cleared: assigning a new thread to a joinable
                // m_thread would terminate the program.
                if (m_thread.joinable())
                    m_thread.join();
                state->running = false;
                emit finished(error.isEmpty() ? target : QString(), error);
            },
            Qt::QueuedConnection);
    });
    return true;
}
