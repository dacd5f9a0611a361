#pragma once

#include "sales/EditLines.h"

#include <functional>

struct TExcel;

// The order editor: opens modelessly right after a checkout on the sale just recorded, so that
// the client's quantities and prices and other-goods lines can be set while the customer is at
// the counter. A shop count of 0 keeps its line; other-goods rows are light yellow. "Изменить"
// hands the sale over to the sale editor. Closing, by any way, writes the buffer back
// (SaveChangesOrder), resets the checkout dialog, re-reads the catalog and gives the keyboard
// back to the catalog search.
//
// The buffer holds one sale: whatever is about to refill it (a second checkout, the sale
// editor) first calls closeIfOpen(), so this window's edits are written to its own sale.
class TFormEditOrder : public EditLines {
    Q_OBJECT
public:
    explicit TFormEditOrder(TSQL& sql, QWidget* parent = nullptr);
    ~TFormEditOrder() override;

    // Shows the window (modelessly, centred) on the buffer of this sale.
    void ShowForSale(int saleId);
    // Closes the window the normal way when it is open; false when it is open and its closing
    // failed (the buffer was not written back: whatever would refill it must not go on).
    bool closeIfOpen();

    // Hooks installed by the composition root.
    void setResetCheckout(std::function<void()> f) { m_resetCheckout = std::move(f); }
    void setKeyboardBack(std::function<void()> f) { m_keyboardBack = std::move(f); }
    // "Изменить": the sale editor on this sale, with its catalog panel.
    void setEditSale(std::function<void(int saleId)> f);

    // The checkout dialog's delivery details and chosen client for the Excel invoice: fills
    // Address, Buyer, Lift, Parking, Porch, Floor and PorchNo.
    void setExcelDelivery(std::function<void(TExcel&)> f) { m_excelDelivery = std::move(f); }

    // "Изменить".
    void cxButton1Click();
    // "Excel": the sale's invoice with the checkout's delivery details.
    void cxButton3Click();

protected:
    void closeSteps() override;
    void afterClose() override;

private:
    static Settings settings();

    std::function<void()> m_resetCheckout;
    std::function<void()> m_keyboardBack;
    std::function<void(int)> m_editSale;
    std::function<void(TExcel&)> m_excelDelivery;
};
