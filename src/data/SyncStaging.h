#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class TSQL;

// The staging copy of the catalog server's product list (_TEMP_MAT) and the rows the procedure
// Sync works out from it. The procedure and the dataset Q_Sync run the same statement, so what a
// window walks through is exactly what the procedure returns.
namespace SyncStaging {

// One product as the server listed it.
struct ServerProduct {
    qint64 article = 0;
    qint64 parent = 0;
    QString title;
    QString description;
    QString unit;
    QString photo; // empty when the server named none, or named something that is not a file
    bool available = false;
};

// The rows of pass `param`: 0 = materials the server has (by positive article) that differ here
// in category, name, description, availability or unit; 1 = materials whose article the server
// does not have; 2 = materials the server has, with a photo here that the server lacks or holds
// under another name. Columns _ID, _ID_PARENT, _ART, _NAME, _DESCRIPTION, _ACTIVE, _DIMENSION,
// _IMAGE_NAME, then `extraColumns` (", NULL AS _IMAGE" for the procedure), ordered by _ID.
// Compares with the list the counter bound as :counter staged. Throws DbError for any other pass.
QString rowsStatement(int param, const QString& extraColumns = QString());

// Replaces the staged list in one transaction: the products in order, then the photo marks of
// every staged row whose photo name is in `storedPhotos`. A failure leaves the old list as it
// was. `pulse` (may be empty) is called every few thousand rows, so a window can repaint.
void replace(TSQL& sql, const QVector<ServerProduct>& products, const QStringList& storedPhotos,
             const std::function<void()>& pulse = {});

} // namespace SyncStaging
