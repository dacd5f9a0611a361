/*
 * Turns the catalog server's JSON answers into checked values and drives one synchronisation run
 * with them. The reading functions return false with a message, and CatalogSync turns that into a
 * thrown Stop, which run() catches beside DbError and stores in the Result. A run sets the address
 * first, then fetches the category list, and in the product modes walks Q_Sync three times. The
 * current row of Q_Sync is shared by syncProducts() and sendProduct(), so it must not move until a
 * row's send is over. A failed download or a malformed list stops the run as Stopped, while a
 * failed send makes it end as Failed.
 */
#include "exchange/core/CatalogSync.h"

#include "data/Photos.h"
#include "data/TSQL.h"
#include "db/DbError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>
#include <cstdio>
#include <limits>

namespace SyncProtocol {

namespace {

const QString kShape = QStringLiteral("Сервер прислал ответ неожиданного вида: ");

// Returning false here lets a check report and leave in one statement. A null error pointer is
// accepted and drops the message.
bool fail(QString* error, const QString& why) {
    if (error)
        *error = kShape + why;
    return false;
}

// Takes "data" out of the answer whatever its type. A "data" of null therefore passes here, and
// the callers refuse it when they test for an object or an array. Nothing is written to *data on
// failure.
bool dataOf(const QByteArray& body, QJsonValue* data, QString* error) {
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &pe);
    if (pe.error != QJsonParseError::NoError)
        return fail(error, QStringLiteral("это не JSON (%1).").arg(pe.errorString()));
    if (!doc.isObject())
        return fail(error, QStringLiteral("это не объект JSON."));
    const QJsonObject root = doc.object();
    if (!root.contains(QLatin1String("data")))
        return fail(error, QStringLiteral("нет \"data\"."));
    *data = root.value(QLatin1String("data"));
    return true;
}

// Once this returns true, every element is known to be an object, so callers may use toObject() on
// each without testing it. On failure *content may already hold the refused array and must not be
// used.
bool contentOf(const QJsonValue& data, QJsonArray* content, QString* error) {
    if (!data.isObject())
        return fail(error, QStringLiteral("\"data\" не объект."));
    const QJsonValue c = data.toObject().value(QLatin1String("content"));
    if (!c.isArray())
        return fail(error, QStringLiteral("\"data\".\"content\" не массив."));
    *content = c.toArray();
    for (const QJsonValue& v : *content) {
        if (!v.isObject())
            return fail(error, QStringLiteral("элемент \"content\" не объект."));
    }
    return true;
}

// A missing key reads as 0, "" or false; a value of another type is refused.
bool readInt(const QJsonObject& o, const char* key, qint64* out, QString* error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        *out = 0;
        return true;
    }
    // NaN as the default makes a non-number fail the finite test too. The range is that of 32 bits
    // although the result has 64: 2147483647 passes, 2147483648 is refused, and 3.5 is refused
    // because its floor is 3.
    const double d = v.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!v.isDouble() || !std::isfinite(d) || std::floor(d) != d ||
        std::fabs(d) > double(std::numeric_limits<qint32>::max()))
        return fail(error, QStringLiteral("\"%1\" не целое число.").arg(QLatin1String(key)));
    *out = qint64(d);
    return true;
}

bool readString(const QJsonObject& o, const char* key, QString* out, QString* error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out->clear();
        return true;
    }
    if (!v.isString())
        return fail(error, QStringLiteral("\"%1\" не строка.").arg(QLatin1String(key)));
    *out = v.toString();
    return true;
}

// There is no conversion from other types: 1 or "true" is refused, so a changed server format
// shows up as an error and not as a wrong flag.
bool readBool(const QJsonObject& o, const char* key, bool* out, QString* error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        *out = false;
        return true;
    }
    if (!v.isBool())
        return fail(error,
                    QStringLiteral("\"%1\" не логическое значение.").arg(QLatin1String(key)));
    *out = v.toBool();
    return true;
}

} // namespace

// The object is taken by value, so removing the key leaves the caller's object as it was.
QByteArray compactAscii(QJsonObject object) {
    object.remove(QLatin1String("lastTimeChange"));
    const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    QByteArray out;
    out.reserve(text.size() + 16);
    // Outside strings JSON holds ASCII only, so escaping every other character is exact.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x80) {
            out += char(u);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(u));
            out += buf;
        }
    }
    return out;
}

bool categoryList(const QByteArray& body, QJsonArray* items, QString* error) {
    QJsonValue data;
    return dataOf(body, &data, error) && contentOf(data, items, error);
}

// Appends to the products already collected, so one vector can gather all pages. If a later item
// is refused, the items before it stay in the vector, and the caller has to drop the whole
// collection on false.
bool productPage(const QByteArray& body, QVector<SyncStaging::ServerProduct>* products,
                 int* totalPages, QString* error) {
    QJsonValue data;
    QJsonArray content;
    if (!dataOf(body, &data, error) || !contentOf(data, &content, error))
        return false;
    qint64 pages = 0;
    if (!readInt(data.toObject(), "totalPages", &pages, error))
        return false;
    // A missing "totalPages" has been read as 0 and is accepted, as is 1000, while 1001 or -1 is
    // refused. The bound also makes the cast to int exact and limits how many requests one answer
    // can cause.
    if (pages < 0 || pages > MaxPages)
        return fail(
            error,
            QStringLiteral("\"totalPages\" = %1 (допустимо от 0 до %2).").arg(pages).arg(MaxPages));
    *totalPages = int(pages);
    products->reserve(products->size() + content.size());
    for (const QJsonValue& v : content) {
        const QJsonObject o = v.toObject();
        SyncStaging::ServerProduct p;
        if (!readInt(o, "article", &p.article, error) ||
            !readInt(o, "idOfParentCategory", &p.parent, error) ||
            !readString(o, "title", &p.title, error) ||
            !readString(o, "description", &p.description, error) ||
            !readString(o, "unit", &p.unit, error) || !readString(o, "photo", &p.photo, error) ||
            !readBool(o, "available", &p.available, error))
            return false;
        // A name that is not a file inside the server's folder counts as no photo.
        if (!p.photo.isEmpty() && !Photos::isBareFileName(p.photo))
            p.photo.clear();
        products->append(p);
    }
    return true;
}

// The two kinds of bad entry are treated differently: an element that is not a string refuses the
// whole answer, while a string that is not a bare file name is only skipped.
bool fileList(const QByteArray& body, QStringList* names, QString* error) {
    QJsonValue data;
    if (!dataOf(body, &data, error))
        return false;
    if (!data.isArray())
        return fail(error, QStringLiteral("\"data\" не массив."));
    const QJsonArray list = data.toArray();
    for (const QJsonValue& v : list) {
        if (!v.isString())
            return fail(error, QStringLiteral("имя файла не строка."));
        if (Photos::isBareFileName(v.toString()))
            names->append(v.toString());
    }
    return true;
}

bool article(const QByteArray& body, qint64* value, QString* error) {
    QJsonValue data;
    if (!dataOf(body, &data, error))
        return false;
    if (!data.isObject())
        return fail(error, QStringLiteral("\"data\" не объект."));
    qint64 art = 0;
    if (!readInt(data.toObject(), "article", &art, error))
        return false;
    // readInt() gives 0 for a missing or null "article", so this test refuses those answers as
    // well as zero and negative numbers.
    if (art <= 0)
        return fail(error, QStringLiteral("артикул %1 не положительный.").arg(art));
    *value = art;
    return true;
}

} // namespace SyncProtocol

// Only references are kept, so the database, the client and the listener must outlive this object.
CatalogSync::CatalogSync(TSQL& sql, ApiClient& client, Listener& listener)
    : m_sql(sql), m_client(client), m_listener(listener) {}

// Used for downloads, where going on without the answer makes no sense. Posts call the client
// directly because their failure is recorded and does not throw.
ApiClient::Reply CatalogSync::getChecked(const QString& addressTemplate) {
    ApiClient::Reply r = m_client.get(m_address.url(addressTemplate));
    if (!r.ok)
        throw Stop{r.error};
    return r;
}

// The failure flag and the counts are reset here, so one object can be run again. Stop and DbError
// do not leave this method; they become a Stopped result with their text.
CatalogSync::Result CatalogSync::run(int mode) {
    m_mode = mode;
    m_categoryFailed = false;
    m_counts = {};
    Result result;
    try {
        m_sql.Q_settings->refresh();
        QString error;
        if (!m_address.set(m_sql.Q_settings->fieldValue(QStringLiteral("_IP")),
                           m_sql.Q_settings->fieldValue(QStringLiteral("_Port")), &error))
            throw Stop{error};
        result.total = syncCatalog();
        bool ok = true;
        // Only one of the two parts adds to the total: syncCatalog() returns 0 outside Categories
        // mode, and in that mode no products are sent.
        if (mode != Categories) {
            int products = 0;
            ok = syncProducts(&products);
            result.total += products;
        }
        m_listener.setStatus(QStringLiteral("завершено..."));
        result.kind = ok && !m_categoryFailed ? Result::Kind::Done : Result::Kind::Failed;
    } catch (const Stop& s) {
        result.kind = Result::Kind::Stopped;
        result.error = s.error;
    } catch (const DbError& e) {
        result.kind = Result::Kind::Stopped;
        result.error = e.message();
    }
    // This stands after the handlers so that it runs for a normal end and for both caught
    // exceptions. A failure between setting a field and posting it can leave the row in edit, and
    // that edit is cancelled before the dataset closes.
    if (m_sql.Q_Sync->state() != Dataset::State::Browse && m_sql.Q_Sync->isActive())
        m_sql.Q_Sync->cancel();
    m_sql.Q_Sync->close();
    return result;
}

// Returns how many categories were posted. The walk goes over the local rows, so a category that
// exists only on the server is neither changed nor reported.
int CatalogSync::syncCatalog() {
    const ApiClient::Reply r = getChecked(ApiAddress::CategoryListTemplate);
    QJsonArray list;
    QString error;
    if (!SyncProtocol::categoryList(r.body, &list, &error))
        throw Stop{error};
    // A product run downloads the list too but changes no category on the server.
    if (m_mode != Categories)
        return 0;
    // The first item of each server id is its match.
    QHash<qint64, int> byId;
    for (int i = 0; i < list.size(); ++i) {
        const QJsonValue key = list.at(i).toObject().value(QLatin1String("categoryOfId"));
        // The default 0.5 is not a whole number, so a key of another type fails the floor test
        // too. Below 9e15 a double holds every integer exactly, so the cast cannot merge two
        // different ids.
        const double d = key.toDouble(0.5);
        if (key.isDouble() && std::floor(d) == d && std::fabs(d) < 9e15 &&
            !byId.contains(qint64(d)))
            byId.insert(qint64(d), i);
    }
    Dataset* q = m_sql.Q_Catalog_API;
    if (q->isActive())
        q->refresh();
    else
        q->open();
    int count = 0;
    for (q->first(); !q->eof(); q->next()) {
        if (syncCategory(list, byId))
            ++count;
    }
    q->close();
    return count;
}

// Returns true only for a category that was posted. False means either that nothing differed or
// that the send failed; m_categoryFailed tells the two apart.
bool CatalogSync::syncCategory(const QJsonArray& list, const QHash<qint64, int>& byId) {
    Dataset* q = m_sql.Q_Catalog_API;
    const qint64 id = q->fieldValue(QStringLiteral("_ID")).toLongLong();
    const qint64 parent = q->fieldValue(QStringLiteral("_ID_PARENT")).toLongLong();
    const QString title = q->fieldValue(QStringLiteral("_NAME")).toString();
    const bool available = q->fieldValue(QStringLiteral("_ACTIVE")).toBool();
    QJsonObject item;
    const auto match = byId.constFind(id);
    if (match != byId.constEnd()) {
        const QJsonObject o = list.at(*match).toObject();
        const QJsonValue p = o.value(QLatin1String("idOfParentCategory"));
        const QJsonValue t = o.value(QLatin1String("title"));
        const QJsonValue a = o.value(QLatin1String("available"));
        // Missing members compare as 0, "" and false. A server item without "available" therefore
        // equals a local row that is inactive, but is sent again when the local row is active.
        if (p.toDouble(0) == double(parent) && t.toString() == title &&
            a.toBool(false) == available && (a.isBool() || !available))
            return false;
        // Starting from the server's own object sends its other members back along with the three
        // replaced below. Without a match the item starts empty and carries those three alone.
        item = o;
    }
    item.insert(QStringLiteral("idOfParentCategory"), double(parent));
    item.insert(QStringLiteral("title"), title);
    item.insert(QStringLiteral("available"), available);
    const ApiClient::Reply r = m_client.postJson(m_address.url(ApiAddress::CategoryTemplate),
                                                 SyncProtocol::compactAscii(item));
    if (!r.ok) {
        // The run goes on with the other categories but does not end as a success.
        m_categoryFailed = true;
        return false;
    }
    ++m_counts.categories;
    return true;
}

// Replaces the staging table with the server's present state. syncProducts() calls it in Full mode
// before the first pass opens Q_Sync.
void CatalogSync::loadServerProducts() {
    m_listener.setType(QStringLiteral("полная"));
    m_listener.setStatus(QStringLiteral("запрос данных..."));
    QString error;
    QVector<SyncStaging::ServerProduct> products;
    int totalPages = 0;
    // Everything is downloaded and checked before the staging table changes, so a failed page
    // leaves both the table and the server as they were.
    {
        const ApiClient::Reply r = getChecked(ApiAddress::ProductListTemplate);
        m_listener.setStatus(QStringLiteral("обработка данных..."));
        if (!SyncProtocol::productPage(r.body, &products, &totalPages, &error))
            throw Stop{error};
    }
    // Page 0 is already done, so progress starts at 1. With three pages the loop asks for pages 1
    // and 2 and its steps end at 3; the lower bound of 1 serves an answer that reports no pages.
    m_listener.setProgress(1, qMax(totalPages, 1));
    for (int page = 1; page < totalPages; ++page) {
        QString address = ApiAddress::ProductListTemplate;
        // Changes a copy of the template, which has to contain the text "page=0": without it each
        // request would fetch the same page.
        address.replace(QLatin1String("page=0"), QStringLiteral("page=%1").arg(page));
        const ApiClient::Reply r = getChecked(address);
        // The page count of the first answer governs the loop, so a count that changes during the
        // download has no effect.
        int ignored = 0;
        if (!SyncProtocol::productPage(r.body, &products, &ignored, &error))
            throw Stop{error};
        m_listener.stepProgress();
    }
    m_listener.setStatus(QStringLiteral("запрос списка файлов..."));
    const ApiClient::Reply files = getChecked(ApiAddress::FileListTemplate);
    QStringList names;
    if (!SyncProtocol::fileList(files.body, &names, &error))
        throw Stop{error};
    m_listener.setStatus(QStringLiteral("обработка списка файлов..."));
    SyncStaging::replace(m_sql, products, names, [this] { m_listener.pulse(); });
}

// Sends the rows of the three passes and counts those that went through completely. The first row
// that fails ends the remaining rows and passes with false; *count then holds the rows before it,
// and run() closes the dataset.
bool CatalogSync::syncProducts(int* count) {
    *count = 0;
    m_listener.setProgress(0, 0);
    if (m_mode == Full) {
        loadServerProducts();
    } else {
        m_listener.setType(QStringLiteral("НЕ полная"));
        m_listener.setStatus(QStringLiteral("обработка данных..."));
    }
    static const char* const statuses[] = {"обработка изменений...", "обработка новых позиций...",
                                           "обработка изображений..."};
    Dataset* q = m_sql.Q_Sync;
    for (int pass = 0; pass < 3; ++pass) {
        // The parameter selects the rows of the pass, so the dataset is closed and opened again
        // for each value.
        q->close();
        q->setParam(QStringLiteral("_param"), pass);
        q->open();
        q->first();
        if (!q->isEmpty()) {
            m_listener.setStatus(QString::fromUtf8(statuses[pass]));
            m_listener.setProgress(
                0, q->aggregate(QStringLiteral("_ID"), Dataset::Aggregate::Count).toInt());
        }
        while (!q->eof()) {
            QJsonObject o;
            // In pass 1 the article goes out as 0 and the server's answer supplies the real one,
            // which sendProduct() writes to the row. The other passes send the article the row
            // has.
            o.insert(QStringLiteral("article"),
                     pass == 1 ? 0.0 : double(q->fieldValue(QStringLiteral("_ART")).toLongLong()));
            o.insert(QStringLiteral("idOfParentCategory"),
                     double(q->fieldValue(QStringLiteral("_ID_PARENT")).toLongLong()));
            o.insert(QStringLiteral("title"), q->fieldValue(QStringLiteral("_NAME")).toString());
            o.insert(QStringLiteral("available"),
                     q->fieldValue(QStringLiteral("_ACTIVE")).toBool());
            o.insert(QStringLiteral("description"),
                     q->fieldValue(QStringLiteral("_DESCRIPTION")).toString());
            o.insert(QStringLiteral("unit"),
                     q->fieldValue(QStringLiteral("_DIMENSION")).toString());
            if (pass > 0) {
                // A name that could not be a file on the server is not offered as one.
                const QString photo = q->fieldValue(QStringLiteral("_IMAGE_NAME")).toString();
                // An unusable name is sent as an empty string, so the "photo" key is present in
                // passes 1 and 2 and absent in pass 0.
                o.insert(QStringLiteral("photo"),
                         ApiClient::uploadableName(photo) ? photo : QString());
            }
            // Pass 0 needs neither the answer's article nor a photo. In the later passes
            // sendProduct() reads and writes the current row, so next() may come only after it.
            if (!sendProduct(o, pass > 0, pass > 0))
                return false;
            q->next();
            m_listener.stepProgress();
            ++*count;
        }
    }
    q->close();
    return true;
}

bool CatalogSync::sendProduct(QJsonObject object, bool readBack, bool withPhoto) {
    const QString prefix = QStringLiteral("Ошибка при отправке данных на сервер!. Сообщение - ");
    const ApiClient::Reply r = m_client.postJson(m_address.url(ApiAddress::ProductTemplate),
                                                 SyncProtocol::compactAscii(object));
    bool ok = r.ok;
    // A plain send fails without calling sendError(); the caller learns of it through the returned
    // false alone.
    if (!readBack && !ok)
        return false;
    if (ok)
        ++m_counts.products;
    if (readBack) {
        QString error = r.error;
        qint64 art = 0;
        // The message starts as that of the request. If the request succeeded but its answer is
        // refused, article() replaces it, so the box below shows whichever step failed.
        if (ok && SyncProtocol::article(r.body, &art, &error)) {
            Dataset* q = m_sql.Q_Sync;
            q->setFieldValue(QStringLiteral("_ART"), art);
            // The article is stored before the photo is tried, so a failed upload does not lose
            // it.
            q->post();
        } else {
            // The article stays as it was: a wrong answer never overwrites it.
            m_listener.sendError(prefix + error);
            ok = false;
        }
    }
    // The photo is tried even when the send or the read-back above failed. A successful upload
    // does not turn the result back to true.
    if (withPhoto) {
        Dataset* q = m_sql.Q_Sync;
        const QString name = q->fieldValue(QStringLiteral("_IMAGE_NAME")).toString();
        const QByteArray bytes = q->fieldValue(QStringLiteral("_IMAGE")).toByteArray();
        // Without a picture, or under a name that is not a bare file name, there is nothing to
        // upload: the photo counts as missing.
        if (!bytes.isEmpty() && ApiClient::uploadableName(name)) {
            const ApiClient::Reply up =
                m_client.postFile(m_address.url(ApiAddress::TransferTemplate), name, bytes);
            if (!up.ok) {
                m_listener.sendError(prefix + up.error);
                ok = false;
            } else {
                ++m_counts.photos;
            }
        }
    }
    return ok;
}
