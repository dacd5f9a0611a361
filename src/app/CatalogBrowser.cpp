/*
 * Builds the catalog side of the window, with the tree and photo on the left and the search bar,
 * materials grid, description and arrivals in the middle, and binds it to the datasets of TSQL.
 * Tree clicks, typed text and the two check boxes change the master link, the search flags or the
 * search text of the materials; the signals of that dataset then update the photo, the
 * description, the matching order line and the hints for an empty catalog. Adding a material,
 * scans, new products, the import and the enlarged photo are left to handlers set from outside.
 * Keyboard rules run in an event filter on the whole application.
 */
#include "app/CatalogBrowser.h"

#include "app/SelectionFontDelegate.h"
#include "base/Money.h"
#include "data/Materials.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "widgets/BoundGrid.h"
#include "widgets/BoundTree.h"
#include "widgets/GridColumns.h"
#include "widgets/Guard.h"
#include "widgets/PhotoView.h"
#include "widgets/ScannerInput.h"
#include "widgets/ScreenFit.h"
#include "widgets/StockColors.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

namespace {

const QString kCount = QStringLiteral("_COUNT");

// Used by both the tree's delegate and the materials grid, so the selection looks the same in the
// two.
QFont selectionFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    f.setBold(true);
    return f;
}

// Qt reports the main key as Key_Return and the one on the keypad as Key_Enter.
bool isEnter(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

// The panels are built first because everything after them reads or updates their widgets. The
// application filter is installed once the widgets it compares against exist.
CatalogBrowser::CatalogBrowser(TSQL& sql, QObject* parent) : QObject(parent), m_sql(sql) {
    buildLeftPanel();
    buildMiddlePanel();

    Dataset* materials = m_sql.Q_Materials;
    // The materials follow the tree from the start; a tree click, a search and "Поиск по всем"
    // remove and restore the link.
    if (!materials->masterSource()) {
        // An open list has to be read again under the new link, which SetMasterSource does; a
        // closed one just gets the link for its next opening.
        if (materials->isActive())
            m_sql.SetMasterSource(materials, m_sql.Q_Catalog);
        else
            materials->setMasterSource(m_sql.Q_Catalog);
    }
    // A move in the materials does two things: it queues the photo and description, and it moves
    // the order list to the line of the same product.
    connectGuarded(materials, &Dataset::currentChanged, this, [this] {
        scheduleCurrentMaterial();
        cxGridDBTableView1CanSelectRecord();
    });
    connectGuarded(materials, &Dataset::reset, this, &CatalogBrowser::scheduleCurrentMaterial);
    // A re-run list is the moment the shop may have got (or lost) its first material: after an
    // import, a new product, a cleared catalog.
    connectGuarded(materials, &Dataset::reset, this, &CatalogBrowser::updateFirstSteps);
    // An empty field name is handled as a change that may concern the picture or the description.
    // Changes to other named fields, such as a price, do not reload them.
    connectGuarded(materials, &Dataset::fieldChanged, this, [this](const QString& field) {
        if (field.isEmpty() || field.compare(QLatin1String("_IMAGE"), Qt::CaseInsensitive) == 0 ||
            field.compare(QLatin1String("_DESCRIPTION"), Qt::CaseInsensitive) == 0)
            scheduleCurrentMaterial();
    });

    // The boxes were ticked before their signals were connected, so their handlers have not run;
    // this brings the flags in TSQL in line with the ticks.
    m_sql.setSearchAll(m_searchAll->isChecked());
    m_sql.setSearchYo(m_searchYo->isChecked());
    qApp->installEventFilter(this);
    // The first record is shown directly, without going through the posted event.
    showCurrentMaterial();
    guard(m_middle, [this] { updateFirstSteps(); });
}

// qApp is null once the application object is gone, and there is then no filter to remove. A panel
// that has a parent is left to that parent to delete.
CatalogBrowser::~CatalogBrowser() {
    if (qApp)
        qApp->removeEventFilter(this);
    // Panels that were never placed into a window belong to the browser.
    if (m_left && !m_left->parent())
        delete m_left;
    if (m_middle && !m_middle->parent())
        delete m_middle;
}

void CatalogBrowser::buildLeftPanel() {
    // Created without a parent; the window that takes the panel in becomes its owner.
    m_left = new QWidget;
    m_left->setObjectName(QStringLiteral("PanelCatalog"));
    m_left->setFixedWidth(254);
    auto* lay = new QVBoxLayout(m_left);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    m_tree = new BoundTree(m_left);
    m_tree->setObjectName(QStringLiteral("cxDBTreeList1"));
    m_tree->setAccessibleName(QStringLiteral("Каталог"));
    m_tree->setDataset(m_sql.Q_Catalog, QStringLiteral("_ID"), QStringLiteral("_ID_PARENT"), 1,
                       QStringLiteral("_NAME"), QStringLiteral("Каталог"));
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // setItemDelegate does not take ownership, so the tree is passed as the delegate's parent.
    m_tree->setItemDelegate(new SelectionFontDelegate(selectionFont(), m_tree));
    // With this policy a right click arrives as customContextMenuRequested. For a scroll area the
    // position is in viewport coordinates, hence the mapping through the viewport below.
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    lay->addWidget(m_tree, 1);

    m_treeMenu = new QMenu(m_tree);
    m_defaultAction = m_treeMenu->addAction(QStringLiteral("По умолчанию при запуске"));
    m_defaultAction->setObjectName(QStringLiteral("N2"));
    connectGuarded(m_defaultAction, &QAction::triggered, this, &CatalogBrowser::N2Click);
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_treeMenu->popup(m_tree->viewport()->mapToGlobal(pos)); });
    connectGuarded(m_tree, &BoundTree::nodeClicked, this, &CatalogBrowser::cxDBTreeList1Click);

    m_photo = new PhotoView(m_left);
    m_photo->setObjectName(QStringLiteral("Image1"));
    m_photo->setAccessibleName(QStringLiteral("Фото"));
    // The photo keeps a fixed height, and the tree, added with stretch 1, takes the rest of the
    // panel.
    m_photo->setFixedHeight(230);
    m_photo->setFramed(true);
    lay->addWidget(m_photo);
    connect(m_photo, &PhotoView::pointerEntered, this, &CatalogBrowser::Image1MouseEnter);
    connect(m_photo, &PhotoView::pointerLeft, this, &CatalogBrowser::Image1MouseLeave);
}

// The order of building matters: the hints for an empty catalog are placed inside the materials
// grid and reuse the icon of the new-product button, so buildFirstSteps() comes after both.
void CatalogBrowser::buildMiddlePanel() {
    m_middle = new QWidget;
    m_middle->setObjectName(QStringLiteral("Panel1"));
    m_middle->resize(498, m_middle->height());
    auto* lay = new QVBoxLayout(m_middle);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    // Search bar.
    m_searchBar = new QWidget(m_middle);
    m_searchBar->setFixedHeight(31);
    auto* bar = new QHBoxLayout(m_searchBar);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->setSpacing(4);
    m_searchAll = new QCheckBox(QStringLiteral("Поиск по всем"), m_searchBar);
    m_searchAll->setObjectName(QStringLiteral("cxCheckBox1"));
    m_searchAll->setAccessibleName(m_searchAll->text());
    m_searchAll->setChecked(true);
    bar->addWidget(m_searchAll);
    m_searchYo = new QCheckBox(QStringLiteral("ё = е"), m_searchBar);
    m_searchYo->setObjectName(QStringLiteral("cxCheckBoxYo"));
    m_searchYo->setToolTip(QStringLiteral("Буквы «е» и «ё» при поиске не различаются"));
    m_searchYo->setAccessibleName(m_searchYo->text());
    m_searchYo->setChecked(true);
    bar->addWidget(m_searchYo);
    m_search = new QLineEdit(m_searchBar);
    m_search->setObjectName(QStringLiteral("cxTextEdit1"));
    m_search->setAccessibleName(QStringLiteral("Поиск товара"));
    QFont searchFont(QStringLiteral("Tahoma"));
    searchFont.setPixelSize(19);
    m_search->setFont(searchFont);
    bar->addWidget(m_search, 1);
    m_newProduct = new QToolButton(m_searchBar);
    m_newProduct->setObjectName(QStringLiteral("cxButton1"));
    m_newProduct->setIcon(QIcon::fromTheme(
        QStringLiteral("document-new"), m_newProduct->style()->standardIcon(QStyle::SP_FileIcon)));
    m_newProduct->setToolTip(QStringLiteral("Новый товар"));
    m_newProduct->setAccessibleName(m_newProduct->toolTip());
    m_newProduct->setAutoRaise(true);
    // Stays disabled until setNewProductHandler supplies something to call.
    m_newProduct->setEnabled(false);
    bar->addWidget(m_newProduct);
    lay->addWidget(m_searchBar);
    m_searchNote = new QLabel(m_middle);
    m_searchNote->setObjectName(QStringLiteral("searchNote"));
    m_searchNote->setContentsMargins(6, 2, 6, 2);
    m_searchNote->hide();
    lay->addWidget(m_searchNote);

    connectGuarded(m_searchAll, &QCheckBox::toggled, this,
                   &CatalogBrowser::cxCheckBox1PropertiesChange);
    connectGuarded(m_searchYo, &QCheckBox::toggled, this, &CatalogBrowser::searchYoChange);
    // The scanner reaches the catalog through these callbacks alone: find turns a code into a
    // material, addsAtOnce chooses the mode, and the other three carry out the outcome.
    ScannerInput::Actions scan;
    scan.find = [this](const QString& code) { return Materials::findByCode(m_sql, code); };
    scan.addsAtOnce = [this] { return m_sql.scanAddsAtOnce(); };
    // A good scan first clears the note left by an earlier unknown code. The second argument of
    // m_scanAdd is false to add at once and true to ask for the quantity.
    scan.addOne = [this](int material) {
        showSearchNote(QString(), false);
        if (m_scanAdd)
            m_scanAdd(material, false);
    };
    scan.askQuantity = [this](int material) {
        showSearchNote(QString(), false);
        if (m_scanAdd)
            m_scanAdd(material, true);
    };
    scan.unknown = [this](const QString& code) {
        QApplication::beep();
        showSearchNote(QStringLiteral("Штрихкод «%1» не найден").arg(code), true);
    };
    // scan is moved from here and must not be used afterwards. The key handling of the search
    // field later offers Enter to this object before acting on it.
    m_scanner = new ScannerInput(m_search, std::move(scan));
    connectGuarded(m_search, &QLineEdit::textChanged, this,
                   &CatalogBrowser::cxTextEdit1PropertiesChange);
    connectGuarded(m_newProduct, &QToolButton::clicked, this, &CatalogBrowser::cxButton1Click);

    // Materials grid.
    m_materials = new BoundGrid(m_middle);
    m_materials->setObjectName(QStringLiteral("cxGrid1"));
    m_materials->setAccessibleName(QStringLiteral("Товары"));
    m_materials->view()->setAccessibleName(m_materials->accessibleName());
    {
        // Numbers are never cut: the fitted columns keep room for an article, a price and a
        // stock figure in the selected row's bold font; the name takes what is left.
        GridColumns columns = materialColumns();
        // columns is a copy, so the minimum widths set below stay with this grid and do not change
        // the shared list of materialColumns().
        QFont figures = m_materials->view()->font();
        figures.setBold(true);
        const QFontMetrics fm(figures);
        // Width of the sample text in the bold font plus 10 pixels to spare.
        auto least = [&fm](const QString& sample) { return fm.horizontalAdvance(sample) + 10; };
        const int price = least(Money::text(9999.99));
        // The three price columns share one minimum, measured on 9999.99 as Money writes it; the
        // article gets room for six digits and the stock for five. Columns that match no branch
        // keep the minimum they came with.
        for (BoundGrid::Column& c : columns) {
            if (c.field == QLatin1String("_ART"))
                c.minWidth = least(QStringLiteral("000000"));
            else if (c.kind == BoundGrid::Kind::Currency)
                c.minWidth = price;
            else if (c.field == kCount)
                c.minWidth = least(QStringLiteral("00000"));
        }
        m_materials->setColumns(columns);
    }
    m_materials->setDataset(m_sql.Q_Materials);
    m_materials->setMultiSelect(true);
    m_materials->setIndicator(true);
    m_materials->setSelectionFont(selectionFont());
    m_materials->setFitColumns(true);
    m_materials->setEmptyText(QStringLiteral("Товары отсутствуют..."));
    m_materials->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_materials->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The rule depends on the keyboard focus, which the grid does not watch itself; eventFilter()
    // therefore redraws the grid when the search field gains or loses focus. Without that the
    // first row would keep an outdated bold mark.
    m_materials->setStyleRule([this](int row, const QString& field) {
        BoundGrid::CellStyle s;
        if (field.compare(kCount, Qt::CaseInsensitive) == 0)
            s.background = stockColor(m_sql.Q_Materials->value(row, kCount));
        // The row Enter would add after a search.
        s.bold = row == 0 && m_search->hasFocus();
        return s;
    });
    // Enter and double click both arrive as an activated row.
    connectGuarded(m_materials, &BoundGrid::rowActivated, this,
                   &CatalogBrowser::cxGridDBTableView1DblClick);
    lay->addWidget(m_materials, 1);
    buildFirstSteps();

    // Description: an ordinary memo; what is typed is not saved.
    m_description = new QPlainTextEdit(m_middle);
    m_description->setObjectName(QStringLiteral("cxDBMemo1"));
    m_description->setAccessibleName(QStringLiteral("Описание"));
    m_description->setFixedHeight(130);
    m_description->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab is typed into the memo as text and does not leave it.
    m_description->setTabChangesFocus(false);
    lay->addWidget(m_description);

    // Arrivals of the current material.
    m_arrivals = new BoundGrid(m_middle);
    m_arrivals->setObjectName(QStringLiteral("cxGrid2"));
    m_arrivals->setAccessibleName(QStringLiteral("Приходы"));
    m_arrivals->view()->setAccessibleName(m_arrivals->accessibleName());
    m_arrivals->setFixedHeight(200);
    // A copy again, with index 0 being the date column; arrivalColumns() has to keep it first for
    // the widening below to hit the right one.
    GridColumns arrivals = arrivalColumns();
    // The date and time of an arrival are read whole; the font may be wider than the one the
    // width was chosen for.
    arrivals[0].width = qMax(arrivals[0].width, m_arrivals->view()->fontMetrics().horizontalAdvance(
                                                    QStringLiteral("00.00.0000 00:00:00")) +
                                                    12);
    m_arrivals->setColumns(arrivals);
    m_arrivals->setDataset(m_sql.Q_ArrivalTable);
    m_arrivals->setMultiSelect(true);
    m_arrivals->setEmptyText(QStringLiteral("Нет данных..."));
    m_arrivals->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_arrivals->view()->setSelectionBehavior(QAbstractItemView::SelectItems);
    lay->addWidget(m_arrivals);
}

QWidget* CatalogBrowser::leftPanel() const {
    return m_left;
}
QWidget* CatalogBrowser::middlePanel() const {
    return m_middle;
}

// Called without arguments for Enter in the search field and for an activated row of the grid, so
// the handler has to take the material from the current record.
void CatalogBrowser::setAddMaterialHandler(std::function<void()> handler) {
    m_addMaterial = std::move(handler);
}

// The handler receives the material and whether the quantity is to be asked for.
void CatalogBrowser::setScanHandler(std::function<void(int, bool)> handler) {
    m_scanAdd = std::move(handler);
}

QCheckBox* CatalogBrowser::searchYoBox() const {
    return m_searchYo;
}

// isHidden() tells whether the note itself was hidden. isVisible() would also be false while the
// window around it is not on screen.
QString CatalogBrowser::searchNote() const {
    return m_searchNote->isHidden() ? QString() : m_searchNote->text();
}

// An empty text hides the label, so callers clear the note by passing an empty string. The style
// is set on each call, which removes the red of an earlier warning.
void CatalogBrowser::showSearchNote(const QString& text, bool warning) {
    m_searchNote->setText(text);
    m_searchNote->setAccessibleName(text);
    m_searchNote->setStyleSheet(warning ? QStringLiteral("color: #c00000; font-weight: bold;")
                                        : QString());
    m_searchNote->setVisible(!text.isEmpty());
}

// Built once and returned by reference; a caller that needs other widths works on a copy. The name
// is the only column that stretches.
const GridColumns& CatalogBrowser::materialColumns() {
    static const GridColumns columns = {
        col("_ART").caption("Арт").width(37),
        col("_NAME").caption("Материал").width(202).minWidth(120).stretch(),
        col("_dimension").caption("Единица").width(59),
        money("_PRICE_OPT_H").caption("Опт (Ш)").width(47),
        money("_PRICE_OPT_V").caption("Опт (В)").width(47),
        money("_PRICE_ROZN").caption("Розн").width(43),
        number("_COUNT").caption("Кол-во").width(47),
    };
    return columns;
}

const GridColumns& CatalogBrowser::arrivalColumns() {
    static const GridColumns columns = {
        dateTime("_CREATE").caption("Дата").width(110),
        col("_EVENT").caption("Событие").width(120),
        col("_SUPPLIER").caption("Поставщик").width(120),
        money("_PRICE_OPT").caption("Цена (ОПТ)").width(100),
        money("_PRICE_ROZN").caption("Цена (РОЗН)").width(100),
        number("_COUNT").caption("Кол-во").width(80),
    };
    return columns;
}

void CatalogBrowser::setPhotoViewer(std::function<void(const QPixmap&)> show,
                                    std::function<void()> hide) {
    m_showPhoto = std::move(show);
    m_hidePhoto = std::move(hide);
}

// Two buttons lead to the same handler, the one in the search bar and the one among the hints. An
// empty handler disables both again.
void CatalogBrowser::setNewProductHandler(std::function<void()> handler) {
    m_newProductHandler = std::move(handler);
    m_newProduct->setEnabled(bool(m_newProductHandler));
    m_firstProduct->setEnabled(bool(m_newProductHandler));
}

void CatalogBrowser::setImportWorkbookHandler(std::function<void()> handler) {
    m_importWorkbookHandler = std::move(handler);
    m_firstImport->setEnabled(bool(m_importWorkbookHandler));
}

void CatalogBrowser::buildFirstSteps() {
    QWidget* viewport = m_materials->view()->viewport();
    // A child of the viewport, so it lies over the rows and not over the grid's headers.
    m_firstSteps = new QWidget(viewport);
    m_firstSteps->setObjectName(QStringLiteral("firstSteps"));
    // Filled with its own background so that the list underneath does not show through.
    m_firstSteps->setAutoFillBackground(true);
    auto* lay = new QVBoxLayout(m_firstSteps);
    lay->setContentsMargins(16, 24, 16, 16);
    lay->setSpacing(12);
    const QString text =
        QStringLiteral("Каталог пуст. Загрузите каталог из книги Excel или добавьте товар.");
    auto* label = new QLabel(text, m_firstSteps);
    label->setObjectName(QStringLiteral("firstStepsText"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    label->setFont(f);
    label->setAccessibleName(text);
    lay->addWidget(label);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_firstImport = new QPushButton(QStringLiteral("Загрузить"), m_firstSteps);
    m_firstImport->setObjectName(QStringLiteral("btnFirstImport"));
    m_firstImport->setIcon(
        QIcon::fromTheme(QStringLiteral("document-import"),
                         m_firstImport->style()->standardIcon(QStyle::SP_ArrowUp)));
    m_firstImport->setToolTip(QStringLiteral("Загрузить каталог из книги Excel"));
    m_firstImport->setAccessibleName(QStringLiteral("Загрузить"));
    // Both buttons start disabled and are enabled by their set...Handler methods.
    m_firstImport->setEnabled(false);
    buttons->addWidget(m_firstImport);
    m_firstProduct = new QPushButton(QStringLiteral("Новый товар"), m_firstSteps);
    m_firstProduct->setObjectName(QStringLiteral("btnFirstProduct"));
    m_firstProduct->setIcon(m_newProduct->icon());
    m_firstProduct->setAccessibleName(QStringLiteral("Новый товар"));
    m_firstProduct->setEnabled(false);
    buttons->addWidget(m_firstProduct);
    buttons->addStretch(1);
    lay->addLayout(buttons);
    lay->addStretch(1);
    m_firstSteps->hide();
    // The steps cover the whole list, whatever its size.
    class Follow : public QObject {
    public:
        Follow(QWidget* steps, QObject* parent) : QObject(parent), m_steps(steps) {}
        // The cast holds because the filter is installed on the viewport only. Returning false
        // lets the viewport handle its own resize as well.
        bool eventFilter(QObject* watched, QEvent* e) override {
            if (e->type() == QEvent::Resize)
                m_steps->setGeometry(static_cast<QWidget*>(watched)->rect());
            return false;
        }

    private:
        QWidget* m_steps;
    };
    // The filter is a child of the hint widget and is deleted together with it.
    viewport->installEventFilter(new Follow(m_firstSteps, m_firstSteps));
    connectGuarded(m_firstImport, &QPushButton::clicked, this, [this] {
        if (m_importWorkbookHandler)
            m_importWorkbookHandler();
    });
    connectGuarded(m_firstProduct, &QPushButton::clicked, this, &CatalogBrowser::cxButton1Click);
}

void CatalogBrowser::updateFirstSteps() {
    Dataset* materials = m_sql.Q_Materials;
    // No rows alone is not enough, since a search without hits or an empty branch also shows none;
    // catalogEmpty() decides. It comes last in the condition, so it is not called while the list
    // has rows.
    const bool show =
        materials->isActive() && materials->rowCount() == 0 && Materials::catalogEmpty(m_sql);
    m_firstSteps->setVisible(show);
    // The steps say it instead of the list's own empty text.
    m_materials->setEmptyText(show ? QString() : QStringLiteral("Товары отсутствуют..."));
    if (show)
        placeFirstSteps();
}

void CatalogBrowser::placeFirstSteps() {
    // Sized by hand on showing, since the filter reacts only to later resizes of the viewport;
    // raise() puts the hints above other children of the viewport.
    m_firstSteps->setGeometry(m_materials->view()->viewport()->rect());
    m_firstSteps->raise();
}

// The hook is asked first about the key presses the application filter sees; returning true skips
// the Tab and Down rules for that press.
void CatalogBrowser::setSaleEditorKeyHook(std::function<bool(QObject*, QKeyEvent*)> hook) {
    m_saleEditorHook = std::move(hook);
}

PhotoView* CatalogBrowser::Image1() const {
    return m_photo;
}
BoundGrid* CatalogBrowser::materialsGrid() const {
    return m_materials;
}
// While the area is hidden, showCurrentMaterial() empties the picture instead of reading it, so
// switching the area on has to load the photo of the current record.
void CatalogBrowser::setPhotoVisible(bool on) {
    m_photo->setVisible(on);
    if (on)
        showCurrentMaterial();
}
bool CatalogBrowser::photoVisible() const {
    return !m_photo->isHidden();
}

// Needs no reload: showCurrentMaterial() fills the text whether or not the memo is shown.
void CatalogBrowser::setDescriptionVisible(bool on) {
    m_description->setVisible(on);
}
bool CatalogBrowser::descriptionVisible() const {
    return !m_description->isHidden();
}

void CatalogBrowser::setArrivalsVisible(bool on) {
    m_arrivals->setVisible(on);
}
bool CatalogBrowser::arrivalsVisible() const {
    return !m_arrivals->isHidden();
}

// Inside a splitter the width is traded with the right neighbour; outside one, or with no parent
// yet, the panel is simply resized. A zero or negative width is ignored, so an unset stored value
// changes nothing.
void CatalogBrowser::setMiddlePanelWidth(int width) {
    if (width <= 0)
        return;
    if (auto* splitter = qobject_cast<QSplitter*>(m_middle->parentWidget())) {
        const int i = splitter->indexOf(m_middle);
        QList<int> sizes = splitter->sizes();
        if (i >= 0 && i < sizes.size()) {
            // A width stored on a wider screen leaves the other panels room on this one.
            const int total =
                std::max(splitter->width(), std::accumulate(sizes.begin(), sizes.end(), 0));
            // Adds up what the other shown panels need, at least 100 pixels each or their minimum
            // size hint if that is larger. Hidden panels take no room and are not counted.
            int reserve = 0;
            for (int k = 0; k < splitter->count(); ++k)
                if (k != i && !splitter->widget(k)->isHidden())
                    reserve += std::max(100, splitter->widget(k)->minimumSizeHint().width());
            if (total > 0)
                width = ScreenFit::clampPanelWidth(width, total, reserve);
            // The neighbour on the right gives or takes what the panel changes.
            const int delta = width - sizes[i];
            sizes[i] = width;
            if (i + 1 < sizes.size())
                sizes[i + 1] = qMax(0, sizes[i + 1] - delta);
            splitter->setSizes(sizes);
            return;
        }
    }
    m_middle->resize(width, m_middle->height());
}

int CatalogBrowser::middlePanelWidth() const {
    return m_middle->width();
}

bool CatalogBrowser::searchAllTicked() const {
    return m_searchAll->isChecked();
}

void CatalogBrowser::focusSearch() {
    // Back from the quantity box the window takes the keyboard again; a desktop without a
    // window manager would leave it inactive, and the first row unmarked.
    m_search->window()->activateWindow();
    m_search->setFocus(Qt::OtherFocusReason);
    // The old text is selected so that the next typing or scan replaces it.
    m_search->selectAll();
}

namespace {
// Registered with Qt, so the number does not collide with other registered event types.
const QEvent::Type kShowCurrentMaterial = QEvent::Type(QEvent::registerEventType());
} // namespace

void CatalogBrowser::scheduleCurrentMaterial() {
    // Typing must never wait for a photo: the photo and the description follow once the grid
    // has been painted (the event ranks below the window's paint request), and a burst of moves
    // shows only the record it ends on.
    if (m_currentPending)
        return;
    // Set while an event is on its way: further moves return above, and the one event reads
    // whichever record is current when it arrives.
    m_currentPending = true;
    // The queue takes ownership of the event, which therefore has to be allocated on the heap.
    QCoreApplication::postEvent(this, new QEvent(kShowCurrentMaterial), Qt::LowEventPriority - 1);
}

bool CatalogBrowser::event(QEvent* e) {
    if (e->type() == kShowCurrentMaterial) {
        // Cleared before the work, so that a move happening during the read queues a new event and
        // is not lost.
        m_currentPending = false;
        guard(m_left, [this] { showCurrentMaterial(); });
        return true;
    }
    return QObject::event(e);
}

void CatalogBrowser::showCurrentMaterial() {
    Dataset* materials = m_sql.Q_Materials;
    // Without an open list that has a record, both the photo and the text are emptied, so nothing
    // of the previous material stays on screen.
    const bool have = materials->isActive() && !materials->isEmpty();
    // The photo is read for the current record only, and only while the photo area is shown.
    if (!photoVisible())
        m_photo->setPicture(QPixmap());
    else if (have)
        m_photo->setPictureData(materials->fieldValue(QStringLiteral("_IMAGE")).toByteArray());
    else
        m_photo->setPicture(QPixmap());
    const QString text =
        have ? materials->fieldValue(QStringLiteral("_DESCRIPTION")).toString() : QString();
    // setPlainText resets the cursor and the undo history, so an unchanged text is left alone.
    // Anything typed into the memo differs from the stored text and is replaced at the next
    // refresh.
    if (m_description->toPlainText() != text)
        m_description->setPlainText(text);
}

// --- handlers ---

void CatalogBrowser::cxDBTreeList1Click() {
    // The search text is emptied before the link is restored, because SetMasterSource reads the
    // list again with whatever text is in force; the other way round the branch would be shown
    // filtered by the old search.
    m_sql.Q_Materials->setParam(QStringLiteral("str"), QString());
    // Clearing the field fires the text handler, which returns at once for fewer than two
    // characters. That is why the note is cleared separately on the next line.
    m_search->clear();
    showSearchNote(QString(), false);
    m_sql.SetMasterSource(m_sql.Q_Materials, m_sql.Q_Catalog);
}

void CatalogBrowser::cxTextEdit1PropertiesChange() {
    const QString text = m_search->text();
    // Fewer than two characters start no search and leave the list and the note as they are:
    // shortening «ab» to «a» still shows the results for «ab».
    if (text.length() < 2)
        return;
    // The answer is the text the note names as the one shown; an empty answer hides the note.
    const QString shown = m_sql.Quik_Fund(text);
    showSearchNote(shown.isEmpty() ? QString()
                                   : QStringLiteral("Показаны результаты для «%1»").arg(shown),
                   false);
}

void CatalogBrowser::searchYoChange() {
    // The flag is set first because the repeated search below has to run under the new rule. A
    // text too short to search needs no repeat.
    m_sql.setSearchYo(m_searchYo->isChecked());
    if (m_search->text().length() >= 2)
        cxTextEdit1PropertiesChange();
}

void CatalogBrowser::cxCheckBox1PropertiesChange() {
    // The flag has to be in place before the list is read again. A ticked box drops the link to
    // the tree, so the list no longer depends on the chosen branch; clearing it ties the list to
    // the tree again.
    m_sql.setSearchAll(m_searchAll->isChecked());
    // SetMasterSource re-reads the materials with the search text still in force.
    m_sql.SetMasterSource(m_sql.Q_Materials, m_searchAll->isChecked() ? nullptr : m_sql.Q_Catalog);
}

// Returns true when the key has been dealt with, and eventFilter() then withholds it from the
// field. Enter is used up here even when there is nothing to add.
bool CatalogBrowser::cxTextEdit1KeyPress(QKeyEvent* key) {
    if (!isEnter(key))
        return false;
    // The scanner gets the first say, since an Enter may close a scanned code; only one it
    // declines adds the current material.
    if (m_scanner->offerEnter(key))
        return true;
    if (!m_sql.Q_Materials->isEmpty() && m_addMaterial)
        m_addMaterial();
    return true;
}

void CatalogBrowser::cxGridDBTableView1KeyPress() {
    if (m_addMaterial)
        m_addMaterial();
}

void CatalogBrowser::cxGridDBTableView1DblClick() {
    if (m_addMaterial)
        m_addMaterial();
}

void CatalogBrowser::cxGridDBTableView1CanSelectRecord() {
    Dataset* materials = m_sql.Q_Materials;
    Dataset* lines = m_sql.Q_Order_Materials;
    // There must be a material to take the key from and an open order list to search in.
    if (materials->isEmpty() || !lines->isActive())
        return;
    // The order grid follows with its bold line (it watches both datasets).
    lines->locate(QStringLiteral("_ID_PRODUCT"), materials->fieldValue(QStringLiteral("_ID")));
}

void CatalogBrowser::ApplicationEvents1Message(QObject* receiver, QKeyEvent* key) {
    // Asked before the focus check, so the hook also sees presses on their way through parent
    // widgets.
    if (m_saleEditorHook && m_saleEditorHook(receiver, key))
        return;
    // A key press is offered to the filter once per widget it travels through; the rules act on
    // the delivery to the widget that has the focus.
    if (!receiver->isWidgetType() || receiver != QApplication::focusWidget())
        return;
    // Tab only marks the focused row; the key is not consumed and still moves the focus.
    if (key->key() == Qt::Key_Tab) {
        m_materials->selectFocusedRow();
    } else if (key->key() == Qt::Key_Down && receiver == m_search) {
        m_materials->view()->setFocus(Qt::OtherFocusReason);
        Dataset* materials = m_sql.Q_Materials;
        // The first row is already the one Enter would add from the search field, so Down goes on
        // to the second. A list of one row stays on it. The press itself continues to the search
        // field, its original receiver, so the grid does not step a second time.
        if (materials->rowCount() > 1 && materials->currentRow() == 0)
            materials->setCurrentRow(1);
        m_materials->selectFocusedRow();
    }
}

void CatalogBrowser::Image1MouseEnter() {
    const QPixmap& pic = m_photo->picture();
    // No picture is loaded, so there is nothing to enlarge.
    if (pic.width() <= 0)
        return;
    // The viewer gets its own copy, independent of the picture the panel replaces when the record
    // changes.
    if (m_showPhoto)
        m_showPhoto(pic.copy());
}

void CatalogBrowser::Image1MouseLeave() {
    if (m_hidePhoto)
        m_hidePhoto();
}

void CatalogBrowser::N2Click() {
    Dataset* catalog = m_sql.Q_Catalog;
    // Without a current branch there is no key to store.
    if (catalog->isEmpty())
        return;
    Dataset* settings = m_sql.Q_settings;
    // The value is written between edit() and post(): the first opens the record for changes, the
    // second stores them.
    settings->edit();
    settings->setFieldValue(QStringLiteral("_defparent"),
                            catalog->fieldValue(QStringLiteral("_ID")));
    settings->post();
}

void CatalogBrowser::cxButton1Click() {
    if (m_newProductHandler)
        m_newProductHandler();
}

// --- rules ---

QColor CatalogBrowser::stockColor(const QVariant& stock) {
    return StockColors::background(stock);
}

// Pictures up to 500 pixels wide keep their size unless the screen is smaller; nothing is
// enlarged. For 1000 x 2000 on a 1280 x 800 screen the first step gives 500 x 1000, the second
// takes the factor 0.8 and gives 400 x 800. An invalid screen size skips the second step.
QSize CatalogBrowser::viewerSize(const QSize& picture, const QSize& screen) {
    int w = picture.width();
    int h = picture.height();
    if (w > 500) {
        // The width becomes exactly 500; the height keeps the proportion, cut to whole pixels.
        h = int(double(h) * 500.0 / double(w));
        w = 500;
    }
    // A tall picture would run off the desktop: it shrinks further, proportions kept.
    if (screen.isValid() && w > 0 && h > 0 && (w > screen.width() || h > screen.height())) {
        // The smaller ratio is the one that makes both sides fit. Cutting to whole pixels could
        // leave a very thin picture with a side of 0, so each side is held at 1 or more.
        const double f = std::min(double(screen.width()) / w, double(screen.height()) / h);
        w = std::max(1, int(w * f));
        h = std::max(1, int(h * f));
    }
    return QSize(w, h);
}

bool CatalogBrowser::eventFilter(QObject* watched, QEvent* event) {
    // Installed on the application: sees every event of every object, so each branch checks
    // whom the event is for.
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Stays false unless the guarded body reaches its last statement, in which case only the
        // search field can set it; otherwise the key goes on to its receiver.
        bool consumed = false;
        guard(m_middle, [&] {
            ApplicationEvents1Message(watched, key);
            consumed = watched == m_search && cxTextEdit1KeyPress(key);
        });
        // Returning true from the filter ends the delivery, so the search field never sees this
        // Enter.
        if (consumed)
            return true;
        break;
    }
    case QEvent::FocusIn:
        // Gaining focus turns on the bold first row, and the FocusOut branch redraws to turn it
        // off. The description selects its whole text on focus.
        if (watched == m_search)
            m_materials->redraw();
        else if (watched == m_description)
            m_description->selectAll();
        break;
    case QEvent::FocusOut:
        if (watched == m_search)
            m_materials->redraw();
        break;
    case QEvent::ShowToParent:
        // The photo option may show the area directly; it then needs the current picture.
        if (watched == m_photo)
            guard(m_middle, [this] { showCurrentMaterial(); });
        break;
    case QEvent::Resize:
        // Reports the width to whoever listens, whether the splitter, the window or
        // setMiddlePanelWidth changed it.
        if (watched == m_middle)
            emit Panel1Resize(m_middle->width());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
