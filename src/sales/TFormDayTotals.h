#pragma once

#include "data/DayTotals.h"

#include <QDialog>
#include <QList>
#include <functional>

namespace report {
struct Document;
}
class QDateEdit;
class QLabel;
class QPushButton;
class TSQL;

// "Итоги дня", modeless: the totals of the chosen day (today when the window shows), as the
// journal sums the sales and the payment history records the money. "Печать" hands the receipt
// to the report window (receipt printer or PDF); "Excel" writes the totals as a workbook into the
// Excel folder and opens it.
class TFormDayTotals : public QDialog {
    Q_OBJECT
public:
    explicit TFormDayTotals(TSQL& sql, QWidget* parent = nullptr);
    ~TFormDayTotals() override;

    // Shows a document in the report window (modally), as a till receipt.
    void setShowReceipt(std::function<void(const report::Document&, const QString& title)> f) {
        m_showReceipt = std::move(f);
    }

    // Ribbon "Итоги дня": the window on today, shown (or brought to the front).
    void showToday();
    // The totals of the chosen day read again.
    void refresh();
    const DayTotals::Totals& totals() const { return m_totals; }

    void cxButton1Click(); // "Печать"
    void cxButton2Click(); // "Excel"
    // Writes the workbook to `path`; throws xl::WriteError.
    void writeExcel(const QString& path) const;

private:
    QString shopName() const;

    TSQL& m_sql;
    QDateEdit* m_day = nullptr;
    QList<QLabel*> m_counts;
    QList<QLabel*> m_sums;
    QPushButton* m_print = nullptr;
    QPushButton* m_excel = nullptr;
    DayTotals::Totals m_totals;
    std::function<void(const report::Document&, const QString&)> m_showReceipt;
};
