#pragma once

#include <QWidget>
#include <functional>

class BoundGrid;
class QLabel;
class TSQL;

// The debtors window ("Задолженности клиентов"), modeless: the clients whose balance is below 0
// (Q_Debtors) and their total debt under the grid. A double click shows the debtor's debts.
class TFormDebtors : public QWidget {
    Q_OBJECT
public:
    explicit TFormDebtors(TSQL& sql, QWidget* parent = nullptr);
    ~TFormDebtors() override;

    // The debts of the current debtor, shown modally.
    void setShowDebts(std::function<void()> f) { m_showDebts = std::move(f); }

    // Ribbon "Задолженности": re-runs the list, then shows the window, or maximises it when it
    // is showing already.
    void showList();

    void cxGrid1DblClick();
    // The total under the grid, after every change of the list.
    void updateTotal();

private:
    TSQL& m_sql;
    std::function<void()> m_showDebts;
    BoundGrid* m_grid = nullptr;
    QLabel* m_total = nullptr;
};
