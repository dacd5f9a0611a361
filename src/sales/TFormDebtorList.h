#pragma once

#include <QDialog>
#include <functional>

class BoundGrid;
class QPushButton;
class TSQL;

// The debts of the current debtor of Q_Debtors ("Долги клиента - " and the name), modal, over
// Q_Debtors_2: the sales of payment types 1 and 3 with what remains to pay. "Погасить долг" pays
// the focused debt in whole or in part; a double click opens the sale's document. Under the debts,
// the payments of the focused debt (Q_Sale_Payments).
class TFormDebtorList : public QDialog {
    Q_OBJECT
public:
    explicit TFormDebtorList(TSQL& sql, QWidget* parent = nullptr);
    ~TFormDebtorList() override;

    // Opens the document of a sale (modally); the debts are re-read after it.
    void setOpenSaleDocument(std::function<void(int saleId)> f) { m_openSale = std::move(f); }

    // The double click of the debtors window: caption, debts re-read, shown modally; the
    // debtor's row is re-read when the window has closed.
    void showForCurrentDebtor();

    void cxButton1Click(); // "Погасить долг"
    void cxGrid1DblClick();

protected:
    void done(int result) override;

private:
    void refreshDebtor();

    TSQL& m_sql;
    std::function<void(int)> m_openSale;
    BoundGrid* m_grid = nullptr;
    BoundGrid* m_payments = nullptr;
    QPushButton* m_pay = nullptr;
};
