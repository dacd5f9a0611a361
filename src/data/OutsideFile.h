#pragma once

#include <QByteArray>
#include <QString>

// Files that come from outside the shop (orders, workbooks, export files, photos) are read and
// written only through these, so that none of them can hang the program (a named pipe, a
// device), exhaust its memory (a link to /dev/zero, a huge file) or redirect a write through a
// symbolic link, and every refusal names its real reason in Russian.
namespace OutsideFile {

// Why a file was refused; None when it is fine.
// HeldDatabase: one of the files the open database consists of (see DatabaseFiles), which
// nothing but the database engine may open.
enum class Problem {
    None,
    NotFound,
    Folder,
    NotRegular,
    Empty,
    TooLarge,
    Unreadable,
    HeldDatabase
};

struct Check {
    Problem problem = Problem::None;
    qint64 size = 0;
    QString message; // Russian, naming the file; empty when problem is None
    bool ok() const { return problem == Problem::None; }
};

// What the file at `path` is, after following links, without opening it (the data file of the
// shop may be looked at this way: nothing but SQLite may open it). `maxBytes` < 0: no cap.
Check inspect(const QString& path, qint64 maxBytes, bool emptyAllowed = false);

// A file opened for reading: a regular file (checked on the open descriptor, so a file swapped
// for a pipe between the check and the open is still refused), non-empty unless allowed, at
// most `maxBytes`. The descriptor closes with the object unless taken.
class Reader {
public:
    Reader(const QString& path, qint64 maxBytes, bool emptyAllowed = false);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const Check& check() const { return m_check; }
    bool ok() const { return m_check.ok(); }
    // The whole file, read no further than the cap even when it grows meanwhile; on failure
    // the check says why.
    QByteArray readAll();
    // Hands the descriptor over (to a library that reads it itself); -1 when not ok.
    int take();

private:
    void fail(Problem p, const QString& message);
    QString m_path;
    qint64 m_maxBytes;
    int m_fd = -1;
    Check m_check;
};

// The whole of a checked file; `message` empty on success.
struct Contents {
    QByteArray bytes;
    QString message;
    bool ok() const { return message.isEmpty(); }
};
Contents read(const QString& path, qint64 maxBytes, bool emptyAllowed = false);

// A file written beside its final name and renamed over it when complete: the old file (or a
// link of that name, never what it points to) is replaced only by a whole new one, and a
// failed write leaves the old one in place.
class ReplacingWriter {
public:
    explicit ReplacingWriter(const QString& path);
    ~ReplacingWriter(); // removes the temporary file unless committed
    ReplacingWriter(const ReplacingWriter&) = delete;
    ReplacingWriter& operator=(const ReplacingWriter&) = delete;

    bool open();
    bool write(const QByteArray& bytes);
    bool commit();
    // Russian, naming the file; empty while nothing failed.
    const QString& error() const { return m_error; }

private:
    void fail(int err, const char* what);
    QString m_path;
    QByteArray m_temp;
    int m_fd = -1;
    bool m_committed = false;
    QString m_error;
};

// Writes `bytes` as the file `path` through a ReplacingWriter; returns the Russian error, empty
// on success.
QString writeReplacing(const QString& path, const QByteArray& bytes);

// Creates the folder `path` (its parent must exist); returns the Russian error, empty on
// success. A folder or anything else already of that name is an error.
QString createFolder(const QString& path);

// The Russian text of a system error number (errno), for messages about files.
QString systemErrorText(int err);

// "12,5 МБ" style size for messages.
QString sizeText(qint64 bytes);

} // namespace OutsideFile
