#pragma once

#include <QDialog>
#include <functional>

class BoundGrid;
class TSQL;

// The purchases of the current client of Q_Clients ("Покупки клиента - " and the name), modal
// and maximised, over Q_Client_Sales: every sale of the client, estimates at their full sum. A
// double click opens the sale's document. Under the purchases, the client's payments
// (Q_Client_Payments).
class TFormSalesClients : public QDialog {
    Q_OBJECT
public:
    explicit TFormSalesClients(TSQL& sql, QWidget* parent = nullptr);
    ~TFormSalesClients() override;

    // Opens the document of a sale (modally); the purchases are re-read after it.
    void setOpenSaleDocument(std::function<void(int saleId)> f) { m_openSale = std::move(f); }

    // The double click of the clients window: the caption names the current client, then the
    // window shows modally.
    void showForCurrentClient();
    // The "Cклад" column follows the ribbon option "Склады".
    void setWarehouseColumnVisible(bool visible);

    void cxGrid1DblClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TSQL& m_sql;
    std::function<void(int)> m_openSale;
    BoundGrid* m_grid = nullptr;
    BoundGrid* m_payments = nullptr;
};
