#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <thread>

class DbConnection;
class QObject;

// Today's backup written while the program works on: the copy reads the data file through a
// handle of its own in a thread of its own (SQLite's online backup), or, for a shop on a
// server, pg_dump runs as a child process, so the window does not wait for it. What it has to say
// arrives in the creating thread when it ends. Destroying the object stops a running copy and waits
// for it; a stopped copy leaves no file behind.
class BackgroundBackup : public QObject {
    Q_OBJECT
public:
    explicit BackgroundBackup(QObject* parent = nullptr);
    ~BackgroundBackup() override;

    // Removes the old backups and makes the folder here (throwing DbError, as the backup does),
    // then starts the copy of the database open on `c`. False when today's backup exists or a
    // copy is still running: nothing was started.
    bool start(DbConnection& c);
    bool isRunning() const;
    // Stops a running copy and waits until its thread has ended; `finished` is not emitted.
    void cancel();

signals:
    // The copy has ended: `path` of the backup written, or `error` (Russian) when it failed.
    void finished(const QString& path, const QString& error);

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    QObject* m_dump = nullptr; // the server's copy (ServerShop::Job) while it runs
};
