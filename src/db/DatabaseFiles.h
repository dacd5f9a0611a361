#pragma once

#include <QString>

// The files SQLite holds open in this process: every open database file with its write-ahead
// log, shared-memory index and rollback journal. SQLite's locks on a file are POSIX record locks,
// which belong to the process and all go when ANY descriptor of that file is closed: a program
// part that opened and closed one of these files itself (to read, sniff, hash, copy or replace
// it) would silently leave the database unlocked, so that another process checkpoints and
// deletes the log the program still writes into. Whatever reads or writes a file named from
// outside (a file dialog, a name in an imported file) asks here first. Safe from any thread.
namespace DatabaseFiles {

// Registers the database file at `path` as open for as long as the object lives (counted: the
// same file may be open through several handles).
class Held {
public:
    explicit Held(const QString& path);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    QString m_path;
};

void hold(const QString& path);
void release(const QString& path);

// True when `path`, existing or not, names one of the files above under any name that reaches
// it (a link, another spelling of the folder, a hard link).
bool isHeld(const QString& path);
// The message for such a path.
QString refusalText(const QString& path);
// Throws DbError with refusalText when isHeld(path).
void refuse(const QString& path);

} // namespace DatabaseFiles
