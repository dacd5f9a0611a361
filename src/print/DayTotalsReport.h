#pragma once

#include "data/DayTotals.h"
#include "print/ExcelSheet.h"
#include "print/ReportLayout.h"

// The day's totals on paper: a receipt for the till roll (88.5 mm) and a one-sheet workbook.
namespace DayTotalsReport {

// "Итоги дня dd.MM.yyyy".
QString title(const DayTotals::Totals& t);
report::Document receipt(const DayTotals::Totals& t, const QString& shopName);
xl::Sheet sheet(const DayTotals::Totals& t, const QString& shopName);

} // namespace DayTotalsReport
