#pragma once

#include <QString>
#include <stdexcept>

class QSqlError;

// A database error as the windows see it: the kind of error (shown as the first part of the
// standard error text), the server-style error code that start-up recovery looks at, and the
// message. Every failure of the data layer is thrown as a DbError; nothing in the data layer
// shows a message itself.
class DbError : public std::runtime_error {
public:
    // Codes the start-up recovery handles itself.
    static constexpr qint64 InstanceMissing = 0x89C50107; // the per-user instance does not exist
    static constexpr qint64 CannotOpenDatabase = 4060;    // the attached database cannot be opened
    static constexpr qint64 Generic = 50000;              // any other database error
    static constexpr qint64 Refused = 50001;              // a procedure refused its arguments

    explicit DbError(const QString& message, qint64 code = Generic,
                     const QString& kind = QStringLiteral("EDatabaseError"), int sqliteCode = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code), m_kind(kind),
          m_sqliteCode(sqliteCode) {}

    // The error of an SQLite call: `rc` is its result code, `detail` SQLite's own text, `context`
    // (optional) what was being done. The message is the Russian text of sqliteText(rc), SQLite's
    // text kept after it for the support; codes without a text of their own keep SQLite's text.
    static DbError fromSqlite(int rc, const QString& detail, const QString& context = QString(),
                              qint64 code = Generic);
    // The same for an error reported through Qt SQL (its native code is SQLite's result code).
    static DbError fromSql(const QSqlError& e, const QString& context = QString(),
                           qint64 code = Generic);
    // The error of a database server: `sqlState` is its five-character SQLSTATE, `detail` the
    // server's own text. The message is the Russian text of serverText(), the server's text kept
    // after it; sqliteCode() is SQLite's code for the same condition, so that recovery and the
    // checks below read server errors as they read SQLite's.
    static DbError fromServer(const QString& sqlState, const QString& detail,
                              const QString& context = QString(), qint64 code = Generic);
    // What the user reads for an SQLSTATE (empty for errors of a statement itself).
    static QString serverText(const QString& sqlState);
    // What the user reads for an SQLite result code: what happened and what to do about it.
    // Empty for codes that have no text of their own (errors of a statement itself).
    static QString sqliteText(int rc);
    // Whether the result code says the file itself is damaged or no database (as opposed to the
    // disk, the folder or another program being in the way).
    static bool isDamage(int rc);
    // Whether the result code says something around the file is in the way (disk full or
    // failing, no rights, a lock held elsewhere, no memory): the file itself may be sound.
    static bool isEnvironmentFault(int rc);
    // Whether the result code is the engine's refusal of the statement itself (a table or
    // column it does not know, a syntax error), not of the file or the disk.
    static bool isStatementFault(int rc);

    const QString& message() const { return m_message; }
    qint64 code() const { return m_code; }
    const QString& kind() const { return m_kind; }
    // SQLite's primary result code behind the error; 0 when it did not come from SQLite.
    int sqliteCode() const { return m_sqliteCode; }
    // The server's SQLSTATE behind the error; empty when it did not come from a server.
    const QString& sqlState() const { return m_sqlState; }
    // Whether the whole transaction may simply be run again: the server undid it to resolve a
    // conflict with another counter's (a serialization failure, a deadlock).
    bool isRetryable() const {
        return m_sqlState == QLatin1String("40001") || m_sqlState == QLatin1String("40P01");
    }
    // The text of the standard error box: kind, " сообщение ", message.
    QString displayText() const { return m_kind + QStringLiteral(" сообщение ") + m_message; }

private:
    QString m_message;
    qint64 m_code;
    QString m_kind;
    int m_sqliteCode;
    QString m_sqlState;
};
