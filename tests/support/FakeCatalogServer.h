#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVector>

class QTcpServer;
class QTcpSocket;

// A catalog server for tests and benchmarks: a local QTcpServer speaking enough HTTP/1.1
// (keep-alive, Content-Length bodies, a session cookie) to answer the program's requests under
// "/api/v1/" from its own lists, recording every request. Faults can be put on the requests whose
// path starts with a prefix: an error status, a body that is not JSON, an answer without "data",
// a wrong article, no answer at all (slow), or a connection reset.
class FakeCatalogServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                    // path and query
        QMap<QByteArray, QByteArray> headers; // names lower-case
        QByteArray body;
        int connection = 0; // which TCP connection carried it (1, 2, ...)
        // The one part of a multipart upload.
        QByteArray partHeaders;
        QByteArray partBody;
        QJsonObject json() const; // body parsed as an object (empty when not JSON)
    };

    enum class Fault { ErrorStatus, Garbage, MissingData, WrongArticle, Slow, Reset, Truncated };

    explicit FakeCatalogServer(QObject* parent = nullptr);
    ~FakeCatalogServer() override;

    quint16 port() const;

    // The server's lists.
    QJsonArray categories;
    QVector<QJsonObject> products;
    QStringList files;
    qint64 nextArticle = 900001;

    // Requests with a path starting with `prefix` (and of `method`, when given) get `fault`: the
    // `nth` such request only (1-based), or every one when nth is 0.
    void addFault(Fault fault, const QByteArray& prefix, int nth = 0,
                  const QByteArray& method = QByteArray());
    void clearFaults();

    QList<Request> requests;
    // Requests of a method whose path starts with `prefix`.
    QList<Request> requestsTo(const QByteArray& method, const QByteArray& prefix) const;
    int connectionsAccepted() const { return m_connections; }

private:
    struct FaultRule {
        Fault fault;
        QByteArray prefix;
        int nth;
        QByteArray method;
        int seen = 0;
    };
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& r);
    void reply(QTcpSocket* socket, int status, const QByteArray& body, bool setCookie);

    QTcpServer* m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QTcpSocket*, int> m_ids;
    QList<FaultRule> m_faults;
    int m_connections = 0;
};
