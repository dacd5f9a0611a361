/*
 * Sends HTTP requests to the catalog server synchronously and builds the addresses they go to. The
 * request methods start a call on the shared network manager and pass the reply to wait(), which
 * runs a nested event loop, collects the body, sorts the outcome into one Reply and deletes the
 * network reply. ApiAddress is separate: set() checks and stores host and port, and url() then
 * fills them into a template. Failures come back as message texts, not exceptions.
 */
#include "exchange/core/ApiClient.h"

#include "data/Photos.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

// url() finds the placeholders as literal text, so their spelling here and there must stay the
// same.
const QString ApiAddress::CategoryTemplate = QStringLiteral("http://[ip]:[port]/api/v1/category");
const QString ApiAddress::ProductTemplate = QStringLiteral("http://[ip]:[port]/api/v1/product");
const QString ApiAddress::TransferTemplate = QStringLiteral("http://[ip]:[port]/api/v1/transfer/");
const QString ApiAddress::CategoryListTemplate =
    QStringLiteral("http://[ip]:[port]/api/v1/category?page=0&size=2460");
const QString ApiAddress::ProductListTemplate =
    QStringLiteral("http://[ip]:[port]/api/v1/product?page=0&size=2000");
const QString ApiAddress::FileListTemplate =
    QStringLiteral("http://[ip]:[port]/api/v1/transfer/download/list");

ApiClient::ApiClient(QObject* parent) : QObject(parent), m_nam(new QNetworkAccessManager(this)) {
    // The server is on the shop's own network: no proxy, and a redirect is not followed (it
    // would send the body elsewhere) but counts as a failed request.
    m_nam->setProxy(QNetworkProxy::NoProxy);
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_nam->setCookieJar(new QNetworkCookieJar(m_nam));
}

ApiClient::~ApiClient() = default;

void ApiClient::setTimeouts(int requestMs, int uploadMs) {
    m_timeoutMs = requestMs;
    m_uploadTimeoutMs = uploadMs;
}

void ApiClient::setMaxReplyBytes(qint64 bytes) {
    m_maxReplyBytes = bytes;
}

ApiClient::Reply ApiClient::get(const QUrl& url) {
    return wait(m_nam->get(QNetworkRequest(url)), m_timeoutMs);
}

ApiClient::Reply ApiClient::postJson(const QUrl& url, const QByteArray& body) {
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
    return wait(m_nam->post(request, body), m_timeoutMs);
}

// postFile() puts the name between quotes without escaping it, so a quote inside would end the
// file name early.
bool ApiClient::uploadableName(const QString& fileName) {
    return Photos::isBareFileName(fileName) && !fileName.contains(QLatin1Char('"'));
}

ApiClient::Reply ApiClient::postFile(const QUrl& url, const QString& fileName,
                                     const QByteArray& bytes) {
    // A refused name returns before anything is sent, with status 0 and ok false.
    if (!uploadableName(fileName)) {
        Reply r;
        r.error = QStringLiteral("Недопустимое имя файла фотографии: \"%1\".").arg(fileName);
        return r;
    }
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setRawHeader("Content-Disposition",
                      QByteArrayLiteral("form-data; name=\"file\"; filename=\"") +
                          fileName.toUtf8() + '"');
    part.setRawHeader("Content-Type", "multipart/form-data");
    part.setBody(bytes);
    multi->append(part);
    QNetworkReply* reply = m_nam->post(QNetworkRequest(url), multi);
    // The parts must live until the upload is done. Owned by the reply, they are freed when wait()
    // deletes it.
    multi->setParent(reply);
    return wait(reply, m_uploadTimeoutMs);
}

ApiClient::Reply ApiClient::wait(QNetworkReply* reply, int timeoutMs) {
    Reply r;
    bool timedOut = false;
    bool tooBig = false;
    // Timers and other non-input events still run in this nested loop, so the caller's objects can
    // be re-entered during a request.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // The limit covers the whole exchange and is not restarted by arriving data. abort() makes the
    // reply emit finished, which ends the loop.
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    // The body is taken as it arrives, so a reply larger than the cap is never held whole.
    connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        r.body += reply->readAll();
        if (r.body.size() > m_maxReplyBytes) {
            tooBig = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A reply that has already finished will not emit the signal again, so entering the loop would
    // leave nothing to quit it.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    if (!tooBig && !timedOut)
        r.body += reply->readAll();
    // Without a status line the attribute is an invalid QVariant, which toInt() turns into 0.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The order matters. An aborted reply may already carry status 200, so the two flags come
    // first. Qt also reports a 404 as a network error, so the status is tested before error() to
    // put the number in the message; an unfollowed 302 ends there too.
    if (timedOut) {
        r.error = QStringLiteral("Сервер не ответил за %1 с.").arg(timeoutMs / 1000.0);
    } else if (tooBig) {
        r.error = QStringLiteral("Ответ сервера больше %1 МБ.").arg(m_maxReplyBytes / 1048576.0);
    } else if (r.status != 0 && (r.status < 200 || r.status > 299)) {
        r.error = QStringLiteral("Сервер ответил ошибкой %1.").arg(r.status);
    } else if (reply->error() != QNetworkReply::NoError) {
        r.error = QStringLiteral("Ошибка соединения с сервером: ") + reply->errorString();
    } else if (r.status == 0) {
        r.error = QStringLiteral("Сервер не прислал ответ HTTP.");
    } else {
        r.ok = true;
    }
    if (!r.ok)
        r.body.clear();
    // Deleted at once: a run's later requests wait in nested loops, where deferred deletes of
    // the earlier replies (and their bodies) would pile up until the run ends.
    delete reply;
    return r;
}

namespace {

// A host name of letters, digits and hyphens in dot-separated labels (RFC 1123).
bool isHostName(const QString& s) {
    // The lookahead limits the whole name to 253 characters; each label has 1 to 63 and neither
    // starts nor ends with a hyphen.
    static const QRegularExpression re(QStringLiteral(
        "^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,"
        "61}[A-Za-z0-9])?)*$"));
    return re.match(s).hasMatch();
}

bool isIPv4(const QString& s) {
    static const QRegularExpression re(
        QStringLiteral("^(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?"
                       "\\d)){3}$"));
    return re.match(s).hasMatch();
}

} // namespace

QString ApiAddress::checkMessage(const QVariant& ip, const QVariant& port) {
    const QString host = ip.isNull() ? QString() : ip.toString().trimmed();
    bool portOk = false;
    const int p = port.isNull() ? 0 : port.toString().trimmed().toInt(&portOk);
    const bool digitsOnly = host.contains(QRegularExpression(QStringLiteral("^[0-9.]+$")));
    const bool hostOk = digitsOnly ? isIPv4(host) : isHostName(host);
    if (!hostOk)
        return QStringLiteral("Неверный адрес сервера API: \"%1\". Укажите IP-адрес (например, "
                              "192.168.1.10) в окне \"Настройки API\".")
            .arg(host);
    if (!portOk || p < 1 || p > 32767)
        return QStringLiteral("Неверный порт сервера API: \"%1\". Укажите порт от 1 до 32767 в "
                              "окне \"Настройки API\".")
            .arg(port.isNull() ? QString() : port.toString());
    return QString();
}

// On failure the earlier host and port stay stored but isValid() turns false. A non-null `error`
// is written either way, empty on success.
bool ApiAddress::set(const QVariant& ip, const QVariant& port, QString* error) {
    const QString message = checkMessage(ip, port);
    m_valid = message.isEmpty();
    if (m_valid) {
        m_ip = ip.toString().trimmed();
        // Rebuilt from the number, so "0080" is stored as "80".
        m_port = QString::number(port.toString().trimmed().toInt());
    }
    if (error)
        *error = message;
    return m_valid;
}

QUrl ApiAddress::url(const QString& addressTemplate) const {
    QString text = addressTemplate;
    text.replace(QLatin1String("[ip]"), m_ip);
    text.replace(QLatin1String("[port]"), m_port);
    return QUrl(text, QUrl::StrictMode);
}
