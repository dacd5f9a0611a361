#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include "data/SyncStaging.h"
#include "exchange/core/ApiClient.h"

class TSQL;

// What the catalog server's answers are read as. Every answer is checked for its whole shape
// before anything is taken from it: a body that is not JSON, lacks "data", or holds values of
// another type is refused with a message, so a broken server never looks like an empty one.
namespace SyncProtocol {

// Pages of the product list the program follows at most (2,000 products each).
constexpr int MaxPages = 1000;

// Compact JSON with every character outside ASCII written as a \u escape; "lastTimeChange" is
// left out.
QByteArray compactAscii(QJsonObject object);

// "data"."content" of the category list.
bool categoryList(const QByteArray& body, QJsonArray* items, QString* error);
// One page of the product list: its products and "data"."totalPages".
bool productPage(const QByteArray& body, QVector<SyncStaging::ServerProduct>* products,
                 int* totalPages, QString* error);
// "data" of the stored photo list; names that are not bare file names are left out.
bool fileList(const QByteArray& body, QStringList* names, QString* error);
// "data"."article" of a product send: a positive article.
bool article(const QByteArray& body, qint64* value, QString* error);

} // namespace SyncProtocol

// One run of the synchronisation with the catalog server: the category pass, and in the product
// modes the download into the staging table and the three passes of the procedure Sync, each row
// walked through the dataset Q_Sync. It shows nothing itself: the window is told the type,
// status and progress lines and the error boxes to show through the Listener.
class CatalogSync {
public:
    enum Mode { Categories = 0, Full = 2 }; // any other non-zero mode: products, no download

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void setType(const QString& text) = 0;
        virtual void setStatus(const QString& text) = 0;
        virtual void setProgress(int position, int maximum) = 0;
        virtual void stepProgress() = 0;
        // The error box of a failed read-back or photo upload; the run goes on to its end.
        virtual void sendError(const QString& text) = 0;
        // Called during long local work, so the window can repaint.
        virtual void pulse() {}
    };

    struct Result {
        enum class Kind {
            Done,    // every send succeeded: "Обновлено - total"
            Failed,  // a send failed: the run's failure box
            Stopped, // a download, an answer's shape, the address or the database failed: `error`
        };
        Kind kind = Kind::Done;
        int total = 0;
        QString error;
    };

    CatalogSync(TSQL& sql, ApiClient& client, Listener& listener);

    // The address is taken from the settings row (Q_settings) and checked before any request.
    Result run(int mode);

    // What was posted, for tests and benchmarks: categories, products and photos sent.
    struct Counts {
        int categories = 0;
        int products = 0;
        int photos = 0;
    };
    Counts counts() const { return m_counts; }

private:
    struct Stop {
        QString error;
    };
    int syncCatalog();
    bool syncCategory(const QJsonArray& list, const QHash<qint64, int>& byId);
    void loadServerProducts();
    bool syncProducts(int* count);
    bool sendProduct(QJsonObject object, bool readBack, bool withPhoto);
    ApiClient::Reply getChecked(const QString& addressTemplate);

    TSQL& m_sql;
    ApiClient& m_client;
    Listener& m_listener;
    ApiAddress m_address;
    int m_mode = 0;
    bool m_categoryFailed = false;
    Counts m_counts;
};
