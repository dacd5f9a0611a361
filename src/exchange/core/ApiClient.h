#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

class QNetworkAccessManager;
class QNetworkReply;

// The HTTP client of the catalog server. Requests are synchronous: each one waits (the event
// loop runs without user input, so windows repaint) until the answer is complete, the time-out
// has passed, or the answer has grown beyond the cap; the last two count as failures, as does any
// status outside 2xx. One network manager serves a whole run, so connections are reused and the
// cookies the server sets are sent back on later requests.
class ApiClient : public QObject {
    Q_OBJECT
public:
    struct Reply {
        bool ok = false;
        int status = 0;  // HTTP status, 0 when none arrived
        QByteArray body; // the answer's body (also on an error status)
        QString error;   // why the request failed, in Russian; empty when ok
    };

    static constexpr int DefaultTimeoutMs = 30000;
    static constexpr int DefaultUploadTimeoutMs = 120000;
    static constexpr qint64 DefaultMaxReplyBytes = 64LL * 1024 * 1024;

    explicit ApiClient(QObject* parent = nullptr);
    ~ApiClient() override;

    void setTimeouts(int requestMs, int uploadMs);
    void setMaxReplyBytes(qint64 bytes);

    Reply get(const QUrl& url);
    // POST of a JSON body with Content-Type "application/json;charset=UTF-8".
    Reply postJson(const QUrl& url, const QByteArray& body);
    // POST of a multipart/form-data body with one part: field "file", file name `fileName`, part
    // type "multipart/form-data", the bytes as they are. The caller has checked the name
    // (uploadableName).
    Reply postFile(const QUrl& url, const QString& fileName, const QByteArray& bytes);

    // A photo name that may go into the part's header: a bare file name (Photos::isBareFileName)
    // that also holds no quote.
    static bool uploadableName(const QString& fileName);

private:
    Reply wait(QNetworkReply* reply, int timeoutMs);

    QNetworkAccessManager* m_nam;
    int m_timeoutMs = DefaultTimeoutMs;
    int m_uploadTimeoutMs = DefaultUploadTimeoutMs;
    qint64 m_maxReplyBytes = DefaultMaxReplyBytes;
};

// The server's address from the settings row: every "[ip]" of a template is replaced by `_IP`
// and every "[port]" by `_Port`. The address must be an IPv4 address or a host name and the port
// 1 to 32767, so that nothing in the settings can change what a request's path is.
class ApiAddress {
public:
    // False (with the message to show) when the fields do not make an address.
    bool set(const QVariant& ip, const QVariant& port, QString* error);
    bool isValid() const { return m_valid; }
    // The template with its placeholders filled in.
    QUrl url(const QString& addressTemplate) const;

    static QString checkMessage(const QVariant& ip, const QVariant& port); // empty when fine

    static const QString CategoryTemplate;
    static const QString ProductTemplate;
    static const QString TransferTemplate;
    static const QString CategoryListTemplate;
    static const QString ProductListTemplate;
    static const QString FileListTemplate;

private:
    QString m_ip;
    QString m_port;
    bool m_valid = false;
};
