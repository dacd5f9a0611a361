#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "widgets/GridColumns.h"

class BoundGrid;
class OrderTabs;
class QLabel;
class QMouseEvent;
class QPushButton;
class QToolButton;
class TSQL;

// Tick count (ms since system start) of the last right press on the order grid; 0 = none.
extern qint64 LastRightClickTick;

// The order area of the main window: one tab per temporary order (`Q_OrderList`), one order grid
// on `Q_Order_Materials` that travels into whichever tab is active, the total label and the
// buttons of the bar below. The active tab's order is `CurrentTempId`.
//
// Placing it in TFormMain: the widget fills the area right of the splitter that follows the
// catalog browser's middle panel. After a material was added the handler installed with
// setMaterialAddedHandler runs (the composition root gives the keyboard back to the catalog's
// search box). The order grid's bold line follows `Q_Materials`' current record by itself.
// The show handler's step "order tabs" is BuildOrderTabs();
// GetNewTempNum() is the one way a new temporary order is made. Checkout is installed with
// setCheckoutHandler ("Сохранить" is enabled while it is installed and the order has lines); it
// is called after `Q_CheckoutClients` was re-run and should preset the payment type "Оплата" and
// show the dialog. After a sale, checkout calls RemoveList(). The sale document's transfer calls
// AddTransferredOrder. Keys of the window: Ctrl+S "Сохранить", Ctrl+N new order, Ctrl+W delete
// order, Ctrl+PgDown / Ctrl+PgUp (Ctrl+Tab / Ctrl+Shift+Tab) next / previous order, F4 change
// quantity, F8 delete line.
class CurrentOrders : public QWidget {
    Q_OBJECT
public:
    explicit CurrentOrders(TSQL& sql, QWidget* parent = nullptr);
    ~CurrentOrders() override;

    // Runs after AddCurrentMaterial added a line.
    void setMaterialAddedHandler(std::function<void()> f);
    // The columns of the order grid.
    static const GridColumns& lineColumns();
    // Makes a new temporary order current; without a function installed the order area appends
    // the row to Q_OrderList itself.
    // Checkout: "Сохранить" is enabled while installed and the order has lines.
    void setCheckoutHandler(std::function<void()> f);
    // Source of the tick count for the double right press (tests fix it).
    void setTickSource(std::function<qint64()> ticks);
    static qint64 systemTicks();

    // --- widgets ---
    QWidget* orderArea(); // the widget to place: the order area itself
    OrderTabs* cxPageControl1() const;
    BoundGrid* orderGrid() const; // cxGrid3

    // Tabs and their captions (the order's _NUM; "Накладная № N" for an order moved back from
    // the estimate N).
    int tabCount() const;
    QString tabCaption(int index) const;
    int currentTab() const;

    // --- operations used by other windows ---
    void AddCurrentMaterial();
    // A material named by a scanned or typed code: added with quantity 1 (to its line when it
    // has one), or after the quantity box when `askQuantity`.
    void AddScannedMaterial(int materialId, bool askQuantity);
    void GetNewTempNum();
    void RemoveList();
    // Start-up: the first (design-time) tab takes the first order's caption, every further order
    // gets a tab after it, in list order; the first tab is then made current.
    void BuildOrderTabs();
    // An estimate moved back into the new temporary order `tempId`: the order gets a tab of
    // its own in the first place, captioned `caption` (the tab still finds its order by the
    // order's _NUM), and becomes the current order; the orders already open keep their tabs.
    void AddTransferredOrder(int tempId, const QString& caption);
    // Repaints the order grid (its bold line follows the catalog's current material).
    void redrawGrid();

    // --- handlers ---
    void cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons0Click(); // new order
    void cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons1Click(); // delete order
    void cxPageControl1PageChanging(int newIndex);
    void cxGrid3DBTableView1EditValueChanged();
    void cxGrid3DBTableView1MouseDown(QMouseEvent* event);
    void cxButton4Click(); // "Сохранить"
    void cxButton6Click(); // change quantity
    void cxButton5Click(); // delete line
    void cxButton7Click(); // clear order
    void nextTab();        // Ctrl+PgDown, Ctrl+Tab
    void previousTab();    // Ctrl+PgUp, Ctrl+Shift+Tab
    void cxGrid3DBTableView1DataControllerDataChanged();
    // The bold rule of the order grid for one row.
    bool lineIsBold(int row) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // `orderNum`: the _NUM of the tab's order, when it is not the caption itself.
    QWidget* addTabPage(int index, const QString& caption, const QString& orderNum = QString());
    QString tabOrderNum(int index) const;
    void setTabCaption(int index, const QString& caption);
    void moveGridInto(int index);
    void moveGridOut();
    void activateTab(int index); // current tab + order without a change signal in between
    bool orderHasLines() const;
    void updateSaveEnabled();
    // The row drawn bold (the current line, when it holds the catalog's current material), or
    // -1; a move of the catalog repaints the grid only when it changes.
    int boldRow() const;
    void catalogMoved();
    void installShortcuts();

    TSQL& m_sql;
    OrderTabs* m_tabs = nullptr;
    BoundGrid* m_grid = nullptr;
    QLabel* m_total = nullptr;
    QPushButton* m_save = nullptr;
    QToolButton* m_deleteLine = nullptr;
    QToolButton* m_changeCount = nullptr;
    QToolButton* m_clear = nullptr;
    std::function<void()> m_materialAdded;
    std::function<void()> m_checkout;
    std::function<qint64()> m_ticks;
    bool m_tabsBusy = false;
    int m_boldRow = -1;
};
