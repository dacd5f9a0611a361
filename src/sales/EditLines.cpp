/*
 * Edits the lines of one sale held in the dataset Q_Edit_Order, from the re-read in showEvent to
 * the procedure call in closeSteps. Typed cells pass checkCell before they are posted and
 * cellEdited afterwards; new lines come from the name prompt, the catalog, the search box or a
 * scan, and post a cell still in edit first. Changes of the dataset, whatever caused them, queue
 * one UpdateTotals through the signals wired in the constructor. User actions run under guard or
 * connectGuarded, so the methods let exceptions out instead of handling them.
 */
#include "sales/EditLines.h"

#include "base/Money.h"
#include "base/Numbers.h"
#include "data/Materials.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbConnection.h"
#include "widgets/BoundGrid.h"
#include "widgets/Buttons.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"
#include "widgets/QuantityPrompt.h"
#include "widgets/ScannerInput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

const QString kProduct = QStringLiteral("_ID_PRODUCT");
const QString kCount = QStringLiteral("_COUNT");
const QString kPrice = QStringLiteral("_PRICE");
const QString kCountClient = QStringLiteral("_COUNT_CLIENT");
const QString kPriceClient = QStringLiteral("_PRICE_CLIENT");

const QColor kGold(254, 233, 132);
const QColor kOtherGoods(254, 254, 222);
const QColor kNoStock(252, 156, 185);
const QColor kLowStock(255, 255, 183);

// The largest quantity or price a line takes.
constexpr double kMaxValue = 1e9;

bool isClientColumn(const QString& field) {
    return field.compare(kCountClient, Qt::CaseInsensitive) == 0 ||
           field.compare(kPriceClient, Qt::CaseInsensitive) == 0 ||
           field.compare(QStringLiteral("_SUMMA_CLIENT"), Qt::CaseInsensitive) == 0;
}

bool same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The sums of the labels, in label order, with their texts.
struct TotalSpec {
    const char* field;
    const char* text;
};
// The position matters: entry i fills m_totals[i], the label named cxLabel(i+1). The field name
// also picks the lines that are summed, because UpdateTotals tests it for the ending "_other". The
// text must end in two characters that the accessible name can lose, as ": " does.
const TotalSpec kTotals[4] = {
    {"_SUMMA_TOTAL", "Общая сумма: "},
    {"_SUMMA_CLIENT_TOTAL", "Общая сумма (Клиент): "},
    {"_SUMMA_CLIENT_other", "Другие товары (Клиент): "},
    {"_SUMMA_other", "Другие товары: "},
};

QPushButton* barButton(QWidget* parent, const QString& objectName, const QString& text) {
    QPushButton* b = namedButton(parent, objectName, text);
    b->setMinimumHeight(32);
    b->setAutoDefault(false); // Enter belongs to the grid and the search box
    return b;
}

} // namespace

// Builds the window from Settings. Without catalogPanel, m_catalog, m_search and m_searchNote stay
// nullptr, so each method that can run in either window has to test them before use. The second
// button gets no action here; the derived window connects it through secondButton().
EditLines::EditLines(TSQL& sql, Settings settings, QWidget* parent)
    : QDialog(parent), m_sql(sql), m_settings(std::move(settings)) {
    setObjectName(m_settings.objectName);
    setWindowTitle(m_settings.caption);
    setAccessibleName(m_settings.caption);
    resize(900, 560);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->setSpacing(4);

    // Top bar: the window's buttons on the left, the document outputs on the right.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(4);
    m_add = barButton(this, m_settings.addButtonName, QStringLiteral("Добавить"));
    m_second = barButton(this, m_settings.secondButtonName, m_settings.secondButtonText);
    bar->addWidget(m_add);
    bar->addWidget(m_second);
    if (m_settings.catalogPanel) {
        m_search = new QLineEdit(this);
        m_search->setObjectName(QStringLiteral("cxTextEdit1"));
        m_search->setPlaceholderText(QStringLiteral("Поиск товара..."));
        m_search->setAccessibleName(QStringLiteral("Поиск товара"));
        QFont f = m_search->font();
        f.setPixelSize(19);
        m_search->setFont(f);
        m_search->hide();
        // Enter in the box is caught by eventFilter, which adds the catalog's current material.
        m_search->installEventFilter(this);
        bar->addWidget(m_search, 1);
    } else {
        bar->addStretch(1);
    }
    // The document outputs: the Excel invoice and the four printed documents, named by their
    // kind; the print buttons work once the report window is installed (setPrintSale).
    QPushButton* excel = barButton(this, QStringLiteral("cxButton3"), QStringLiteral("Excel"));
    excel->setEnabled(false);
    bar->addWidget(excel);
    const PrintKind kinds[] = {PrintKind::CheckClient, PrintKind::SaleClient, PrintKind::Check,
                               PrintKind::Sale};
    for (PrintKind kind : kinds) {
        QPushButton* b = barButton(this, print_kinds::buttonName(kind), print_kinds::caption(kind));
        b->setProperty("Tag", print_kinds::tag(kind));
        b->setEnabled(false);
        bar->addWidget(b);
        // The kind doubles as the array index, so the values of these four kinds must stay within
        // 0 to 3, the size of m_print.
        m_print[size_t(kind)] = b;
        connectGuarded(b, &QPushButton::clicked, this, [this, kind] { printDocument(kind); });
    }
    lay->addLayout(bar);
    if (m_settings.catalogPanel) {
        // What the catalog shows in place of the typed text, or a scanned code that named nothing.
        m_searchNote = new QLabel(this);
        m_searchNote->setObjectName(QStringLiteral("searchNote"));
        m_searchNote->hide();
        lay->addWidget(m_searchNote);
    }

    QFont bold(QStringLiteral("Tahoma"));
    bold.setPixelSize(13);
    bold.setBold(true);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("cxSplitter1"));
    m_splitter->setAccessibleName(QStringLiteral("Каталог и строки"));
    m_splitter->setChildrenCollapsible(false);
    if (m_settings.catalogPanel) {
        // A widget created with the splitter as parent is taken in as its next pane. Making the
        // catalog before the lines grid is what puts it on top.
        m_catalog = new BoundGrid(m_splitter);
        m_catalog->setObjectName(QStringLiteral("cxGrid2"));
        m_catalog->setAccessibleName(QStringLiteral("Каталог"));
        m_catalog->view()->setAccessibleName(QStringLiteral("Каталог"));
        m_catalog->setColumns({
            number("_ID").caption("Арт").width(60),
            col("_NAME").caption("Материал").width(260),
            col("_dimension").caption("Единица").width(70),
            money("_PRICE_OPT_H").caption("Опт (Ш)").width(90),
            money("_PRICE_OPT_V").caption("Опт (В)").width(90),
            money("_PRICE_ROZN").caption("Розн").width(90),
            number("_COUNT").caption("Кол-во").width(70),
        });
        m_catalog->setDataset(m_sql.Q_Materials);
        m_catalog->setIndicator(true);
        m_catalog->setFitColumns(true);
        m_catalog->setEmptyText(QStringLiteral("Товары отсутствуют..."));
        m_catalog->setStyleRule([this](int row, const QString& field) {
            BoundGrid::CellStyle s;
            // While the search box has the focus, Enter adds the first row.
            s.bold = row == 0 && m_search && m_search->hasFocus();
            if (same(field, kCount)) {
                // The tests run from the lowest limit up: 0 or less gets kNoStock, above 0 up to
                // and including 10 gets kLowStock, and 10.5 keeps the normal background.
                const double n = m_sql.Q_Materials->value(row, kCount).toDouble();
                if (n <= 0)
                    s.background = kNoStock;
                else if (n <= 10)
                    s.background = kLowStock;
            }
            return s;
        });
        connectGuarded(m_catalog, &BoundGrid::rowActivated, this, &EditLines::AddCatalogMaterial);
        // Each change of the text filters the catalog through Quik_Fund, and a non-empty result is
        // shown in the note as the text really used. Any typed character therefore replaces a red
        // "not found" note; only emptying the box leaves it standing.
        connectGuarded(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
            const QString shown = m_sql.Quik_Fund(text);
            // The box emptied after an unknown scan keeps saying so.
            if (text.isEmpty() && m_noteWarning)
                return;
            showSearchNote(shown.isEmpty()
                               ? QString()
                               : QStringLiteral("Показаны результаты для «%1»").arg(shown),
                           false);
        });
        // The scanner handling gets its actions as callbacks: find turns a code into a material,
        // addsAtOnce chooses between addOne with quantity 1 and askQuantity, and unknown reports a
        // code that matched nothing.
        ScannerInput::Actions scan;
        scan.find = [this](const QString& code) { return Materials::findByCode(m_sql, code); };
        scan.addsAtOnce = [this] { return m_sql.scanAddsAtOnce(); };
        scan.addOne = [this](int material) {
            postPending();
            m_sql.AddToEditBuffer(m_saleId, material, 1);
        };
        scan.askQuantity = [this](int material) {
            const Materials::Summary m = Materials::summary(m_sql, material);
            // An id of 0 means there is no material to ask about, so no quantity box opens.
            if (m.id != 0)
                addMaterialAsked(m);
        };
        scan.unknown = [this](const QString& code) {
            QApplication::beep();
            showSearchNote(QStringLiteral("Штрихкод «%1» не найден").arg(code), true);
        };
        new ScannerInput(m_search, std::move(scan));
        connectGuarded(m_sql.Q_Materials, &Dataset::currentChanged, this, &EditLines::catalogMoved);
        // The window is the context object of this connection, so Qt drops it when the window is
        // destroyed, although qApp lives on.
        connect(qApp, &QApplication::focusChanged, this, [this] {
            if (isVisible())
                m_catalog->redraw();
        });
        m_catalog->hide();
    }

    m_lines = new BoundGrid(m_splitter);
    m_lines->setObjectName(QStringLiteral("cxGrid1"));
    m_lines->setAccessibleName(QStringLiteral("Строки накладной"));
    m_lines->view()->setAccessibleName(QStringLiteral("Строки накладной"));
    m_lines->setColumns(m_settings.lineColumns);
    m_lines->setDataset(m_sql.Q_Edit_Order);
    m_lines->setMultiSelect(true);
    m_lines->setIndicator(true);
    m_lines->setSelectionFont(bold);
    m_lines->setEmptyText(m_settings.emptyText);
    // Lines are one text line each (no wrapping): every row is made tall enough for the bold
    // selection font once, instead of measuring each cell whenever the buffer is re-read.
    m_lines->view()->verticalHeader()->setMinimumSectionSize(1);
    m_lines->view()->verticalHeader()->setDefaultSectionSize(QFontMetrics(bold).height() + 8);
    m_lines->setFitColumns(true);
    m_lines->setStyleRule([this](int row, const QString& field) {
        BoundGrid::CellStyle s;
        // The client test comes first, so client columns stay gold in other-goods rows too. The
        // remaining cells of a row whose _ID_PRODUCT is 0 or null get kOtherGoods when the setting
        // is on, apart from the _ID_PRODUCT cell itself.
        if (isClientColumn(field))
            s.background = kGold;
        else if (m_settings.otherGoodsColour && !same(field, kProduct) &&
                 m_sql.Q_Edit_Order->value(row, kProduct).toInt() == 0)
            s.background = kOtherGoods;
        s.bold = lineIsBold(row);
        return s;
    });
    m_lines->setCellCheck([this](int row, const QString& field, const QVariant& value) {
        return checkCell(row, field, value);
    });
    connectGuarded(m_lines, &BoundGrid::cellEdited, this, &EditLines::cellEdited);
    if (m_settings.reportPostErrors)
        connect(m_lines->model(), &DatasetModel::postFailed, this,
                [this](const QString& message) { Dialogs::instance().error(this, message); });
    else // the line stays in edit; the next move posts it again
        connect(m_lines->model(), &DatasetModel::postFailed, this, [](const QString&) {});
    m_lines->view()->installEventFilter(this);
    m_splitter->addWidget(m_lines);
    // The index is looked up because it is 1 with the catalog pane and 0 without it. The lines
    // grid alone gets a stretch factor, so extra window height goes to the lines.
    m_splitter->setStretchFactor(m_splitter->indexOf(m_lines), 1);
    lay->addWidget(m_splitter, 1);

    // The four totals under the lines.
    auto* totals = new QVBoxLayout;
    totals->setSpacing(2);
    QFont totalFont(QStringLiteral("Tahoma"));
    totalFont.setPixelSize(15);
    totalFont.setBold(true);
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("cxLabel%1").arg(i + 1));
        l->setFont(totalFont);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Drops the closing ": ", so "Общая сумма: " is announced as "Общая сумма".
        l->setAccessibleName(QString::fromUtf8(kTotals[i].text).chopped(2));
        l->hide();
        totals->addWidget(l);
        m_totals[size_t(i)] = l;
    }
    lay->addLayout(totals);

    // The grids' corner buttons select every row.
    for (BoundGrid* g : {m_lines, m_catalog})
        if (g)
            for (QAbstractButton* corner : g->view()->findChildren<QAbstractButton*>())
                corner->setAccessibleName(QStringLiteral("Выделить все строки"));

    connectGuarded(m_add, &QPushButton::clicked, this, &EditLines::AddOtherGoods);

    // Totals follow every change of the lines, once per burst of changes.
    Dataset* lines = m_sql.Q_Edit_Order;
    // The zero timer runs once control is back in the event loop, and m_totalsPending swallows the
    // signals until then: five rowRemoved signals from one deletion lead to a single recount. The
    // flag is cleared before UpdateTotals, so a failed recount can't block later ones.
    auto later = [this] {
        if (m_totalsPending)
            return;
        m_totalsPending = true;
        QTimer::singleShot(0, this, [this] {
            m_totalsPending = false;
            guard(this, [this] { UpdateTotals(); });
        });
    };
    connect(lines, &Dataset::reset, this, later);
    connect(lines, &Dataset::rowChanged, this, later);
    connect(lines, &Dataset::rowInserted, this, later);
    connect(lines, &Dataset::rowRemoved, this, later);
}

EditLines::~EditLines() = default;

// Tests isHidden(), not isVisible(): it reflects what setCatalogVisible asked for even while the
// window itself isn't on screen.
bool EditLines::catalogVisible() const {
    return m_catalog && !m_catalog->isHidden();
}

void EditLines::setCatalogVisible(bool on) {
    if (!m_catalog)
        return;
    m_catalog->setVisible(on);
    m_search->setVisible(on);
    if (!on)
        showSearchNote(QString(), false);
    // lineIsBold answers false for every row while the catalog is hidden, so the bold line changes
    // with the panel.
    m_lines->redraw();
}

// An empty hook is allowed: it disables the print buttons again, and printDocument then returns
// without doing anything.
void EditLines::setPrintSale(PrintHook f) {
    m_printSale = std::move(f);
    for (QPushButton* b : m_print)
        b->setEnabled(bool(m_printSale));
}

void EditLines::printDocument(PrintKind kind) {
    if (!m_printSale)
        return;
    // The report re-reads the buffer: a cell still being edited is written first.
    postPending();
    m_printSale(m_sql.Q_Edit_Order, kind);
}

// Does nothing unless the dataset is in Edit or Insert state, so it can be called freely. Methods
// that add lines, print or close call it first; if post() throws, they are left before their own
// step starts.
void EditLines::postPending() {
    Dataset* lines = m_sql.Q_Edit_Order;
    if (lines->state() == Dataset::State::Edit || lines->state() == Dataset::State::Insert)
        lines->post();
}

void EditLines::AddOtherGoods() {
    const QString name = Dialogs::instance().inputText(this, QStringLiteral("Новая позиция"),
                                                       QStringLiteral("Товар:"), QString());
    // An empty answer, typed or from a cancelled box, adds nothing and leaves a pending edit as it
    // was.
    if (name.isEmpty())
        return;
    postPending();
    m_sql.AddOtherGoodsLine(m_saleId, name, m_settings.tempIdOnAdd ? m_sql.CurrentTempId : 0);
}

void EditLines::InsertLine() {
    if (!m_settings.gridInsert)
        return;
    postPending();
    m_sql.AddOtherGoodsLine(m_saleId, QString(), m_settings.tempIdOnAdd ? m_sql.CurrentTempId : 0);
    // The user names the new line at once.
    const int row = m_sql.Q_Edit_Order->currentRow();
    const int column = m_lines->model()->columnOf(QStringLiteral("_NAME"));
    if (row >= 0 && column >= 0) {
        const QModelIndex at = m_lines->model()->index(row, column);
        m_lines->view()->setCurrentIndex(at);
        m_lines->view()->edit(at);
    }
}

void EditLines::AddCatalogMaterial() {
    Dataset* materials = m_sql.Q_Materials;
    if (!m_catalog || materials->isEmpty())
        return;
    addMaterialAsked(QuantityPrompt::summary(*materials, materials->currentRow()));
}

// Sets text, colour and visibility together. m_noteWarning is true only for a non-empty warning,
// so clearing the note also lets the text handler of the search box write to it again.
void EditLines::showSearchNote(const QString& text, bool warning) {
    if (!m_searchNote)
        return;
    m_noteWarning = warning && !text.isEmpty();
    m_searchNote->setText(text);
    m_searchNote->setAccessibleName(text);
    m_searchNote->setStyleSheet(warning ? QStringLiteral("color: #c00000; font-weight: bold;")
                                        : QString());
    m_searchNote->setVisible(!text.isEmpty());
}

void EditLines::addMaterialAsked(const Materials::Summary& material) {
    const int materialId = material.id;
    const QString answer = Dialogs::instance().inputText(this, material.name,
                                                         QuantityPrompt::text(material), QString());
    if (answer.trimmed().isEmpty()) // cancelled
        return;
    // The range is symmetric, unlike checkCell's: -5 is accepted here and passed on to
    // AddToEditBuffer, while -5 typed into a quantity cell is refused.
    const Numbers::Reading r = Numbers::read(answer, {-kMaxValue, kMaxValue});
    if (!r.ok) {
        Dialogs::instance().info(this, r.error);
        return;
    }
    // Zero would book nothing, so it ends quietly like a cancelled box.
    if (r.value == 0)
        return;
    postPending();
    m_sql.AddToEditBuffer(m_saleId, materialId, r.value);
}

void EditLines::DeleteSelectedLines() {
    Dataset* lines = m_sql.Q_Edit_Order;
    if (lines->isEmpty())
        return;
    if (!Dialogs::instance().confirm(this, QStringLiteral("Удалить запись?")))
        return;
    // The keys are collected before anything is deleted, because each deletion shifts the rows
    // below it. With rows 2 and 3 selected, deleting row 2 would make row 3 point at the line
    // after the intended one.
    QList<int> ids;
    for (int row : m_lines->selectedRows())
        ids << lines->value(row, QStringLiteral("_ID")).toInt();
    try {
        // All the deletions share one transaction, committed after the last. An id that locate no
        // longer finds is passed over without an error. If something throws, tx is destroyed
        // before the catch body runs, so the re-read there sees the state after the transaction
        // has ended.
        DbConnection::Transaction tx(*m_sql.SQL_Connection);
        for (int id : ids) {
            if (lines->locate(QStringLiteral("_ID"), id))
                lines->deleteRecord();
        }
        tx.commit();
    } catch (...) {
        // Nothing was deleted: the grid shows the buffer as it is again.
        m_sql.QueryCloseOpen(lines);
        // Passed on so that the guard around the command learns of the failure.
        throw;
    }
}

// Returns an empty string to accept the value, otherwise the reason for refusing it. Fields other
// than quantities and prices pass, except that the unit _ID_DIMENSION may not be emptied.
QString EditLines::checkCell(int row, const QString& field, const QVariant& value) const {
    Q_UNUSED(row);
    const bool count = same(field, kCount) || same(field, kCountClient);
    const bool price = same(field, kPrice) || same(field, kPriceClient);
    if (!count && !price) {
        if (same(field, QStringLiteral("_ID_DIMENSION")) && value.isNull())
            return QStringLiteral("Выберите единицу измерения. Значение не изменено.");
        return QString();
    }
    const QString what = count ? QStringLiteral("Количество") : QStringLiteral("Цена");
    if (value.isNull()) {
        // The client's figures may be left empty; the shop's may not.
        if (same(field, kCount) || same(field, kPrice))
            return what + QStringLiteral(" не может быть пустым. Значение не изменено.");
        return QString();
    }
    const double v = value.toDouble();
    // Must come before the range tests: NaN compares false with both limits and would slip through
    // them. The limits themselves are allowed, so 0 and 1000000000 pass while 1000000001 is
    // refused.
    if (!std::isfinite(v))
        return what + QStringLiteral(": не число. Значение не изменено.");
    if (v < 0)
        return what + QStringLiteral(" не может быть меньше 0. Значение не изменено.");
    if (v > kMaxValue)
        return what + QStringLiteral(" не может быть больше 1 000 000 000. Значение не изменено.");
    return QString();
}

// Runs after the edit and acts only on the shop's _COUNT; a client quantity of 0 never deletes a
// line. The row is checked against rowCount() because the buffer may have changed since the cell
// was edited.
void EditLines::cellEdited(int row, const QString& field) {
    if (!m_settings.zeroCountDeletes || !same(field, kCount))
        return;
    // The edited row, by its key: re-reading the buffer after the post may have moved the
    // current record.
    Dataset* lines = m_sql.Q_Edit_Order;
    if (row < 0 || row >= lines->rowCount() || lines->value(row, kCount).toDouble() != 0)
        return;
    if (lines->locate(QStringLiteral("_ID"), lines->value(row, QStringLiteral("_ID"))))
        lines->deleteRecord();
}

// Matches the line's _ID_PRODUCT with the _ID of the catalog's current record, so several lines of
// the same material are all bold.
bool EditLines::lineIsBold(int row) const {
    if (!catalogVisible() || m_sql.Q_Materials->isEmpty())
        return false;
    return m_sql.Q_Edit_Order->value(row, kProduct).toInt() ==
           m_sql.Q_Materials->fieldValue(QStringLiteral("_ID")).toInt();
}

void EditLines::catalogMoved() {
    if (!isVisible() || !catalogVisible() || m_sql.Q_Materials->isEmpty() ||
        !m_sql.Q_Edit_Order->isActive())
        return;
    const int material = m_sql.Q_Materials->fieldValue(QStringLiteral("_ID")).toInt();
    // Besides answering whether the material is in the sale, locate makes its line the current
    // one, so the lines grid follows the catalog.
    const bool inSale = m_sql.Q_Edit_Order->locate(kProduct, material);
    // The bold line changes only when the old or the new material is one of the sale's.
    if (inSale || m_boldInSale)
        m_lines->redraw();
    m_boldInSale = inSale;
}

// Makes one pass over the lines for each label. With no open dataset all four labels are hidden,
// so no sums of an earlier sale remain on screen.
void EditLines::UpdateTotals() {
    Dataset* lines = m_sql.Q_Edit_Order;
    if (!lines->isActive()) {
        for (QLabel* l : m_totals)
            l->hide();
        return;
    }
    // The loops below stop at rowCount(), so all rows have to be loaded before they start.
    lines->fetchAll();
    for (int i = 0; i < 4; ++i) {
        const QString field = QString::fromLatin1(kTotals[i].field);
        // The material sums count the catalog lines, the other-goods sums the other lines.
        const bool otherGoods = field.endsWith(QLatin1String("_other"));
        Money::Total sum;
        for (int row = 0; row < lines->rowCount(); ++row) {
            // Skips lines of the wrong kind. A line with _ID_PRODUCT 0 gives true, so it is
            // skipped for _SUMMA_TOTAL, where otherGoods is false, and counted for _SUMMA_other,
            // where it is true.
            if ((lines->value(row, kProduct).toInt() == 0) != otherGoods)
                continue;
            const QVariant v = lines->value(row, field);
            if (!v.isNull())
                sum.add(v.toDouble());
        }
        QLabel* label = m_totals[size_t(i)];
        // A sum with nothing in it (no such lines, no client figures) hides its label.
        if (!sum.any()) {
            label->hide();
            continue;
        }
        label->setText(QString::fromUtf8(kTotals[i].text) + Money::text(sum.value()));
        label->show();
    }
}

bool EditLines::handleKey(QObject* receiver, QKeyEvent* key) {
    if (!isVisible())
        return false;
    // Acts only for the widget that has the focus, so a key event that also reaches other
    // receivers doesn't move the catalog more than once.
    if (!m_catalog || !receiver->isWidgetType() || receiver != QApplication::focusWidget())
        return true;
    if (key->key() == Qt::Key_Tab) {
        m_catalog->selectFocusedRow();
    } else if (key->key() == Qt::Key_Down && receiver == m_search) {
        m_catalog->view()->setFocus(Qt::OtherFocusReason);
        Dataset* materials = m_sql.Q_Materials;
        // The first row is already the one Enter would add from the search box, so Down goes on to
        // the next. A single row has no next one and is just selected.
        if (materials->rowCount() > 1)
            materials->next();
        m_catalog->selectFocusedRow();
    }
    return true;
}

// Posts the cell still in edit first, so that the procedure sees it. A result without rows counts
// as success; only a row whose _WRITTEN is 0 brings up its _MESSAGE. Exceptions go on to
// closeEvent, which then keeps the window open.
void EditLines::closeSteps() {
    postPending();
    const ProcResultSet r =
        m_sql.call(m_settings.closeProcedure, {{QStringLiteral("_id_sale"), m_saleId}});
    // A sale changed since the buffer was filled keeps its change; the editor's own edits are
    // dropped and the window still closes, saying so (keeping it open could save nothing).
    if (!r.rows.isEmpty() && r.value(0, QStringLiteral("_WRITTEN")).toInt() == 0)
        Dialogs::instance().error(this, r.value(0, QStringLiteral("_MESSAGE")).toString());
}

void EditLines::closeEvent(QCloseEvent* event) {
    // Closing is the only way out and always saves; a save that fails keeps the window open so
    // that nothing is lost.
    if (!guard(this, [this] { closeSteps(); })) {
        event->ignore();
        return;
    }
    // QDialog::closeEvent calls the virtual reject(). The flag sends that call to
    // QDialog::reject(), which hides the dialog; without it reject() would call close() again in
    // the middle of closing.
    m_closing = true;
    QDialog::closeEvent(event);
    m_closing = false;
    // Runs only once the close has been accepted and m_closing is reset, so an override of
    // afterClose may show or close windows in the normal way.
    if (event->isAccepted())
        afterClose();
}

void EditLines::reject() {
    // Esc closes the window the one way, with its closing steps.
    if (m_closing)
        QDialog::reject();
    else
        close();
}

void EditLines::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The buffer is read again at every showing, since the window may be reused for another sale.
    // The totals are worked out directly instead of waiting for the queued recount, so the labels
    // match the new lines at once.
    guard(this, [this] {
        m_sql.QueryCloseOpen(m_sql.Q_Edit_Order);
        UpdateTotals();
    });
}

bool EditLines::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Covers both the main and the keypad Enter. Without the catalog panel m_search is nullptr
        // and never equals the watched object.
        if (watched == m_search && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            guard(this, [this] { AddCatalogMaterial(); });
            return true; // swallowed
        }
        // Keys an open cell editor passes on are not the grid's commands.
        QWidget* focus = QApplication::focusWidget();
        // Open cell editors are children of the view's viewport, so a focus widget below it means
        // a cell is being edited. Ctrl+Delete then belongs to the text in the cell and must not
        // delete lines.
        const bool cellEditing = focus && m_lines->view()->viewport()->isAncestorOf(focus);
        if (watched == m_lines->view() && !cellEditing) {
            if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
                guard(this, [this] { DeleteSelectedLines(); });
                return true;
            }
            if (key->key() == Qt::Key_Insert && m_settings.gridInsert) {
                guard(this, [this] { InsertLine(); });
                return true;
            }
        }
    }
    // Everything not handled above goes on to its normal receiver, including plain Delete and,
    // without gridInsert, the Insert key.
    return QDialog::eventFilter(watched, event);
}
