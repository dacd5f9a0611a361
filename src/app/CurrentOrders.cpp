/*
 * Runs the counter's order area: tabs with one order each, one grid of order lines that moves into
 * the page of the current tab, and a bar with the total and the buttons. The state is shared
 * through TSQL: a tab change finds the order's row in Q_OrderList and stores its _id in
 * CurrentTempId, which the later delete and clear calls work on. Line edits go into
 * Q_Order_Materials, whose signals come back here to renew the total, the Save button and the bold
 * line. The checkout and the reaction to an added material are handlers set from outside, and Save
 * stays disabled until a checkout handler is set.
 */
#include "app/CurrentOrders.h"

#include "base/Clock.h"
#include "base/Money.h"
#include "base/Numbers.h"
#include "data/Materials.h"
#include "data/Schema.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbError.h"
#include "widgets/BoundGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"
#include "widgets/OrderTabs.h"
#include "widgets/QuantityPrompt.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// Time in milliseconds of the last right press that opened a possible pair; 0 means none is
// pending. It is a global, so every instance shares it.
qint64 LastRightClickTick = 0;

namespace {

// Field names of the order list (_NUM, _id) and of the order lines; _NAME is read from the
// catalog's materials as well.
const QString kNum = QStringLiteral("_NUM");
const QString kId = QStringLiteral("_id");
const QString kName = QStringLiteral("_NAME");
const QString kProduct = QStringLiteral("_ID_PRODUCT");
const QString kSumma = QStringLiteral("_SUMMA");

// The icon comes from the desktop theme, and from the parent's style when the theme has no icon of
// that name, so the button is not left blank on systems without icon themes.
QToolButton* iconButton(QWidget* parent, const char* objectName, const QString& tip,
                        const QString& theme, QStyle::StandardPixmap fallback) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setFixedSize(50, 39);
    b->setToolTip(tip);
    b->setIcon(QIcon::fromTheme(theme, parent->style()->standardIcon(fallback)));
    b->setIconSize(QSize(24, 24));
    return b;
}

// The button's text or purpose followed by its key, as the tooltip shows it.
QString withKey(const QString& what, const QKeySequence& key) {
    // The " (" put in here is also the mark by which installShortcuts cuts the key off again for
    // the accessible name, so the two must change together.
    return what + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
}

// Tab captions are plain texts: an ampersand must not turn into a mnemonic.
QString tabText(const QString& caption) {
    QString t = caption;
    return t.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

CurrentOrders::CurrentOrders(TSQL& sql, QWidget* parent) : QWidget(parent), m_sql(sql) {
    setObjectName(QStringLiteral("PanelOrders"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    m_tabs = new OrderTabs(this);
    m_tabs->setObjectName(QStringLiteral("cxPageControl1"));
    lay->addWidget(m_tabs, 1);

    m_grid = new BoundGrid(this);
    m_grid->setObjectName(QStringLiteral("cxGrid3"));
    m_grid->setAccessibleName(QStringLiteral("Строки накладной"));
    m_grid->view()->setAccessibleName(m_grid->accessibleName());
    m_grid->setColumns(lineColumns());
    m_grid->setDataset(m_sql.Q_Order_Materials);
    m_grid->setMultiSelect(true);
    QFont bold(QStringLiteral("Tahoma"));
    bold.setPixelSize(13);
    bold.setBold(true);
    m_grid->setSelectionFont(bold);
    m_grid->setEmptyText(QStringLiteral("Товары отсутствуют..."));
    m_grid->setCellAutoHeight(true);
    m_grid->setFitColumns(true);
    // The column is ignored, so a bold line is bold across all its cells.
    m_grid->setStyleRule([this](int row, const QString&) {
        BoundGrid::CellStyle s;
        s.bold = lineIsBold(row);
        return s;
    });
    connectGuarded(m_grid, &BoundGrid::cellEdited, this,
                   &CurrentOrders::cxGrid3DBTableView1EditValueChanged);
    connectGuarded(m_grid, &BoundGrid::footerChanged, this,
                   &CurrentOrders::cxGrid3DBTableView1DataControllerDataChanged);
    // A failed post of an edited cell is not reported: the line stays in edit mode.
    connect(m_grid->model(), &DatasetModel::postFailed, this, [](const QString&) {});
    // Mouse events of an item view arrive at its viewport, so the filter sits there and not on the
    // view itself.
    m_grid->view()->viewport()->installEventFilter(this);

    // The total follows the dataset as well as the grid's footer signal; the handler writes no
    // data, so running it several times for one change does no harm.
    Dataset* lines = m_sql.Q_Order_Materials;
    const auto total = &CurrentOrders::cxGrid3DBTableView1DataControllerDataChanged;
    connectGuarded(lines, &Dataset::reset, this, total);
    connectGuarded(lines, &Dataset::rowChanged, this, total);
    connectGuarded(lines, &Dataset::rowInserted, this, total);
    connectGuarded(lines, &Dataset::rowRemoved, this, total);
    // Whether a line is bold also depends on which line is current, so a move within the order
    // needs a repaint too.
    connect(lines, &Dataset::currentChanged, this, &CurrentOrders::redrawGrid);
    // The lines' own changes repaint what they touch; the bold row is only noted again.
    for (auto changed : {&Dataset::rowChanged, &Dataset::rowInserted, &Dataset::rowRemoved})
        connect(lines, changed, this, [this] { m_boldRow = boldRow(); });
    connect(lines, &Dataset::reset, this, [this] { m_boldRow = boldRow(); });
    // The bold line is the catalog's current material: every keystroke of a search moves it,
    // and a grid repainted on each would be sent to the screen whole.
    connect(m_sql.Q_Materials, &Dataset::currentChanged, this, &CurrentOrders::catalogMoved);

    // The bar under the grid.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("PanelOrderBar"));
    bar->setFixedHeight(88);
    auto* barLay = new QVBoxLayout(bar);
    barLay->setContentsMargins(6, 4, 6, 4);
    barLay->setSpacing(4);
    m_total = new QLabel(bar);
    m_total->setObjectName(QStringLiteral("cxLabel1"));
    // Read across the counter by the customer as well: larger than the grid's figures.
    QFont totalFont(QStringLiteral("Tahoma"));
    totalFont.setPixelSize(28);
    totalFont.setBold(true);
    m_total->setFont(totalFont);
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_total->setStyleSheet(QStringLiteral("QLabel#cxLabel1 { border: none; border-bottom: 1px "
                                          "solid #7f8fa6; padding: 0 2px 2px 2px; }"));
    m_total->hide();
    barLay->addWidget(m_total);
    barLay->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    m_save = new QPushButton(QStringLiteral("Сохранить"), bar);
    m_save->setObjectName(QStringLiteral("cxButton4"));
    m_save->setFixedSize(109, 39);
    // Disabled at first; updateSaveEnabled turns it on once there is both a checkout handler and a
    // line to sell.
    m_save->setEnabled(false);
    buttons->addWidget(m_save);
    buttons->addStretch(1);
    m_changeCount = iconButton(bar, "cxButton6", QStringLiteral("Изменить количество"),
                               QStringLiteral("document-edit"), QStyle::SP_FileDialogDetailedView);
    m_deleteLine = iconButton(bar, "cxButton5", QStringLiteral("Удалить строку"),
                              QStringLiteral("list-remove"), QStyle::SP_DialogDiscardButton);
    m_clear = iconButton(bar, "cxButton7", QStringLiteral("Очистить накладную"),
                         QStringLiteral("edit-clear"), QStyle::SP_TrashIcon);
    buttons->addWidget(m_changeCount);
    buttons->addWidget(m_deleteLine);
    buttons->addWidget(m_clear);
    barLay->addLayout(buttons);
    lay->addWidget(bar);

    // Must come after the buttons and the tabs are created: it appends the keys to the tooltips
    // they already have.
    installShortcuts();

    connectGuarded(m_save, &QPushButton::clicked, this, &CurrentOrders::cxButton4Click);
    connectGuarded(m_changeCount, &QToolButton::clicked, this, &CurrentOrders::cxButton6Click);
    connectGuarded(m_deleteLine, &QToolButton::clicked, this, &CurrentOrders::cxButton5Click);
    connectGuarded(m_clear, &QToolButton::clicked, this, &CurrentOrders::cxButton7Click);

    // The design-time first tab.
    addTabPage(0, QStringLiteral("Текущий"));
    moveGridInto(0);
    // Connected after the first tab is in place, so creating that tab looks up no order. While
    // m_tabsBusy is set, the code that changes the tabs does the follow-up work itself.
    connectGuarded(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (!m_tabsBusy)
            cxPageControl1PageChanging(index);
    });
    connectGuarded(
        m_tabs, &OrderTabs::newOrderClicked, this,
        &CurrentOrders::cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons0Click);
    connectGuarded(
        m_tabs, &OrderTabs::deleteOrderClicked, this,
        &CurrentOrders::cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons1Click);
}

CurrentOrders::~CurrentOrders() = default;

// Called after a material has been added, whether by scan or from the catalog, and not when the
// quantity prompt was given up.
void CurrentOrders::setMaterialAddedHandler(std::function<void()> f) {
    m_materialAdded = std::move(f);
}

// Built once and shared by all instances. Quantity and price are the editable columns; the footer
// of _SUMMA is the sum that the large total label shows.
const GridColumns& CurrentOrders::lineColumns() {
    static const GridColumns columns = {
        col(kProduct).caption("Арт").hidden(),
        col(kName).caption("Наименование").width(226),
        number("_COUNT").caption("Кол-во").width(52).editable().align(Qt::AlignLeft |
                                                                      Qt::AlignVCenter),
        money("_PRICE").caption("Цена").width(70).editable(),
        money(kSumma).caption("Сумма").width(103).minWidth(30).footer("0.00"),
    };
    return columns;
}

// An empty function is allowed and disables Save again.
void CurrentOrders::setCheckoutHandler(std::function<void()> f) {
    m_checkout = std::move(f);
    updateSaveEnabled();
}

void CurrentOrders::updateSaveEnabled() {
    // This covers the button alone. Ctrl+S calls cxButton4Click directly, which is why that method
    // checks the same two conditions again.
    m_save->setEnabled(bool(m_checkout) && orderHasLines());
}

// The counter works from the keyboard: every action of the order area has a key of the window
// (whatever has the focus in it), named in the tooltip of its button.
void CurrentOrders::installShortcuts() {
    struct Key {
        QKeySequence key;
        void (CurrentOrders::*action)();
        const char* what; // as the window's list of keys (F1) names it
    };
    // These keys are named because each is used twice, for the shortcut and for the tooltip, which
    // keeps the two in step.
    const QKeySequence save(Qt::CTRL | Qt::Key_S);
    const QKeySequence newOrder(Qt::CTRL | Qt::Key_N);
    const QKeySequence deleteOrder(Qt::CTRL | Qt::Key_W);
    const QKeySequence changeCount(Qt::Key_F4);
    const QKeySequence deleteLine(Qt::Key_F8);
    // Going back is listed with both Key_Backtab and Key_Tab because Qt commonly reports Tab
    // pressed with Shift as Key_Backtab. Two entries with the same key sequence would be
    // ambiguous, and Qt would then activate neither.
    const Key keys[] = {
        {save, &CurrentOrders::cxButton4Click, "Сохранить"},
        {newOrder,
         &CurrentOrders::cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons0Click,
         "Новый заказ"},
        {deleteOrder,
         &CurrentOrders::cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons1Click,
         "Удалить накладную"},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), &CurrentOrders::nextTab, "Следующий заказ"},
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), &CurrentOrders::nextTab, "Следующий заказ"},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), &CurrentOrders::previousTab, "Предыдущий заказ"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), &CurrentOrders::previousTab,
         "Предыдущий заказ"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), &CurrentOrders::previousTab,
         "Предыдущий заказ"},
        {changeCount, &CurrentOrders::cxButton6Click, "Изменить количество"},
        {deleteLine, &CurrentOrders::cxButton5Click, "Удалить строку"},
    };
    // Each shortcut is a child of this widget and is freed with it. The window context lets the
    // key work while the focus is in another part of the window, such as the catalog.
    for (const Key& k : keys) {
        auto* shortcut = new QShortcut(k.key, this);
        shortcut->setWhatsThis(QString::fromUtf8(k.what));
        shortcut->setContext(Qt::WindowShortcut);
        connectGuarded(shortcut, &QShortcut::activated, this, k.action);
    }
    m_save->setToolTip(withKey(QStringLiteral("Сохранить"), save));
    m_changeCount->setToolTip(withKey(m_changeCount->toolTip(), changeCount));
    m_deleteLine->setToolTip(withKey(m_deleteLine->toolTip(), deleteLine));
    m_tabs->newOrderButton()->setToolTip(withKey(m_tabs->newOrderButton()->toolTip(), newOrder));
    m_tabs->deleteOrderButton()->setToolTip(
        withKey(m_tabs->deleteOrderButton()->toolTip(), deleteOrder));
    m_tabs->setToolTip(
        QStringLiteral("Следующий заказ: ") +
        QKeySequence(Qt::CTRL | Qt::Key_PageDown).toString(QKeySequence::NativeText) +
        QStringLiteral(", предыдущий: ") +
        QKeySequence(Qt::CTRL | Qt::Key_PageUp).toString(QKeySequence::NativeText));
    // Screen readers get the name without the key: "Сохранить (Ctrl+S)" becomes "Сохранить". The
    // clear button has no key, so its tooltip is used whole.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             m_save, m_changeCount, m_deleteLine, m_clear, m_tabs->newOrderButton(),
             m_tabs->deleteOrderButton()}) {
        const QString tip = b->toolTip();
        const qsizetype keyAt = tip.indexOf(QStringLiteral(" ("));
        b->setAccessibleName(keyAt < 0 ? tip : tip.left(keyAt));
    }
}

void CurrentOrders::nextTab() {
    // Wraps round at the end: with 3 tabs, index 2 gives (2 + 1) % 3 = 0. The index is set without
    // m_tabsBusy, so the currentChanged handler switches the order.
    if (m_tabs->count() > 1)
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + 1) % m_tabs->count());
}

void CurrentOrders::previousTab() {
    // The count is added first because % keeps the sign in C++: with 3 tabs, index 0 gives (0 + 3
    // - 1) % 3 = 2, where (0 - 1) % 3 would be -1.
    if (m_tabs->count() > 1)
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + m_tabs->count() - 1) % m_tabs->count());
}

// Replaces the clock used to pair right presses, so the timing can be driven from outside; an
// empty function brings back systemTicks.
void CurrentOrders::setTickSource(std::function<qint64()> ticks) {
    m_ticks = std::move(ticks);
}

qint64 CurrentOrders::systemTicks() {
    // The monotonic clock counts from system start.
    QElapsedTimer t;
    // The timer has to be started before it has a reference point; the value returned is that
    // point itself, not an elapsed time.
    t.start();
    return t.msecsSinceReference();
}

QWidget* CurrentOrders::orderArea() {
    return this;
}
OrderTabs* CurrentOrders::cxPageControl1() const {
    return m_tabs;
}
BoundGrid* CurrentOrders::orderGrid() const {
    return m_grid;
}
int CurrentOrders::tabCount() const {
    return m_tabs->count();
}

// A tab's data holds its caption and the _NUM of its order, by which it is matched to its row
// of the order list; the two differ only for an order moved back from an estimate.
QString CurrentOrders::tabCaption(int index) const {
    // An index without a tab has no data and gives an empty string.
    return m_tabs->tabBar()->tabData(index).toStringList().value(0);
}

QString CurrentOrders::tabOrderNum(int index) const {
    return m_tabs->tabBar()->tabData(index).toStringList().value(1);
}

int CurrentOrders::currentTab() const {
    return m_tabs->currentIndex();
}

// --- tabs ---

QWidget* CurrentOrders::addTabPage(int index, const QString& caption, const QString& orderNum) {
    // Created without a parent: insertTab hands the page over to the tab widget.
    auto* page = new QWidget;
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(0, 0, 0, 0);
    // The old value is restored instead of setting false, because BuildOrderTabs calls this while
    // it holds the flag itself. The flag is needed since inserting a tab can change the current
    // index and emit currentChanged.
    const bool busy = m_tabsBusy;
    m_tabsBusy = true;
    const int at = m_tabs->insertTab(index, page, tabText(caption));
    // The raw caption is kept here, without the doubled ampersands of the tab text. A null
    // orderNum means that the caption is the order number; an empty but non-null one is stored as
    // it is.
    m_tabs->tabBar()->setTabData(at, QStringList{caption, orderNum.isNull() ? caption : orderNum});
    m_tabsBusy = busy;
    return page;
}

// Sets the caption and the order number to the same text, so from then on the tab is matched to
// its row by this caption.
void CurrentOrders::setTabCaption(int index, const QString& caption) {
    m_tabs->setTabText(index, tabText(caption));
    m_tabs->tabBar()->setTabData(index, QStringList{caption, caption});
}

void CurrentOrders::moveGridInto(int index) {
    QWidget* page = m_tabs->widget(index);
    if (!page)
        return;
    // Adding the grid to the page's layout also makes it a child of that page. It therefore has to
    // be moved out before the page is deleted.
    if (m_grid->parentWidget() != page)
        page->layout()->addWidget(m_grid);
    // Needed because moveGridOut hides the grid, and a new parent alone does not show it again.
    m_grid->show();
}

// Makes the grid a child of this widget again, so that deleting a tab page does not delete the
// grid with it.
void CurrentOrders::moveGridOut() {
    m_grid->hide();
    m_grid->setParent(this);
}

// The signal is held back and the handler called directly, so it runs exactly once. Qt emits no
// currentChanged when the index is already the current one, and the order would then not be looked
// up.
void CurrentOrders::activateTab(int index) {
    m_tabsBusy = true;
    m_tabs->setCurrentIndex(index);
    m_tabsBusy = false;
    cxPageControl1PageChanging(index);
}

void CurrentOrders::cxPageControl1PageChanging(int newIndex) {
    if (newIndex < 0 || newIndex >= m_tabs->count())
        return;
    // The row is found by the tab's stored order number, not by its position, since new tabs go to
    // the front whatever the order of the list. An empty list leaves CurrentTempId at 0.
    Dataset* list = m_sql.Q_OrderList;
    list->locate(kNum, tabOrderNum(newIndex));
    moveGridInto(newIndex);
    m_sql.CurrentTempId = list->isEmpty() ? 0 : list->fieldValue(kId).toInt();
}

void CurrentOrders::BuildOrderTabs() {
    Dataset* list = m_sql.Q_OrderList;
    // With no orders at all the existing tab stays as it is and CurrentTempId is not touched.
    list->first();
    if (list->isEmpty())
        return;
    m_tabsBusy = true;
    setTabCaption(0, list->fieldValue(kNum).toString());
    // Tabs of an earlier build go; the first one stays and keeps the grid.
    while (m_tabs->count() > 1) {
        QWidget* page = m_tabs->widget(1);
        m_tabs->removeTab(1);
        delete page;
    }
    // The first row has taken over the existing tab, so the loop starts at the second. Each tab
    // goes to the end, which keeps the order of the list.
    for (list->next(); !list->eof(); list->next())
        addTabPage(m_tabs->count(), list->fieldValue(kNum).toString());
    m_tabsBusy = false;
    // The list now stands on its last row; the first tab's order is the current one.
    activateTab(0);
    // An order kept from the last run shows its total at once.
    cxGrid3DBTableView1DataControllerDataChanged();
}

// The order already exists in the database under tempId; the refresh makes the list see it. It is
// found by _id because the caption may differ from its _NUM.
void CurrentOrders::AddTransferredOrder(int tempId, const QString& caption) {
    Dataset* list = m_sql.Q_OrderList;
    list->refresh();
    list->locate(kId, tempId);
    const QString orderNum = list->fieldValue(kNum).toString();
    moveGridOut();
    addTabPage(0, caption, orderNum);
    // The page-change handler is kept out: it would look the order up by number, while here the
    // list and CurrentTempId are set from the known id.
    m_tabsBusy = true;
    m_tabs->setCurrentIndex(0);
    m_tabsBusy = false;
    list->locate(kId, tempId);
    moveGridInto(0);
    m_sql.CurrentTempId = tempId;
    m_sql.Q_Order_Materials->refresh();
    cxGrid3DBTableView1DataControllerDataChanged();
}

// Only the date is written here. The refresh reads the stored row back, and CurrentTempId is taken
// from the row the list stands on after it.
void CurrentOrders::GetNewTempNum() {
    Dataset* list = m_sql.Q_OrderList;
    list->append();
    list->setFieldValue(QStringLiteral("_DATE"), Clock::now());
    list->post();
    list->refresh();
    m_sql.CurrentTempId = list->fieldValue(kId).toInt();
}

void CurrentOrders::cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons0Click() {
    // The order row has to exist first, since the new tab takes its caption from the row's _NUM.
    // The tab goes to the front and becomes current.
    GetNewTempNum();
    Dataset* list = m_sql.Q_OrderList;
    list->locate(kId, m_sql.CurrentTempId);
    addTabPage(0, list->fieldValue(kNum).toString());
    activateTab(0);
}

// The question is asked here, for the button and for Ctrl+W; RemoveList itself deletes without
// asking.
void CurrentOrders::cxPageControl1TcxPageControlPropertiesTcxPCCustomButtonsButtons1Click() {
    const QMessageBox::StandardButton answer = Dialogs::instance().message(
        window(), QStringLiteral("Удалить накладную?"), QStringLiteral("Подтверждение"),
        Dialogs::Icon::Question, QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::No)
        return;
    RemoveList();
}

void CurrentOrders::RemoveList() {
    // Runs while CurrentTempId still names the order to delete; the id is replaced only at the end
    // of the method.
    m_sql.call(QStringLiteral("DeleteNum"), {{QStringLiteral("_id"), m_sql.CurrentTempId}});
    m_sql.Q_OrderList->refresh();
    m_sql.Q_Order_Materials->refresh();

    // The grid sits in the page that may be deleted below and would go with it.
    moveGridOut();
    m_tabsBusy = true;
    // The last tab is never removed, so there is always a page to hold the grid; it is given the
    // next order or an empty caption. removeTab does not free the page, hence the delete.
    if (m_tabs->count() > 1) {
        const int active = m_tabs->currentIndex();
        QWidget* page = m_tabs->widget(active);
        m_tabs->removeTab(active);
        delete page;
    }
    m_tabs->setCurrentIndex(0);
    m_tabsBusy = false;
    moveGridInto(0);

    Dataset* list = m_sql.Q_OrderList;
    list->locate(kNum, tabOrderNum(0));
    // The tab is relabelled from the row the list really stands on, so that caption, order number
    // and CurrentTempId agree. With no order left the caption is empty and the id is 0.
    setTabCaption(0, list->isEmpty() ? QString() : list->fieldValue(kNum).toString());
    m_sql.CurrentTempId = list->isEmpty() ? 0 : list->fieldValue(kId).toInt();
}

// --- lines ---

void CurrentOrders::AddScannedMaterial(int materialId, bool askQuantity) {
    // Without the question a scan adds exactly one. With it, a summary whose id is 0 ends the call
    // before any prompt, and an answer that is not a number, or is zero, adds nothing.
    double count = 1;
    if (askQuantity) {
        const Materials::Summary m = Materials::summary(m_sql, materialId);
        if (m.id == 0)
            return;
        const QString answer =
            Dialogs::instance().inputText(window(), m.name, QuantityPrompt::text(m), QString());
        if (!Numbers::read(answer, &count) || count == 0)
            return;
    }
    m_total->show();
    m_sql.AddProduct(materialId, count);
    if (m_materialAdded)
        m_materialAdded();
}

void CurrentOrders::AddCurrentMaterial() {
    // Unlike a scan, this takes the material from the catalog's current row and always asks for
    // the quantity.
    Dataset* materials = m_sql.Q_Materials;
    if (materials->isEmpty())
        return;
    const QString answer =
        Dialogs::instance().inputText(window(), materials->fieldValue(kName).toString(),
                                      QuantityPrompt::text(*materials), QString());
    // Empty, cancelled or not a number: nothing is added, and nothing is said.
    double count = 0;
    if (!Numbers::read(answer, &count) || count == 0)
        return;
    m_total->show();
    m_sql.AddProduct(materials->fieldValue(QStringLiteral("_ID")).toInt(), count);
    if (m_materialAdded)
        m_materialAdded();
}

bool CurrentOrders::orderHasLines() const {
    Dataset* lines = m_sql.Q_Order_Materials;
    // A dataset that is not open counts as an order without lines, so callers need no check of
    // their own.
    return lines->isActive() && !lines->isEmpty();
}

void CurrentOrders::cxGrid3DBTableView1EditValueChanged() {
    Dataset* lines = m_sql.Q_Order_Materials;
    // With no edit pending on the line there is nothing to post, and the signal is ignored.
    if (lines->state() != Dataset::State::Edit && lines->state() != Dataset::State::Insert)
        return;
    try {
        lines->post();
    } catch (const DbError&) {
        // The line stays in edit mode; the assistant corrects the value.
    }
}

// Two right presses in quick succession rename the current order line; the first one just selects
// the line and notes the time. The new name is written to the order line, not to the catalog.
void CurrentOrders::cxGrid3DBTableView1MouseDown(QMouseEvent* event) {
    if (event->button() != Qt::RightButton || !orderHasLines())
        return;
    Dataset* lines = m_sql.Q_Order_Materials;
    // The press focuses the line under the pointer, as a left press would.
    const QModelIndex at = m_grid->view()->indexAt(event->position().toPoint());
    // A press below the last line hits no row and leaves the current line as it was.
    if (at.isValid())
        lines->setCurrentRow(at.row());
    const qint64 now = m_ticks ? m_ticks() : systemTicks();
    // With presses at 50000 and 50400 the first is noted (50000 - 0 > 999) and the second, 400 ms
    // later, opens the prompt. A gap of exactly 999 still counts as a pair; from 1000 on the press
    // starts a new one.
    if (now - LastRightClickTick > 999) {
        LastRightClickTick = now;
        return;
    }
    const QString name = lines->fieldValue(kName).toString();
    const QString answer = Dialogs::instance().inputText(
        window(), name, QStringLiteral("Введите новое наименование:"), name);
    // Cleared whatever the answer, so the next press starts a new pair instead of completing this
    // one.
    LastRightClickTick = 0;
    if (answer.isEmpty())
        return;
    // Checked before the line enters edit mode, so a name that is too long leaves the line
    // untouched.
    const QString tooLong = Schema::textTooLong(QStringLiteral("_ORDER"), kName, answer);
    if (!tooLong.isEmpty()) {
        Dialogs::instance().error(window(), tooLong);
        return;
    }
    lines->edit();
    lines->setFieldValue(kName, answer);
    lines->post();
}

void CurrentOrders::cxButton4Click() {
    // Repeats the conditions of the Save button because the shortcut gets here even when the
    // button is disabled.
    if (!orderHasLines() || !m_checkout)
        return;
    // Re-run: the first client is the focused one.
    m_sql.Q_CheckoutClients->refresh();
    m_sql.Q_CheckoutClients->first();
    m_checkout();
}

void CurrentOrders::cxButton6Click() {
    if (!orderHasLines())
        return;
    Dataset* lines = m_sql.Q_Order_Materials;
    const QString answer =
        Dialogs::instance().inputText(window(), lines->fieldValue(kName).toString(),
                                      QStringLiteral("Введите новое кол-во товара:"), QString());
    double count = 0;
    if (!Numbers::read(answer, &count)) {
        Dialogs::instance().info(window(), answer + QStringLiteral(" - не корректное количество!"));
        return;
    }
    // The number replaces the old quantity instead of being added to it: a line of 3 answered with
    // 5 becomes 5.
    lines->edit();
    lines->setFieldValue(QStringLiteral("_COUNT"), count);
    lines->post();
}

void CurrentOrders::cxButton5Click() {
    if (!orderHasLines())
        return;
    Dataset* lines = m_sql.Q_Order_Materials;
    const QString text = QStringLiteral("Вы действительно хотите удалить \"") +
                         lines->fieldValue(kName).toString() + QStringLiteral("\" ?");
    if (Dialogs::instance().confirm(window(), text))
        lines->deleteRecord();
}

// Empties the order but keeps it: the row in the list, the tab and CurrentTempId stay, unlike in
// RemoveList.
void CurrentOrders::cxButton7Click() {
    if (!orderHasLines())
        return;
    const QMessageBox::StandardButton answer = Dialogs::instance().message(
        window(), QStringLiteral("Очистить текущую накладную?"), QStringLiteral("Подтверждение"),
        Dialogs::Icon::Question, QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::No)
        return;
    m_sql.call(QStringLiteral("ClearOrder"), {{QStringLiteral("_temp_id"), m_sql.CurrentTempId}});
    // The lines were deleted by a database call and not through the dataset, which has to be
    // reopened to notice it.
    m_sql.QueryCloseOpen(m_sql.Q_Order_Materials);
    m_total->hide();
}

void CurrentOrders::cxGrid3DBTableView1DataControllerDataChanged() {
    updateSaveEnabled();
    // An invalid or null sum means there is nothing to show, so the label disappears instead of
    // showing a zero.
    const QVariant sum = m_grid->footerSum(kSumma);
    if (!sum.isValid() || sum.isNull()) {
        m_total->hide();
        return;
    }
    m_total->setText(QStringLiteral("Общая сумма: ") + Money::text(sum.toDouble()));
    m_total->show();
}

bool CurrentOrders::lineIsBold(int row) const {
    Dataset* materials = m_sql.Q_Materials;
    Dataset* lines = m_sql.Q_Order_Materials;
    if (materials->isEmpty() || lines->isEmpty())
        return false;
    const QVariant material = materials->fieldValue(QStringLiteral("_ID"));
    if (!material.isValid() || material.isNull())
        return false;
    const int id = material.toInt();
    return lines->value(row, kProduct).toInt() == id && lines->fieldValue(kProduct).toInt() == id;
}

// Gives the current row when it is bold, otherwise -1. One row is enough to describe the grid:
// other lines can be bold only when the current one is.
int CurrentOrders::boldRow() const {
    const int row = m_sql.Q_Order_Materials->currentRow();
    return row >= 0 && lineIsBold(row) ? row : -1;
}

void CurrentOrders::catalogMoved() {
    const int bold = boldRow();
    // With the current line on material 7, a catalog move from 7 to 8 changes the row to -1 and
    // repaints; a move from 8 to 9 stays at -1 and costs nothing.
    if (bold == m_boldRow)
        return;
    m_boldRow = bold;
    m_grid->redraw();
}

void CurrentOrders::redrawGrid() {
    // Noted before every full repaint, so that catalogMoved compares with what is on the screen.
    m_boldRow = boldRow();
    m_grid->redraw();
}

bool CurrentOrders::eventFilter(QObject* watched, QEvent* event) {
    // A second press soon after the first arrives as a double click, not as a press.
    if (watched == m_grid->view()->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        guard(this, [&] { cxGrid3DBTableView1MouseDown(static_cast<QMouseEvent*>(event)); });
    // The event is passed on, not consumed, so the grid still does its own handling of the press.
    return QWidget::eventFilter(watched, event);
}
