#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

class TSQL;

// What the catalog's editors do to materials, beyond the in-place edits of Q_EditMaterials:
// stock added, a material taken off sale, its photo, the current order's line brought to a new
// price, and a new product with its opening arrival. Every change is written to the database at
// once; the datasets that show it are re-read here. Throws DbError.
namespace Materials {

// Adds `count` (negative subtracts) to the stock of material `id` relative to what the database
// holds now, so sales made while the editor stood on the row are kept; then Q_EditMaterials'
// current record is re-read.
void addStock(TSQL& sql, int id, double count);

// Re-reads row `row` of Q_EditMaterials (made its current record) before it is edited in place,
// so that an edit starts from the stock and prices the database holds now.
void rereadForEdit(TSQL& sql, int row);

// Whether the stock the database holds for the materials of rows [first, last] of
// Q_EditMaterials (what a grid shows) differs from the rows' values; the list is then run again,
// keeping its current record. Nothing is read while the list is being edited. Returns whether
// it was run again.
bool followStock(TSQL& sql, int first, int last);

// Takes the current material of Q_EditMaterials off sale (_ACTIVE false) and re-runs the list.
void removeCurrent(TSQL& sql);

// Stores a picture (already through Photos::accept) as the current material's photo, under its
// name; an empty `bytes` clears both. The current record is re-read.
void setCurrentPhoto(TSQL& sql, const QByteArray& bytes, const QString& name);

// After an edit of material `id`: when it is a line of the current temporary order, that line
// is repriced at the material's retail price (its sum is count x price) and Q_Order_Materials
// re-read. Returns whether a line was repriced.
bool repriceCurrentOrderLine(TSQL& sql, int id);

// The article a new product gets: the highest article plus one, 1 for an empty catalog.
qint64 nextArticle(TSQL& sql);

// Whether the shop has no material on sale at all (a new shop, before its first import or
// product): the catalog browser then shows what to do first instead of an empty list.
bool catalogEmpty(TSQL& sql);

// The distinct suppliers of the arrivals journal, in alphabetical order.
QStringList suppliers(TSQL& sql);

struct NewProduct {
    int category = 0;
    int unit = 0;
    QString name;
    QString description;
    double priceOptV = 0;
    double priceRozn = 0;
    double count = 0;
    QString supplier;
    QByteArray image; // empty: no photo
    QString imageName;
    QString barcode; // empty: none
};

struct Added {
    qint64 id = 0;
    qint64 article = 0;
};

// Inserts the material with the next article (and its barcode, checked as barcodeProblem does)
// and records its opening stock as an arrival dated now with the event "Новый товар", in one
// transaction. The stock is the material's _COUNT: the
// arrival row only tells where it came from and adds nothing. Q_EditMaterials and Q_Materials
// are re-run afterwards, Q_Materials on its last row.
Added addProduct(TSQL& sql, const NewProduct& p);

// Why `code` cannot be the barcode of material `id` (0: a new material): its form
// (Barcodes::problem) or another material, on sale or not, holding it already. Empty when it can;
// an empty code (no barcode) always can.
QString barcodeProblem(TSQL& sql, qint64 id, const QString& code);

// The material on sale that a scanned or typed code names exactly: the one with that barcode,
// else the one with that article (the code as a whole number). 0 when none does.
int findByCode(TSQL& sql, const QString& code);

// What the quantity box tells of a material found by its code: name, unit, retail price, stock.
struct Summary {
    int id = 0;
    QString name;
    QString unit;
    QVariant priceRozn;
    QVariant stock;
};
// 0 id when the material is gone.
Summary summary(TSQL& sql, int id);

} // namespace Materials
