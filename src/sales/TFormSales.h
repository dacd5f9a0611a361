#pragma once

#include <QWidget>
#include <functional>

class TSQL;

// The sales journal: every recorded sale, newest first, with the lines of the focused one
// below ("Подробнее"), a period ("Применить" / "Сброс"), "Найти" by number, the totals of the
// listed sales, delivery details corrected in place (the address after a double click on it)
// and the sale document opened by a double click anywhere else. Modeless, maximised.
class TFormSales : public QWidget {
    Q_OBJECT
public:
    explicit TFormSales(TSQL& sql, QWidget* parent = nullptr);
    ~TFormSales() override;

    // The ribbon's "Продажи": the journal re-read, then shown (maximised).
    void showJournal();

    // --- hooks, installed by the composition root ---
    // A double click on a sale: its document.
    void setOpenSaleDocument(std::function<void(int saleId)> f);
    // Warehouse mode shows the column "Cклад".
    void setWarehouseColumnVisible(bool on);

    // --- handlers ---
    void applyClick(); // "Применить"
    void resetClick(); // "Сброс"
    void findClick();  // "Найти"
    void CheckBox1Click();
    // A double click on a cell of the upper grid (model column `column`).
    void cellDoubleClick(int row, const QString& field);
    void updateTotals();

private:
    void setAddressEditable(bool on);

    struct Private;
    Private* d;
};
