#pragma once

#include "data/Enums.h"

#include <QString>

// The four printed documents of a sale. Each caller has one button per kind, named as below;
// the name tells the report window which document and which figures to print.
enum class PrintKind {
    Sale,        // "PrintSale": the A4 invoice in the shop's figures
    Check,       // "PrintCheck": the till receipt in the shop's figures
    SaleClient,  // "PrintSaleClient": the invoice in the client's figures
    CheckClient, // "PrintCheckClient": the receipt in the client's figures
};

namespace print_kinds {

inline QString buttonName(PrintKind kind) {
    switch (kind) {
    case PrintKind::Sale:
        return QStringLiteral("PrintSale");
    case PrintKind::Check:
        return QStringLiteral("PrintCheck");
    case PrintKind::SaleClient:
        return QStringLiteral("PrintSaleClient");
    case PrintKind::CheckClient:
        return QStringLiteral("PrintCheckClient");
    }
    return QString();
}

inline QString caption(PrintKind kind) {
    switch (kind) {
    case PrintKind::Sale:
        return QStringLiteral("Печать");
    case PrintKind::Check:
        return QStringLiteral("Чек");
    case PrintKind::SaleClient:
        return QStringLiteral("Печать (Клиент)");
    case PrintKind::CheckClient:
        return QStringLiteral("Чек (Клиент)");
    }
    return QString();
}

// The kind of a button name; false for a name that is none of the four.
inline bool fromButtonName(const QString& name, PrintKind* kind) {
    for (PrintKind k :
         {PrintKind::Sale, PrintKind::Check, PrintKind::SaleClient, PrintKind::CheckClient})
        if (name == buttonName(k)) {
            *kind = k;
            return true;
        }
    return false;
}

inline bool isCheck(PrintKind kind) {
    return kind == PrintKind::Check || kind == PrintKind::CheckClient;
}

inline bool isClient(PrintKind kind) {
    return kind == PrintKind::SaleClient || kind == PrintKind::CheckClient;
}

// The button's tag: which stored printer applies (1 the receipt printer, 0 the invoice printer).
inline int tag(PrintKind kind) {
    return isCheck(kind) ? 1 : 0;
}

// The report window's mode for the kind.
inline ReportKind mode(PrintKind kind) {
    return isCheck(kind) ? ReportKind::Receipt : ReportKind::Invoice;
}

} // namespace print_kinds
