/*
 * Edits materials in a grid over Q_EditMaterials, with a photo and a description panel that follow
 * its current row. The tree and the search box decide which materials are loaded, and the
 * dataset's signals then bring the panel up to date through showCurrentMaterial. A description is
 * typed outside the grid, so it has to be stored by saveDescription before anything changes the
 * current row. Stock can change elsewhere, so the rows in sight are read again after writes, and a
 * row is read again before one of its cells opens. Closing stores what is pending before the main
 * window's queries are refreshed.
 */
#include "catalog/TFormEditMaterials.h"

#include "base/Numbers.h"
#include "data/Materials.h"
#include "data/Photos.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "widgets/BoundGrid.h"
#include "widgets/BoundTree.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"
#include "widgets/PhotoView.h"
#include "widgets/StockColors.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kId = QStringLiteral("_ID");
const QString kName = QStringLiteral("_NAME");
const QString kCount = QStringLiteral("_COUNT");
const QString kDescription = QStringLiteral("_DESCRIPTION");

// These buttons show an icon without text, so the hint is also given as the accessible name.
QToolButton* imageButton(QWidget* parent, const QString& name, QStyle::StandardPixmap icon,
                         const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(32, 32));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setAutoRaise(true);
    return b;
}

} // namespace

// Category and unit are stored as ids, and the lookups show the matching name from Q_Catalog1 and
// Q_Dimensions2. The columns marked editable here, prices and barcode, can be changed at any time;
// those listed in doubleClickFields start closed.
GridColumns TFormEditMaterials::columns(TSQL& sql) {
    return {
        number("_ART").caption("Арт").width(50),
        col("_ID").caption("Артикул").hidden(),
        col("_ID_PARENT").caption("Раздел").width(150).lookup(sql.Q_Catalog1, "_ID", "_NAME"),
        col("_NAME").caption("Товар").width(300).fits("_MATERIALS"),
        col("_ID_DIMENSION")
            .caption("Единица")
            .width(70)
            .lookup(sql.Q_Dimensions2, "_ID", "_DIMENSION"),
        money("_PRICE_OPT_H").caption("Опт (Ш)").width(80).editable(),
        money("_PRICE_OPT_V").caption("Опт (В)").width(80).editable(),
        money("_PRICE_ROZN").caption("Розница").width(80).editable(),
        number("_COUNT").caption("Кол-во").width(70),
        col("_BARCODE").caption("Штрихкод").width(130).editable().fits("_MATERIALS"),
    };
}

// Names in this list must match fields in columns(), since gridDblClick and gridRowChanged use
// them to open and close those columns.
const QStringList& TFormEditMaterials::doubleClickFields() {
    static const QStringList f = {QStringLiteral("_NAME"), QStringLiteral("_ID_DIMENSION"),
                                  QStringLiteral("_ID_PARENT"), QStringLiteral("_COUNT")};
    return f;
}

// Qt::Window keeps this a separate top-level window even when a parent is given; without the flag
// a child widget would be drawn inside its parent.
TFormEditMaterials::TFormEditMaterials(TSQL& sql, QWidget* parent)
    : QWidget(parent, Qt::Window), m_sql(sql) {
    setObjectName(QStringLiteral("FormEditMaterials"));
    setWindowTitle(QStringLiteral("Редактор товара"));
    resize(1100, 700);
    auto* root = new QVBoxLayout(this);

    auto* searchGroup = new QGroupBox(QStringLiteral("Поиск товара"), this);
    searchGroup->setObjectName(QStringLiteral("cxGroupBox1"));
    searchGroup->setFixedHeight(65);
    auto* searchLay = new QHBoxLayout(searchGroup);
    m_search = new QLineEdit(searchGroup);
    m_search->setObjectName(QStringLiteral("cxTextEdit1"));
    QFont big = m_search->font();
    big.setPointSize(16);
    m_search->setFont(big);
    m_search->setAccessibleName(QStringLiteral("Поиск товара"));
    searchLay->addWidget(m_search, 1);
    m_newProduct = imageButton(searchGroup, QStringLiteral("cxButton1"),
                               QStyle::SP_FileDialogNewFolder, QStringLiteral("Новый товар"));
    m_remove = imageButton(searchGroup, QStringLiteral("cxButton2"), QStyle::SP_TrashIcon,
                           QStringLiteral("Удалить товар"));
    m_addStock = imageButton(searchGroup, QStringLiteral("cxButton3"), QStyle::SP_ArrowUp,
                             QStringLiteral("Добавить кол-во"));
    m_sync = imageButton(searchGroup, QStringLiteral("cxButton4"), QStyle::SP_BrowserReload,
                         QStringLiteral("Синхронизация"));
    for (QToolButton* b : {m_newProduct, m_remove, m_addStock, m_sync})
        searchLay->addWidget(b);
    // Both buttons wait for their handlers; setNewProductHandler and setSyncHandler enable them.
    m_newProduct->setEnabled(false);
    m_sync->setEnabled(false);
    root->addWidget(searchGroup);

    auto* middle = new QHBoxLayout;
    m_tree = new BoundTree(this);
    m_tree->setObjectName(QStringLiteral("cxDBTreeList1"));
    m_tree->setDataset(sql.Q_CatalogEditMaterials, kId, QStringLiteral("_ID_PARENT"), 1, kName,
                       QStringLiteral("Каталог"));
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setFixedWidth(255);
    m_tree->setAccessibleName(QStringLiteral("Каталог"));
    middle->addWidget(m_tree);

    m_grid = new BoundGrid(this);
    m_grid->setObjectName(QStringLiteral("cxGrid1"));
    m_grid->setColumns(columns(sql));
    m_grid->setDataset(sql.Q_EditMaterials);
    m_grid->setMultiSelect(true);
    m_grid->setFitColumns(true);
    m_grid->setEmptyText(QStringLiteral("Товары отсутствуют..."));
    m_grid->setAccessibleName(QStringLiteral("Товары"));
    m_grid->view()->setAccessibleName(QStringLiteral("Товары"));
    // The table view creates its own corner button, which selects everything and has no text. It
    // gets a name here for screen readers; buttons that already have one keep it.
    for (QAbstractButton* b : m_grid->view()->findChildren<QAbstractButton*>())
        if (b->accessibleName().isEmpty())
            b->setAccessibleName(QStringLiteral("Выделить все"));
    // A barcode is checked before it is written: its form, its check digit, and that no other
    // material holds it (the unique index would refuse it in SQLite's words).
    m_grid->setCellCheck([this](int row, const QString& field, const QVariant& value) {
        // An empty string means no objection. Other fields pass unchecked, and so does a null
        // barcode, which lets a material have none.
        if (field.compare(QLatin1String("_BARCODE"), Qt::CaseInsensitive) != 0 || value.isNull())
            return QString();
        // The row's own id goes along with the text, so that the material being edited can be told
        // apart from another holder of the same barcode. A database error during the check becomes
        // the refusal text instead of leaving the callback as an exception.
        try {
            return Materials::barcodeProblem(
                m_sql, m_sql.Q_EditMaterials->value(row, kId).toLongLong(), value.toString());
        } catch (const DbError& e) {
            return e.message();
        }
    });
    // The stock cell alone gets a background, worked out from the count in that row; other cells
    // keep the default style.
    m_grid->setStyleRule([this](int row, const QString& field) {
        BoundGrid::CellStyle s;
        if (field == kCount)
            s.background = StockColors::background(m_sql.Q_EditMaterials->value(row, kCount));
        return s;
    });
    middle->addWidget(m_grid, 1);
    root->addLayout(middle, 1);

    auto* descGroup = new QGroupBox(QStringLiteral("Описание"), this);
    descGroup->setObjectName(QStringLiteral("cxGroupBox2"));
    descGroup->setFixedHeight(240);
    auto* descLay = new QHBoxLayout(descGroup);
    m_photo = new PhotoView(descGroup);
    m_photo->setObjectName(QStringLiteral("cxDBImage1"));
    m_photo->setFixedSize(227, 200);
    m_photo->setFramed(true);
    m_photo->setAccessibleName(QStringLiteral("Фото"));
    m_photo->setContextMenuPolicy(Qt::CustomContextMenu);
    descLay->addWidget(m_photo);
    m_description = new QPlainTextEdit(descGroup);
    m_description->setObjectName(QStringLiteral("cxDBMemo1"));
    m_description->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // QPlainTextEdit has no signal for finished editing, so eventFilter watches for the loss of
    // focus and stores the text then.
    m_description->installEventFilter(this);
    m_description->setAccessibleName(QStringLiteral("Описание"));
    descLay->addWidget(m_description, 1);
    root->addWidget(descGroup);

    m_photoMenu = new QMenu(m_photo);
    m_loadPhoto = m_photoMenu->addAction(QStringLiteral("Загрузить"));
    m_deletePhoto = m_photoMenu->addAction(QStringLiteral("Удалить"));
    m_loadPhoto->setObjectName(QStringLiteral("loadPhoto"));
    m_deletePhoto->setObjectName(QStringLiteral("deletePhoto"));
    // The signal gives the position in the photo's own coordinates, while popup expects screen
    // coordinates.
    connect(m_photo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_photoMenu->popup(m_photo->mapToGlobal(pos)); });

    connectGuarded(m_search, &QLineEdit::textChanged, this, &TFormEditMaterials::searchChange);
    connectGuarded(m_tree, &BoundTree::nodeClicked, this, &TFormEditMaterials::treeClick);
    connectGuarded(m_grid->view(), &QAbstractItemView::doubleClicked, this,
                   &TFormEditMaterials::gridDblClick);
    connectGuarded(m_grid, &BoundGrid::currentRowChanged, this,
                   &TFormEditMaterials::gridRowChanged);
    connectGuarded(m_grid, &BoundGrid::cellEdited, this, &TFormEditMaterials::cellEdited);
    connectGuarded(m_newProduct, &QToolButton::clicked, this, &TFormEditMaterials::newProductClick);
    connectGuarded(m_remove, &QToolButton::clicked, this, &TFormEditMaterials::removeClick);
    connectGuarded(m_addStock, &QToolButton::clicked, this, &TFormEditMaterials::addStockClick);
    connectGuarded(m_sync, &QToolButton::clicked, this, &TFormEditMaterials::syncClick);
    connectGuarded(m_loadPhoto, &QAction::triggered, this, &TFormEditMaterials::loadPhotoClick);
    connectGuarded(m_deletePhoto, &QAction::triggered, this, &TFormEditMaterials::deletePhotoClick);

    // Every way into a cell (F2, typing, a double click) starts from the row as the database
    // holds it now: the stock may have moved at the counter since the row was read.
    m_grid->setEditStart([this](int row, const QString&) {
        guard(this, [this, row] { Materials::rereadForEdit(m_sql, row); });
    });
    // Writes anywhere (a sale, a return, an arrival, another counter's) may move the stock
    // shown: looked at once the write's handler is done.
    auto follow = [this] {
        // The flag folds a burst of writes into one reading: three signals from one handler
        // schedule a single followStock on the next pass of the event loop. A hidden window
        // schedules nothing, because FormShow catches up when it is shown again.
        if (!isVisible() || m_followPending)
            return;
        m_followPending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the reading starts, so a write signalled during it can schedule
            // another one.
            m_followPending = false;
            guard(this, [this] { followStock(); });
        });
    };
    connect(sql.SQL_Connection, &DbConnection::dataWritten, this, follow);
    connect(sql.SQL_Connection, &DbConnection::tablesChanged, this,
            [follow](const QStringList& tables) {
                // An empty list does not say which tables changed, so it is treated as if the
                // materials might be among them.
                if (tables.isEmpty() || tables.contains(QStringLiteral("_materials")))
                    follow();
            });

    Dataset* materials = sql.Q_EditMaterials;
    // The panel has to follow a move to another row, a reload of the whole set and a change within
    // the current row, hence three connections.
    connectGuarded(materials, &Dataset::currentChanged, this,
                   &TFormEditMaterials::showCurrentMaterial);
    connectGuarded(materials, &Dataset::reset, this, &TFormEditMaterials::showCurrentMaterial);
    connectGuarded(materials, &Dataset::rowChanged, this, [this](int row) {
        // Changes to other rows are ignored; reloading the panel for them would also clear the
        // memo's modified flag while the user may be typing.
        if (row == m_sql.Q_EditMaterials->currentRow())
            showCurrentMaterial();
    });
}

TFormEditMaterials::~TFormEditMaterials() = default;

// A visible window, minimised or covered, is brought to the front and given the focus. A hidden
// one is just shown, and its showEvent then runs FormShow.
void TFormEditMaterials::showEditor() {
    if (isVisible()) {
        showMaximized();
        raise();
        activateWindow();
        return;
    }
    showMaximized();
}

// Passing an empty function takes the handler away and disables the button again.
void TFormEditMaterials::setNewProductHandler(std::function<void()> handler) {
    m_newProductHandler = std::move(handler);
    m_newProduct->setEnabled(bool(m_newProductHandler));
}

void TFormEditMaterials::setSyncHandler(std::function<void()> handler) {
    m_syncHandler = std::move(handler);
    m_sync->setEnabled(bool(m_syncHandler));
}

BoundGrid* TFormEditMaterials::grid() const {
    return m_grid;
}
QToolButton* TFormEditMaterials::syncButton() const {
    return m_sync;
}
// Returns 0 when the list is closed or empty, and the handlers take 0 as "no material" and do
// nothing.
int TFormEditMaterials::currentId() const {
    Dataset* q = m_sql.Q_EditMaterials;
    if (!q->isActive() || q->isEmpty())
        return 0;
    return q->fieldValue(kId).toInt();
}

// Fills the photo and the memo from the current row and sets the buttons that need a material.
// With no current row the photo and text are cleared, m_descriptionOf becomes 0 and the buttons
// are disabled.
void TFormEditMaterials::showCurrentMaterial() {
    Dataset* q = m_sql.Q_EditMaterials;
    const bool have = q->isActive() && !q->isEmpty() && q->currentRow() >= 0;
    if (have)
        m_photo->setPictureData(q->fieldValue(QStringLiteral("_IMAGE")).toByteArray());
    else
        m_photo->setPicture(QPixmap());
    const int id = have ? q->fieldValue(kId).toInt() : 0;
    const QString text = have ? q->fieldValue(kDescription).toString() : QString();
    // Remembers whose text the memo holds, so that saveDescription can notice when the current row
    // has moved on to another material.
    m_descriptionOf = id;
    // setPlainText resets the cursor and the undo history, so an unchanged text is left alone.
    if (m_description->toPlainText() != text)
        m_description->setPlainText(text);
    // Loading is not an edit. The flag is cleared here even when the text was left as it was, so
    // that saveDescription reacts just to typing done after this point.
    m_description->document()->setModified(false);
    m_remove->setEnabled(have);
    m_addStock->setEnabled(have);
    m_loadPhoto->setEnabled(have);
    m_deletePhoto->setEnabled(have);
}

void TFormEditMaterials::followStock() {
    // An open cell editor or an unsaved description would be overwritten by a new reading; the
    // cell's editor re-reads its row itself when it opens.
    QTableView* view = m_grid->view();
    // An open cell editor is a direct child of the viewport, a line edit for plain cells or a
    // combo box for lookups, so a visible one of either kind means the user is in the middle of an
    // edit.
    bool cellOpen = false;
    for (QWidget* w :
         view->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        cellOpen = cellOpen ||
                   (w->isVisible() && (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)));
    // Visibility is tested again because the call may come from the timer, after the window was
    // closed.
    if (!isVisible() || cellOpen || m_description->document()->isModified())
        return;
    // rowAt gives -1 where no row lies at that height. With 3 rows in a view tall enough for 20,
    // the top gives 0 and the bottom -1, so last becomes 3 - 1 = 2. An empty list ends as 0 to -1,
    // a range with no rows.
    int first = view->rowAt(0);
    int last = view->rowAt(view->viewport()->height() - 1);
    if (first < 0)
        first = 0;
    if (last < 0)
        last = m_sql.Q_EditMaterials->rowCount() - 1;
    Materials::followStock(m_sql, first, last);
}

// --- handlers ---

void TFormEditMaterials::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Qt calls this event handler directly, not through connectGuarded, so it brings its own
    // guard.
    guard(this, [this] { FormShow(); });
}

void TFormEditMaterials::FormShow() {
    m_sql.Q_CatalogEditMaterials->refresh();
    // The lists of "Раздел" and "Единица" offer the categories and units added since the start.
    for (Dataset* lookup : {m_sql.Q_Catalog1, m_sql.Q_Dimensions2})
        if (lookup->isActive())
            lookup->refresh();
    // The first showing opens the list. Later ones keep the loaded rows, with the category or
    // search that produced them, and bring just the stock up to date.
    if (!m_sql.Q_EditMaterials->isActive())
        m_sql.Q_EditMaterials->open();
    else
        followStock(); // sales made while the editor was closed
    // Called explicitly because followStock can return without touching a row, and the panel and
    // its buttons must still match the dataset.
    showCurrentMaterial();
}

void TFormEditMaterials::closeEvent(QCloseEvent* e) {
    // The order matters: the description and an unposted row are written first, so the refreshed
    // queries of the main window read the finished edits. Queries that are not open are left
    // closed.
    const bool ok = guard(this, [this] {
        saveDescription();
        if (m_sql.Q_EditMaterials->state() != Dataset::State::Browse)
            m_sql.Q_EditMaterials->post();
        // The main window shows the edits (prices, names, removed materials) from now on.
        for (Dataset* q : {m_sql.Q_Catalog, m_sql.Q_Materials, m_sql.Q_Order_Materials})
            if (q->isActive())
                q->refresh();
    });
    // When storing or refreshing fails, the window stays open, so the user still has the entry in
    // front of them and can correct it.
    if (!ok) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

// Clicking a grid row takes the focus from the memo before the row changes, so the text is stored
// while its material is still current. The event is passed on, not consumed, since the memo needs
// it too.
bool TFormEditMaterials::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_description && event->type() == QEvent::FocusOut)
        guard(this, [this] { saveDescription(); });
    return QWidget::eventFilter(watched, event);
}

// Writes the memo's text to the current row if the user has changed it. Callers that are about to
// load other rows must call it first, while the text's own material is still current.
void TFormEditMaterials::saveDescription() {
    if (!m_description->document()->isModified())
        return;
    // Cleared before the write, so a second call that arrives while post() is running finds
    // nothing to do.
    m_description->document()->setModified(false);
    Dataset* q = m_sql.Q_EditMaterials;
    // Text typed for material 7 must not land on material 9: if the current row is no longer the
    // one the memo was filled from, or there is none, nothing is written.
    if (m_descriptionOf == 0 || currentId() != m_descriptionOf)
        return;
    q->edit();
    q->setFieldValue(kDescription, m_description->toPlainText());
    q->post();
}

// Ties the list to the node picked in the tree, which also ends a search. The description is saved
// first because the new list brings another current row.
void TFormEditMaterials::treeClick() {
    saveDescription();
    m_sql.SetMasterSource(m_sql.Q_EditMaterials, m_sql.Q_CatalogEditMaterials);
}

void TFormEditMaterials::searchChange() {
    const QString text = m_search->text();
    // A single character is passed over as too short to search for. Typing "кр" does nothing at
    // "к" and searches at "кр"; deleting back to "к" leaves the results of "кр" in place. A box
    // emptied completely does go on to the query.
    if (text.length() == 1)
        return;
    saveDescription();
    // The parameter is set before SetMasterSource, the last call here, so the list is loaded with
    // the new text. The null master lifts the tie to the tree's node, and the search covers the
    // whole catalog.
    m_sql.Q_EditMaterials->setParam(QStringLiteral("str"), text);
    m_sql.SetMasterSource(m_sql.Q_EditMaterials, nullptr);
}

void TFormEditMaterials::gridDblClick(const QModelIndex& index) {
    if (currentId() == 0)
        return;
    // The stock may have moved since the row was read (sales at the counter): the editor
    // opens on what the database holds now.
    m_sql.Q_EditMaterials->refreshRecord();
    // All of the listed columns open, whichever cell was clicked. A double-click on a price
    // therefore unlocks the name, unit, category and stock of the row too, though no editor is
    // started here for the price.
    for (const QString& f : doubleClickFields())
        m_grid->setColumnEditable(f, true);
    // The view's column number is used as the dataset's field number, so both must keep the same
    // order.
    const QString field = m_sql.Q_EditMaterials->fieldName(index.column());
    if (doubleClickFields().contains(field, Qt::CaseInsensitive)) {
        // The index is built anew from the dataset's current row, since the one passed in dates
        // from before the record was re-read.
        const QModelIndex at =
            m_grid->model()->index(m_sql.Q_EditMaterials->currentRow(), index.column());
        m_grid->view()->setCurrentIndex(at);
        m_grid->view()->edit(at);
    }
}

// Closes the columns that gridDblClick opened, so the unlocking lasts for one row and a stray key
// on the next cannot change its name or stock.
void TFormEditMaterials::gridRowChanged() {
    for (const QString& f : doubleClickFields())
        m_grid->setColumnEditable(f, false);
}

void TFormEditMaterials::cellEdited(int row, const QString& field) {
    Q_UNUSED(field);
    Dataset* q = m_sql.Q_EditMaterials;
    // The row is posted before the repricing below, so that repriceCurrentOrderLine can find the
    // new values in the database.
    if (q->state() != Dataset::State::Browse)
        q->post();
    // The id comes from the edited row, not the current one, which may already be different. The
    // repricing follows an edit of any column, and a row without an id is skipped.
    const QVariant id = q->value(row, kId);
    if (id.isValid() && !id.isNull())
        Materials::repriceCurrentOrderLine(m_sql, id.toInt());
}

// The question names the current row's material. The grid allows several rows to be selected, but
// removeCurrent is given no list of them.
void TFormEditMaterials::removeClick() {
    if (currentId() == 0)
        return;
    const QString name = m_sql.Q_EditMaterials->fieldValue(kName).toString();
    if (!Dialogs::instance().confirm(this, QStringLiteral("Подтвердите удаление товара - ") + name +
                                               QLatin1Char('.')))
        return;
    Materials::removeCurrent(m_sql);
}

void TFormEditMaterials::addStockClick() {
    // The id is taken before the box opens and handed to addStock, so the amount goes to this
    // material even if the current row moves meanwhile.
    const int id = currentId();
    if (id == 0)
        return;
    const QString name = m_sql.Q_EditMaterials->fieldValue(kName).toString();
    bool ok = false;
    const QString answer = Dialogs::instance().inputText(
        this, name, QStringLiteral("Введите добавляемое кол-во товара:"), QStringLiteral("0"), &ok);
    if (!ok)
        return; // a cancelled box adds nothing
    // The answer is an amount to add, not a new total: for a material with 12 in stock, typing 5
    // passes 5 on. Text that cannot be read as a number is shown back to the user and changes
    // nothing.
    const Numbers::Reading r = Numbers::read(answer);
    if (!r.ok) {
        Dialogs::instance().info(this, answer + QStringLiteral(" - не корректное количество!"));
        return;
    }
    Materials::addStock(m_sql, id, r.value);
}

void TFormEditMaterials::syncClick() {
    if (!m_syncHandler)
        return;
    if (!Dialogs::instance().confirm(this, QStringLiteral("Запустить синхронизацию товара?")))
        return;
    // Pending edits are stored before the handler runs, so the synchronisation starts from what
    // the user sees. This comes after the question, so declining it writes nothing.
    saveDescription();
    if (m_sql.Q_EditMaterials->state() != Dataset::State::Browse)
        m_sql.Q_EditMaterials->post();
    m_syncHandler();
}

void TFormEditMaterials::newProductClick() {
    if (m_newProductHandler)
        m_newProductHandler();
}

void TFormEditMaterials::loadPhotoClick() {
    if (currentId() == 0)
        return;
    const QString path = Dialogs::instance().openFileName(
        this, QStringLiteral("Загрузить"), QStringLiteral("Картинки|*.jpg;*.jpeg;*.png;"));
    if (path.isEmpty())
        return;
    // acceptFile decides whether the file will do as a photo and supplies the text for a refusal.
    // The stored photo is replaced only after it has agreed.
    const Photos::Accepted photo = Photos::acceptFile(path);
    if (!photo.ok) {
        Dialogs::instance().error(this, photo.error);
        return;
    }
    Materials::setCurrentPhoto(m_sql, photo.bytes, photo.name);
}

void TFormEditMaterials::deletePhotoClick() {
    if (currentId() == 0)
        return;
    if (!Dialogs::instance().confirm(this, QStringLiteral("Вы действительно хотите удалить фото?")))
        return;
    // Deleting takes the same path as loading, with empty bytes and an empty name in place of a
    // picture.
    Materials::setCurrentPhoto(m_sql, QByteArray(), QString());
}
