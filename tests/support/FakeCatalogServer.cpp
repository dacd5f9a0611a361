/*
 * Answers HTTP requests on the local host from lists held in memory. Bytes gather in a buffer kept
 * for each socket until a whole request is there; it is then parsed, recorded in requests and
 * answered from the same slot. Fault rules are tried before the lists are touched, so a POST that
 * meets a fault stores nothing. All of this runs from socket signals, so the event loop must turn
 * before a request is answered.
 */
#include "support/FakeCatalogServer.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

// A body that is valid JSON but not an object, such as an array, also gives an empty object.
QJsonObject FakeCatalogServer::Request::json() const {
    return QJsonDocument::fromJson(body).object();
}

FakeCatalogServer::FakeCatalogServer(QObject* parent)
    : QObject(parent), m_server(new QTcpServer(this)) {
    // The shop stores the port as a smallint: the server takes a free one below 32768.
    const quint16 first = quint16(20000 + QRandomGenerator::global()->bounded(12000));
    // The start lies between 20000 and 31999. The search steps up by one until a port can be
    // listened on, going from 32767 back to 20000.
    for (quint16 p = first; p != first - 1 && !m_server->listen(QHostAddress::LocalHost, p);)
        p = p >= 32767 ? 20000 : quint16(p + 1);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting sockets, so the queue is emptied. Ids are not
        // reused after a disconnect, so equal ids mean the same connection.
        while (QTcpSocket* s = m_server->nextPendingConnection()) {
            m_ids.insert(s, ++m_connections);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadable(s); });
            // deleteLater is needed because this slot runs inside the socket's own signal. The
            // hash entries go at once, even while onReadable is still running after an abort.
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                m_buffers.remove(s);
                m_ids.remove(s);
                s->deleteLater();
            });
        }
    });
}

FakeCatalogServer::~FakeCatalogServer() = default;

quint16 FakeCatalogServer::port() const {
    return m_server->serverPort();
}

// The rule starts with nothing seen, so nth counts from this call on. Rules are tried in the order
// they were added.
void FakeCatalogServer::addFault(Fault fault, const QByteArray& prefix, int nth,
                                 const QByteArray& method) {
    m_faults.append({fault, prefix, nth, method, 0});
}

void FakeCatalogServer::clearFaults() {
    m_faults.clear();
}

// The prefix is compared with the whole target, so it may reach into the query.
QList<FakeCatalogServer::Request> FakeCatalogServer::requestsTo(const QByteArray& method,
                                                                const QByteArray& prefix) const {
    QList<Request> out;
    for (const Request& r : requests)
        if (r.method == method && r.target.startsWith(prefix))
            out << r;
    return out;
}

// readyRead may bring part of a request or several at once. The loop takes out each complete one
// and leaves the rest in the buffer for the next call.
void FakeCatalogServer::onReadable(QTcpSocket* socket) {
    QByteArray& buf = m_buffers[socket];
    buf += socket->readAll();
    for (;;) {
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        Request r;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        // Index 0 is the request line. Names are lowered because HTTP header names ignore case; a
        // repeated header keeps its last value.
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                 lines[i].mid(colon + 1).trimmed());
        }
        // The 4 is the length of the blank line's CR LF CR LF: with end at 100 and a length of 20,
        // the request is complete at 124 bytes. Without Content-Length the body counts as empty.
        const int length = r.headers.value("content-length", "0").toInt();
        if (buf.size() < end + 4 + length)
            return;
        r.body = buf.mid(end + 4, length);
        buf.remove(0, end + 4 + length);
        r.connection = m_ids.value(socket);
        if (r.headers.value("content-type").startsWith("multipart/form-data")) {
            const QByteArray ct = r.headers.value("content-type");
            const QByteArray boundary =
                "--" + ct.mid(ct.indexOf("boundary=") + 9).replace("\"", "");
            // Only the first part is cut out. With boundary=X the marker is --X, 3 bytes, and its
            // CR LF adds 2, so the part's headers start at 5; if headEnd is 45 they are 40 bytes
            // long and the part's body starts at 49.
            const int start = r.body.indexOf(boundary);
            const int headEnd = r.body.indexOf("\r\n\r\n", start);
            const int next = r.body.indexOf("\r\n" + boundary, headEnd);
            if (start >= 0 && headEnd > 0 && next > 0) {
                r.partHeaders =
                    r.body.mid(start + boundary.size() + 2, headEnd - start - boundary.size() - 2);
                r.partBody = r.body.mid(headEnd + 4, next - headEnd - 4);
            }
        }
        // Recorded before answering, so requests that are reset or left unanswered are listed too.
        requests.append(r);
        answer(socket, r);
        // A reset removes the buffer through the disconnected slot, so buf must not be touched
        // again.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

// Content-Length is taken from the body given, so even cut JSON travels as a complete HTTP answer.
void FakeCatalogServer::reply(QTcpSocket* socket, int status, const QByteArray& body,
                              bool setCookie) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) +
                      (status == 200 ? " OK" : " Error") +
                      "\r\nContent-Type: application/json;charset=UTF-8\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n";
    if (setCookie)
        head += "Set-Cookie: SESSION=fake-session-1; Path=/\r\n";
    socket->write(head + "\r\n" + body);
}

void FakeCatalogServer::answer(QTcpSocket* socket, const Request& r) {
    const QByteArray path =
        r.target.left(r.target.indexOf('?') < 0 ? r.target.size() : r.target.indexOf('?'));
    const bool cookie = !r.headers.value("cookie").contains("SESSION=");
    // A rule that is not yet due lets later rules see the request; one that fires ends the search,
    // so later rules do not count it. With nth 2, the first match only raises seen to 1, the
    // second fires and the third passes.
    for (FaultRule& f : m_faults) {
        if (!r.target.startsWith(f.prefix) || (!f.method.isEmpty() && f.method != r.method))
            continue;
        ++f.seen;
        if (f.nth != 0 && f.seen != f.nth)
            continue;
        switch (f.fault) {
        case Fault::ErrorStatus:
            return reply(socket, 500, "{\"error\":\"boom\"}", cookie);
        case Fault::Garbage:
            return reply(socket, 200, "<html>not json</html>", cookie);
        case Fault::MissingData:
            return reply(socket, 200, "{\"result\":{\"content\":[]}}", cookie);
        case Fault::Truncated:
            return reply(socket, 200, "{\"data\":{\"content\":[{\"categoryOfId\":1,", cookie);
        case Fault::WrongArticle:
            return reply(socket, 200, "{\"data\":{\"article\":\"abc\"}}", cookie);
        case Fault::Slow:
            return; // never answered
        case Fault::Reset:
            socket->abort();
            return;
        }
    }
    auto envelope = [](const QJsonValue& data) {
        return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}})
            .toJson(QJsonDocument::Compact);
    };
    const QUrlQuery query(QString::fromLatin1(r.target.mid(path.size() + 1)));
    if (r.method == "GET" && path == "/api/v1/category") {
        return reply(socket, 200, envelope(QJsonObject{{QStringLiteral("content"), categories}}),
                     cookie);
    }
    if (r.method == "GET" && path == "/api/v1/product") {
        // Pages count from 0. With 5 products and size 2 there are (5 + 1) / 2 = 3 pages, and page
        // 2 holds only index 4. The minimum size of 1 prevents a division by zero.
        const int page = query.queryItemValue(QStringLiteral("page")).toInt();
        const int size = qMax(1, query.queryItemValue(QStringLiteral("size")).toInt());
        QJsonArray content;
        for (int i = page * size; i < qMin(int(products.size()), (page + 1) * size); ++i)
            content.append(products[i]);
        const int pages = int((products.size() + size - 1) / size);
        return reply(socket, 200,
                     envelope(QJsonObject{{QStringLiteral("content"), content},
                                          {QStringLiteral("totalPages"), pages}}),
                     cookie);
    }
    if (r.method == "GET" && path == "/api/v1/transfer/download/list") {
        return reply(socket, 200, envelope(QJsonArray::fromStringList(files)), cookie);
    }
    if (r.method == "POST" && path == "/api/v1/category") {
        QJsonObject o = r.json();
        categories.append(o);
        return reply(socket, 200, envelope(o), cookie);
    }
    if (r.method == "POST" && path == "/api/v1/product") {
        QJsonObject o = r.json();
        // A missing, zero or negative article means a new product, numbered from nextArticle. A
        // positive one replaces the stored product whole, or is added under that number when none
        // has it.
        qint64 art = qint64(o.value(QStringLiteral("article")).toDouble());
        if (art <= 0) {
            art = nextArticle++;
            o.insert(QStringLiteral("article"), double(art));
            products.append(o);
        } else {
            bool found = false;
            for (QJsonObject& p : products) {
                if (qint64(p.value(QStringLiteral("article")).toDouble()) == art) {
                    p = o;
                    found = true;
                }
            }
            if (!found)
                products.append(o);
        }
        return reply(socket, 200, envelope(QJsonObject{{QStringLiteral("article"), double(art)}}),
                     cookie);
    }
    if (r.method == "POST" && path == "/api/v1/transfer/") {
        const int at = r.partHeaders.indexOf("filename=\"");
        if (at >= 0) {
            // The 10 skips filename=" so the name runs up to the closing quote. Only the name is
            // kept in files.
            const int from = at + 10;
            files.append(QString::fromUtf8(
                r.partHeaders.mid(from, r.partHeaders.indexOf('"', from) - from)));
        }
        return reply(socket, 200, envelope(QStringLiteral("ok")), cookie);
    }
    reply(socket, 404, "{}", cookie);
}
