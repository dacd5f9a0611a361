#pragma once

#include <QList>
#include <QString>

class TSQL;

// What the Excel documents read beyond the shared datasets: the sections a price or stock list
// can be made of, and the delivery details of one recorded sale.
namespace ExcelData {

struct Section {
    int id = 0;
    QString name;
};

// The active sections of the catalog (the categories right under the root row), in id order.
QList<Section> sections(TSQL& sql);

struct SaleHeader {
    bool found = false;
    QString num; // "Накладная №  " and the id
    QString buyer;
    QString address;
    bool lift = false;
    bool parking = false;
    int floor = 0;
    int porch = 0;
    QString dateTime; // as stored
};

// The sale's header fields; found is false when there is no such sale. Throws DbError.
SaleHeader saleHeader(TSQL& sql, int saleId);

} // namespace ExcelData
