#pragma once

#include <QString>
#include <stdexcept>

// An error whose message is written for the user (Russian) and shown as it is.
class MessageError : public std::runtime_error {
public:
    explicit MessageError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};
