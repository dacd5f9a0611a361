#pragma once

#include "sales/EditLines.h"

#include <functional>

// The sale editor: changes the lines of a recorded sale in the edit buffer, modally. Names and
// units are editable, a shop count of 0 deletes its line, the grid's Insert adds a line with the
// defaults of "Добавить", and the catalog panel ("Каталог") adds materials at the retail price
// with the stock taken at once. Closing writes the buffer back (SaveChangesSale) and re-reads
// the sale's lines.
class TFormEditSale : public EditLines {
    Q_OBJECT
public:
    explicit TFormEditSale(TSQL& sql, QWidget* parent = nullptr);
    ~TFormEditSale() override;

    // The sale document's "Редактор" (and the order editor's "Изменить" with fromOrderEditor):
    // makes the sale current in the journal, fills the buffer with its lines (EditSale), shows
    // this window modally and re-reads the sale's lines afterwards. From the order editor the
    // window opens with its catalog panel.
    void EditSale(int saleId, bool fromOrderEditor = false);

    // Runs before the buffer is refilled; false stops the editing (what held the buffer could
    // not write it back).
    void setBeforeBufferRefill(std::function<bool()> f) { m_beforeRefill = std::move(f); }
    // After the window has closed: the catalog search of the window beneath takes over the
    // shared materials list again.
    void setCatalogBack(std::function<void()> f) { m_catalogBack = std::move(f); }

    // True between the order editor's "Изменить" and the close.
    bool EditOrder = false;

    // "Каталог".
    void cxButton1Click();
    // "Excel": the sale's invoice in the shop's or the client's figures.
    void cxButton3Click();

protected:
    void closeSteps() override;
    void showEvent(QShowEvent* event) override;
    void afterClose() override;

private:
    static Settings settings(TSQL& sql);

    std::function<bool()> m_beforeRefill;
    std::function<void()> m_catalogBack;
};
