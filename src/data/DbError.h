#pragma once

#include <QString>
#include <stdexcept>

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
                     const QString& kind = QStringLiteral("EDatabaseError"))
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code),
          m_kind(kind) {}

    const QString& message() const { return m_message; }
    qint64 code() const { return m_code; }
    const QString& kind() const { return m_kind; }
    // The text of the standard error box: kind, " сообщение ", message.
    QString displayText() const { return m_kind + QStringLiteral(" сообщение ") + m_message; }

private:
    QString m_message;
    qint64 m_code;
    QString m_kind;
};
