#include "widgets/BoundGrid.h"

#include "base/Money.h"
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "db/DbError.h"
#include "widgets/BoundGridDelegate.h"
#include "widgets/Dialogs.h"
#include "widgets/GridAccessible.h"
#include "widgets/GridFooter.h"
#include "widgets/GridHeader.h"
#include "widgets/GridIndicator.h"
#include "widgets/GridToolTips.h"
#include "widgets/Guard.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// Above this many rows cell auto height is not applied: measuring every row would make a long
// list crawl, and such lists are lists of single-line values anyway.
constexpr int kAutoHeightRowLimit = 200;
// Columns take the width their texts need, measured over this many rows of the list's start
// (a list is not read to its end for it).
constexpr int kMeasuredRows = 200;
// A grid that scrolls sideways widens a column to its content up to this width at most.
constexpr int kContentWidthCap = 420;
// Texts whose measured widths a grid keeps (a few screens of a list's columns).
constexpr int kMeasuredTextsKept = 4096;
} // namespace

struct BoundGrid::Private : QObject {
    BoundGrid* q = nullptr;
    QTableView* view = nullptr;
    GridHeader* header = nullptr;
    DatasetModel* model = nullptr;
    BoundGridDelegate* delegate = nullptr;
    GridFooter* footer = nullptr;
    QLabel* emptyLabel = nullptr;
    QPointer<Dataset> ds;
    QList<Column> cols;
    std::vector<int> declOfModel;    // model column -> declared column (-1: not declared)
    QHash<int, QString> footerTexts; // declared column -> text
    bool fit = false;
    bool autoHeight = false;
    bool syncing = false;
    bool fetching = false;
    // The place the view had before the rows were replaced: a list read again (its own write,
    // another counter's) keeps the column the user was in and where it was scrolled to.
    int columnBeforeReset = -1;
    int hScrollBeforeReset = -1;
    int vScrollBeforeReset = -1;
    int rowBeforeReset = -1;
    bool applyingWidths = false;
    bool layingOut = false; // sections moved, hidden and sized: rows are fitted afterwards
    bool laidOut = false;   // order and visibility set for the sections of declOfModel
    QFont selFont;
    bool hasSelFont = false;
    QHash<int, int> contentWidths; // declared column -> width its texts need
    std::vector<char> fittedRows;  // auto height: rows fitted since their text or width changed
    QSet<int> userSized;           // declared columns the user has resized

    const Column* columnOfModel(int mc) const {
        if (mc < 0 || mc >= int(declOfModel.size()) || declOfModel[size_t(mc)] < 0)
            return nullptr;
        return &cols[declOfModel[size_t(mc)]];
    }
    int modelColumnOf(int decl) const {
        if (!ds || decl < 0 || decl >= cols.size())
            return -1;
        return model->columnOf(cols[decl].field);
    }
    bool hasFooter() const {
        for (const Column& c : cols)
            if (!c.footerFormat.isEmpty())
                return true;
        return false;
    }

    void applyEditable() {
        QStringList fields;
        for (const Column& c : cols)
            if (c.editable)
                fields << c.field;
        model->setEditableFields(fields);
    }

    // Lays the model's columns out as declared: order, visibility, widths; the rest hidden.
    // Order and visibility are set when the statement's columns change (a re-run of the same
    // statement keeps them); each section is touched only where it differs.
    void applyLayout() {
        // A row fitted while the sections still have their old (or default) widths would keep a
        // height its texts no longer need: rows are fitted once the columns have their widths.
        layingOut = true;
        const auto fitted = qScopeGuard([this] {
            layingOut = false;
            updateRowHeights();
        });
        const int n = std::max(model->columnCount(), 0);
        std::vector<int> mapping(size_t(n), -1);
        for (int i = 0; i < cols.size(); ++i) {
            const int mc = modelColumnOf(i);
            if (mc >= 0 && mc < n)
                mapping[size_t(mc)] = i;
        }
        const bool same = laidOut && header->count() == n && mapping == declOfModel;
        declOfModel = std::move(mapping);
        applyingWidths = true;
        if (!same) {
            int visual = 0;
            for (int i = 0; i < cols.size(); ++i) {
                const int mc = modelColumnOf(i);
                if (mc < 0 || mc >= n)
                    continue;
                const int from = header->visualIndex(mc);
                if (from != visual)
                    header->moveSection(from, visual);
                ++visual;
            }
            for (int mc = 0; mc < n; ++mc) {
                const int decl = declOfModel[size_t(mc)];
                const bool hide = decl < 0 || !cols[decl].visible;
                if (header->isSectionHidden(mc) != hide)
                    header->setSectionHidden(mc, hide);
            }
            laidOut = true;
        }
        if (!fit) {
            for (int i = 0; i < cols.size(); ++i) {
                const int mc = modelColumnOf(i);
                if (mc < 0 || mc >= n)
                    continue;
                int w = std::max(cols[i].width, cols[i].minWidth);
                // A grid that scrolls sideways has the room: its captions and figures show whole.
                if (!userSized.contains(i))
                    w = std::max({w, header->captionWidth(cols[i].caption),
                                  std::min(contentWidths.value(i), kContentWidthCap)});
                if (header->isSectionHidden(mc) || header->sectionSize(mc) != w)
                    header->resizeSection(mc, w);
            }
        }
        applyingWidths = false;
        fitColumns();
        if (!same)
            header->viewport()->update();
    }

    // The narrowest a fitted column may become: its declared minimum, and never narrower than
    // its caption, so that a header is never cut to "ини" or "Опт".
    int fitMinimum(const Column& c) const {
        return std::max({c.minWidth, 10, header->captionWidth(c.caption)});
    }

    // Widths of texts measured in `measuredFont`: a re-run shows mostly the texts of the last
    // one, and measuring is shaping. Bounded; dropped when the font changes.
    QHash<QString, int> advances;
    QFont measuredFont;
    int advance(const QFontMetrics& fm, const QString& text) {
        auto it = advances.constFind(text);
        if (it != advances.constEnd())
            return it.value();
        if (advances.size() >= kMeasuredTextsKept)
            advances.clear();
        const int w = fm.horizontalAdvance(text);
        advances.insert(text, w);
        return w;
    }

    // The text of a cell as drawn, by model column and declared column (-1: none).
    QString cellTextAt(int row, int mc, int decl) const {
        const QVariant v = model->index(row, mc).data(Qt::DisplayRole);
        if (decl >= 0 && cols[decl].kind == Kind::Lookup)
            return BoundGridDelegate::lookupText(cols[decl], v);
        return BoundGrid::formatValue(v, decl >= 0 ? cols[decl].kind : Kind::Text);
    }

    // The width the texts of a column need, as drawn: the header's caption, and the cells of the
    // first rows in the selection font (a selected row is drawn bold and must not be cut then).
    void measureContent() {
        contentWidths.clear();
        if (!ds)
            return;
        const QFont cellFont = hasSelFont ? selFont : view->font();
        if (!(cellFont == measuredFont) || cellFont.resolveMask() != measuredFont.resolveMask()) {
            advances.clear();
            measuredFont = cellFont;
        }
        const QFontMetrics fm(cellFont);
        const int margin =
            2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 2;
        const int rows = std::min(model->rowCount(), kMeasuredRows);
        for (int i = 0; i < cols.size(); ++i) {
            const Column& c = cols[i];
            if (c.kind == Kind::Check)
                continue;
            const int mc = model->columnOf(c.field);
            if (mc < 0)
                continue;
            // Looked up once per column: every re-run of a list measures a screenful of rows.
            const int decl = q->columnIndex(c.field);
            int widest = 0;
            for (int r = 0; r < rows; ++r) {
                const QString text = cellTextAt(r, mc, decl);
                if (text.isEmpty())
                    continue;
                // A wrapped cell grows downwards: its longest line is what has to fit.
                if (!text.contains(QLatin1Char('\n'))) {
                    widest = std::max(widest, advance(fm, text));
                    continue;
                }
                for (const QString& line : text.split(QLatin1Char('\n')))
                    widest = std::max(widest, advance(fm, line));
            }
            if (widest > 0)
                contentWidths.insert(i, widest + margin);
        }
    }

    // After the rows changed: widths follow what the texts now need.
    void followContent() {
        measureContent();
        if (fit) {
            fitColumns();
            return;
        }
        // A grid that scrolls sideways only widens: a column never jumps narrower under the
        // user's eyes, and a width the user chose is kept.
        applyingWidths = true;
        for (auto it = contentWidths.constBegin(); it != contentWidths.constEnd(); ++it) {
            const int mc = modelColumnOf(it.key());
            if (mc < 0 || userSized.contains(it.key()) || mc >= header->count())
                continue;
            const int want = std::min(it.value(), kContentWidthCap);
            if (header->sectionSize(mc) < want)
                header->resizeSection(mc, want);
        }
        applyingWidths = false;
    }

    // The least width of each fitted column: what its texts need where the grid has room for
    // all of them; when it has not, names and other free texts give way first (down to their
    // captions, the tooltip shows them whole), figures and dates last.
    std::vector<int> fitNeeds(const QList<int>& shown, int avail) const {
        const int n = int(shown.size());
        std::vector<int> need(size_t(n), 0);
        std::vector<int> least(size_t(n), 0);
        long total = 0;
        for (int k = 0; k < n; ++k) {
            const Column& c = cols[shown[k]];
            least[size_t(k)] = fitMinimum(c);
            need[size_t(k)] = std::max(least[size_t(k)], contentWidths.value(shown[k]));
            total += need[size_t(k)];
        }
        while (total > avail) {
            int pick = -1;
            for (int pass = 0; pass < 2 && pick < 0; ++pass) {
                for (int k = 0; k < n; ++k) {
                    const Column& c = cols[shown[k]];
                    const bool text = c.kind == Kind::Text || c.kind == Kind::Lookup;
                    if ((pass == 0) != text || need[size_t(k)] <= least[size_t(k)])
                        continue;
                    if (pick < 0 || need[size_t(k)] > need[size_t(pick)])
                        pick = k;
                }
            }
            if (pick < 0)
                break;
            total -= need[size_t(pick)] - least[size_t(pick)];
            need[size_t(pick)] = least[size_t(pick)];
        }
        return need;
    }

    // Every column as wide as its texts need, the stretching ones sharing the rest; false when
    // no shown column stretches.
    bool fitStretched(const QList<int>& shown, const std::vector<int>& need, int avail) {
        const int n = int(shown.size());
        int stretching = 0;
        long total = 0;
        for (int k = 0; k < n; ++k) {
            total += need[size_t(k)];
            if (cols[shown[k]].stretch)
                ++stretching;
        }
        if (stretching == 0)
            return false;
        const long rest = std::max(0L, long(avail) - total);
        long given = 0;
        int seen = 0;
        applyingWidths = true;
        for (int k = 0; k < n; ++k) {
            int w = need[size_t(k)];
            if (cols[shown[k]].stretch) {
                ++seen;
                const long share = seen == stretching ? rest - given : rest / stretching;
                given += share;
                w += int(share);
            }
            const int mc = modelColumnOf(shown[k]);
            if (header->sectionSize(mc) != w)
                header->resizeSection(mc, w);
        }
        applyingWidths = false;
        return true;
    }

    void fitColumns() {
        if (!fit)
            return;
        const int avail = view->viewport()->width();
        if (avail <= 0)
            return;
        QList<int> shown;
        for (int i = 0; i < cols.size(); ++i) {
            const int mc = modelColumnOf(i);
            if (mc < 0 || !cols[i].visible || mc >= int(declOfModel.size()))
                continue;
            shown << i;
        }
        if (shown.isEmpty())
            return;
        // Widths proportional to the declared ones; a column that would fall below its minimum
        // keeps the minimum and the others share what is left, again in proportion.
        const int n = int(shown.size());
        const std::vector<int> need = fitNeeds(shown, avail);
        if (fitStretched(shown, need, avail))
            return;
        std::vector<int> width(size_t(n), 0);
        std::vector<bool> pinned(size_t(n), false);
        for (bool again = true; again;) {
            again = false;
            int free = avail;
            int weight = 0;
            for (int k = 0; k < n; ++k) {
                if (pinned[size_t(k)])
                    free -= width[size_t(k)];
                else
                    weight += std::max(1, cols[shown[k]].width);
            }
            if (weight == 0)
                break;
            for (int k = 0; k < n; ++k) {
                if (pinned[size_t(k)])
                    continue;
                const Column& c = cols[shown[k]];
                const int w =
                    int(std::floor(double(std::max(1, c.width)) * std::max(0, free) / weight));
                const int least = need[size_t(k)];
                if (w < least) {
                    width[size_t(k)] = least;
                    pinned[size_t(k)] = true;
                    again = true;
                    break; // share out again without it
                }
                width[size_t(k)] = w;
            }
        }
        // The last free column takes the rounding remainder, so the columns fill the grid.
        int used = 0;
        for (int k = 0; k < n; ++k)
            used += width[size_t(k)];
        for (int k = n - 1; k >= 0; --k) {
            if (!pinned[size_t(k)]) {
                width[size_t(k)] = std::max(need[size_t(k)], width[size_t(k)] + avail - used);
                break;
            }
        }
        applyingWidths = true;
        for (int k = 0; k < n; ++k)
            header->resizeSection(modelColumnOf(shown[k]), width[size_t(k)]);
        applyingWidths = false;
    }

    void updateEmpty() {
        const bool empty = model->rowCount() == 0;
        emptyLabel->setVisible(empty && !emptyLabel->text().isEmpty());
        if (emptyLabel->isVisible()) {
            const QRect vr = view->viewport()->rect();
            emptyLabel->setGeometry(0, 8, vr.width(), emptyLabel->sizeHint().height() + 4);
            emptyLabel->raise();
        }
    }

    // Auto height fits the rows on screen only, each once until its text, selection or the
    // grid's width changes: rows scrolled to are fitted as they come into view, so a reset
    // measures a screenful, not every row held.
    void updateRowHeights() {
        if (!autoHeight || layingOut)
            return;
        const int n = model->rowCount();
        if (n > kAutoHeightRowLimit || n == 0)
            return;
        fittedRows.resize(size_t(n), 0);
        const int bottom = view->viewport()->height();
        int r = std::max(0, view->rowAt(0));
        for (int y = view->rowViewportPosition(r); r < n && y < bottom; ++r) {
            if (!fittedRows[size_t(r)]) {
                view->resizeRowToContents(r);
                fittedRows[size_t(r)] = 1;
            }
            y += view->rowHeight(r);
        }
    }
    void refitRows(int first, int last) {
        for (int r = std::max(0, first); r <= last && r < int(fittedRows.size()); ++r)
            fittedRows[size_t(r)] = 0;
    }

    // Every row, so that a footer sums the whole dataset, not the part shown so far.
    void fetchAll() {
        if (fetching)
            return;
        fetching = true;
        while (model->canFetchMore(QModelIndex()))
            model->fetchMore(QModelIndex());
        fetching = false;
    }

    // A money column sums its amounts each rounded to the kopeck, as every money total does.
    bool isMoney(const QString& field) const {
        for (const BoundGrid::Column& c : cols)
            if (c.field.compare(field, Qt::CaseInsensitive) == 0)
                return c.kind == BoundGrid::Kind::Currency;
        return false;
    }

    QVariant sum(const QString& field) {
        if (!ds || !ds->isActive())
            return QVariant();
        const int fc = ds->fieldIndex(field);
        if (fc < 0)
            return QVariant();
        const bool money = isMoney(field);
        // Unless a local filter picks the rows, the database sums every row of the statement:
        // a long list is neither read to its end nor added up again on every change.
        // Fields that are no column of the statement (lazy, looked up) are summed from the rows.
        if (!ds->isFiltered() && ds->canAggregate(field)) {
            try {
                const QVariant v = ds->aggregate(field, money ? Dataset::Aggregate::MoneySum
                                                              : Dataset::Aggregate::Sum);
                return v.isValid() ? QVariant(v.toDouble()) : QVariant();
            } catch (const DbError&) {
                // the figure could not be read: the rows the list holds are summed instead
            }
        }
        fetchAll();
        if (ds->canFetchMore())
            deferFooter(); // the model is announcing a change and cannot fetch right now
        double s = 0;
        Money::Total kopecks;
        bool any = false;
        for (int r = 0, n = ds->rowCount(); r < n; ++r) {
            const QVariant v = ds->value(r, fc);
            if (v.isNull())
                continue;
            bool ok = false;
            const double d = v.toDouble(&ok);
            if (!ok)
                continue;
            s += d;
            kopecks.add(d);
            any = true;
        }
        if (!any)
            return QVariant();
        return money ? QVariant(kopecks.value()) : QVariant(s);
    }

    bool footerQueued = false;
    void deferFooter() {
        if (footerQueued)
            return;
        footerQueued = true;
        QTimer::singleShot(0, this, [this] {
            footerQueued = false;
            updateFooter();
        });
    }

    void updateFooter() {
        if (!hasFooter())
            return;
        footerTexts.clear();
        for (int i = 0; i < cols.size(); ++i) {
            if (cols[i].footerFormat.isEmpty())
                continue;
            const QVariant s = sum(cols[i].field);
            footerTexts.insert(i, s.isValid()
                                      ? BoundGrid::formatFooter(s.toDouble(), cols[i].footerFormat)
                                      : QString());
        }
        footer->update();
        emit q->footerChanged();
    }

    // The view's current row follows the dataset's current record.
    void followDataset() {
        if (!ds || syncing)
            return;
        const int row = ds->currentRow();
        syncing = true;
        if (row < 0) {
            view->selectionModel()->clearCurrentIndex();
        } else {
            while (model->rowCount() <= row && model->canFetchMore(QModelIndex()))
                model->fetchMore(QModelIndex());
            if (row < model->rowCount() && view->currentIndex().row() != row) {
                int col = view->currentIndex().isValid() ? view->currentIndex().column()
                                                         : columnBeforeReset;
                if (col < 0 || header->isSectionHidden(col))
                    col = header->logicalIndex(0);
                for (int v = 0; v < header->count() && header->isSectionHidden(col); ++v)
                    col = header->logicalIndex(v);
                const QModelIndex idx = model->index(row, std::max(col, 0));
                view->selectionModel()->setCurrentIndex(
                    idx, QItemSelectionModel::ClearAndSelect |
                             (view->selectionBehavior() == QAbstractItemView::SelectRows
                                  ? QItemSelectionModel::Rows
                                  : QItemSelectionModel::NoUpdate));
                view->scrollTo(idx);
            }
        }
        syncing = false;
        emit q->currentRowChanged(row);
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == view->viewport() && e->type() == QEvent::Resize) {
            fitColumns();
            updateEmpty();
            // Wrapped texts take fewer lines in a wider grid (and more in a narrower one).
            const auto* re = static_cast<QResizeEvent*>(e);
            if (re->size().width() != re->oldSize().width())
                fittedRows.clear();
            updateRowHeights(); // a taller grid shows more rows
        } else if (o == view && e->type() == QEvent::KeyPress) {
            // An in-place editor lets its Enter through to the view once it has queued the
            // commit: that key finishes the edit and is not the row's. The editor keeps the
            // focus until the commit runs, and keys reach the view only from there.
            auto* ke = static_cast<QKeyEvent*>(e);
            if (QWidget* focus = QApplication::focusWidget();
                focus && focus != view && view->isAncestorOf(focus))
                return QObject::eventFilter(o, e);
            const QModelIndex cur = view->currentIndex();
            const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
            // Space still types into a cell that can be edited.
            const bool space = ke->key() == Qt::Key_Space && ke->modifiers() == Qt::NoModifier &&
                               cur.isValid() && !(cur.flags() & Qt::ItemIsEditable);
            if ((enter || space) && cur.isValid()) {
                emit q->rowEntered(cur.row());
                emit q->rowActivated(cur.row());
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }
};

BoundGrid::BoundGrid(QWidget* parent) : QWidget(parent), d(new Private) {
    d->q = this;
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    GridAccessible::install();
    d->view = new QTableView(this);
    d->header = new GridHeader(Qt::Horizontal, d->view);
    d->header->setSectionsMovable(false);
    d->header->setHighlightSections(false);
    d->view->setHorizontalHeader(d->header);
    d->header->setCaptionProvider([this](int mc) -> QString {
        const Column* c = d->columnOfModel(mc);
        return c ? c->caption : QString();
    });
    d->header->setDefaultAlignment(Qt::AlignCenter);
    d->view->verticalHeader()->setVisible(false);
    // One fixed row height: a long list never measures its rows.
    d->view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    d->view->verticalHeader()->setDefaultSectionSize(d->view->fontMetrics().height() + 8);
    d->view->setSelectionBehavior(QAbstractItemView::SelectRows);
    d->view->setSelectionMode(QAbstractItemView::SingleSelection);
    d->view->setEditTriggers(QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    d->view->setWordWrap(false);
    d->view->setAlternatingRowColors(false);
    d->view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    lay->addWidget(d->view, 1);

    d->model = new DatasetModel(nullptr, this);
    d->view->setModel(d->model);

    d->delegate = new BoundGridDelegate([this](int mc) { return d->columnOfModel(mc); }, this);
    d->view->setItemDelegate(d->delegate);
    connect(
        d->delegate, &BoundGridDelegate::refused, this,
        [this](const QString& reason) { Dialogs::instance().info(window(), reason); },
        Qt::QueuedConnection);
    connect(d->delegate, &BoundGridDelegate::posted, this, [this](const QModelIndex& idx) {
        const Column* c = d->columnOfModel(idx.column());
        emit cellEdited(idx.row(),
                        c ? c->field : (d->ds ? d->ds->fieldName(idx.column()) : QString()));
    });

    d->footer = new GridFooter(d->view, this);
    d->footer->setCellProvider([this](int mc) {
        GridFooter::Cell cell;
        const int decl =
            mc >= 0 && mc < int(d->declOfModel.size()) ? d->declOfModel[size_t(mc)] : -1;
        if (decl < 0 || d->cols[decl].footerFormat.isEmpty())
            return cell;
        cell.present = true;
        cell.text = d->footerTexts.value(decl);
        cell.align = d->cols[decl].footerAlign & Qt::AlignHorizontal_Mask;
        return cell;
    });
    d->footer->setVisible(false);
    lay->addWidget(d->footer);

    d->emptyLabel = new QLabel(d->view->viewport());
    d->emptyLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    d->emptyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    d->emptyLabel->setStyleSheet(QStringLiteral("color: #7a7a7a; background: transparent;"));
    d->emptyLabel->setVisible(false);

    d->view->viewport()->installEventFilter(d);
    d->view->installEventFilter(d);
    new GridToolTips(
        d->view, d->header,
        [this](int mc) -> QString {
            const Column* c = d->columnOfModel(mc);
            return c ? c->caption : QString();
        },
        this);

    connect(d->model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        d->columnBeforeReset = d->view->currentIndex().column();
        d->rowBeforeReset = d->view->currentIndex().row();
        d->hScrollBeforeReset = d->view->horizontalScrollBar()->value();
        d->vScrollBeforeReset = d->view->verticalScrollBar()->value();
    });
    connect(d->model, &QAbstractItemModel::modelReset, this, [this] {
        d->fittedRows.clear();
        d->measureContent();
        d->applyLayout();
        d->updateEmpty();
        d->updateRowHeights();
        d->updateFooter();
        // A list read again (its own write, another counter's) stays where it was scrolled to,
        // sideways and down, its current record on the same line of the screen when it can.
        const int rowBefore = d->rowBeforeReset;
        d->followDataset();
        const QModelIndex current = d->view->currentIndex();
        if (rowBefore >= 0 && current.isValid()) {
            const int h = d->hScrollBeforeReset;
            const int v = d->vScrollBeforeReset + current.row() - rowBefore;
            auto restore = [view = d->view, h, v] {
                view->horizontalScrollBar()->setValue(h);
                view->verticalScrollBar()->setValue(v);
                view->scrollTo(view->currentIndex());
            };
            restore();
            // The columns may be laid out again once control is back in the event loop (their
            // widths fitted to the new rows), which can take the scroll range away meanwhile.
            QTimer::singleShot(0, d->view, [view = d->view, row = current.row(), restore] {
                if (view->currentIndex().row() != row)
                    return;
                view->doItemsLayout();
                restore();
            });
        }
        // (the column stays known: the dataset tells its current record once more after this)
        d->rowBeforeReset = -1;
    });
    connect(d->model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                if (first < int(d->fittedRows.size()))
                    d->fittedRows.insert(d->fittedRows.begin() + first, size_t(last - first + 1),
                                         0);
                if (first < kMeasuredRows)
                    d->followContent();
                d->updateEmpty();
                d->updateRowHeights();
                if (!d->fetching)
                    d->updateFooter();
            });
    connect(d->model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                if (first < int(d->fittedRows.size()))
                    d->fittedRows.erase(d->fittedRows.begin() + first,
                                        d->fittedRows.begin() +
                                            std::min(int(d->fittedRows.size()), last + 1));
                d->updateRowHeights(); // rows below move up into view
                d->updateEmpty();
                d->updateFooter();
            });
    connect(d->model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                if (from.row() < kMeasuredRows)
                    d->followContent();
                d->refitRows(from.row(), to.row());
                d->updateRowHeights();
                d->updateFooter();
            });
    connect(d->model, &QAbstractItemModel::columnsInserted, this, [this] { d->applyLayout(); });
    // Sections made anew (the list lost its columns and got them back) are laid out again.
    connect(d->header, &QHeaderView::sectionCountChanged, this, [this] { d->laidOut = false; });
    // Moving the record posts a pending edit and re-reads the details: both may fail.
    connectGuarded(d->view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this](const QModelIndex& cur, const QModelIndex&) {
                       if (d->syncing || !d->ds)
                           return;
                       const int row = cur.isValid() ? cur.row() : -1;
                       if (row >= 0 && row != d->ds->currentRow()) {
                           d->syncing = true;
                           const auto done = qScopeGuard([this] { d->syncing = false; });
                           d->ds->setCurrentRow(row);
                       }
                       emit currentRowChanged(row);
                   });
    // Auto height measures a selected row in the selection font, so rows are re-measured as
    // the selection moves.
    connect(d->view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& on, const QItemSelection& off) {
                for (const QItemSelection* sel : {&on, &off})
                    for (const QItemSelectionRange& range : *sel)
                        d->refitRows(range.top(), range.bottom());
                d->updateRowHeights();
            });
    connect(d->view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { d->updateRowHeights(); });
    connect(d->view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& idx) {
        if (idx.isValid())
            emit rowActivated(idx.row());
    });
    connect(d->header, &QHeaderView::sectionResized, this, [this](int mc, int, int w) {
        if (d->layingOut)
            d->fittedRows.clear(); // fitted again at the new widths when the layout is done
        if (d->applyingWidths || d->fit)
            return;
        const int decl = mc < int(d->declOfModel.size()) ? d->declOfModel[size_t(mc)] : -1;
        if (decl >= 0) {
            d->cols[decl].width = w; // the user's width survives the next re-run
            d->userSized.insert(decl);
        }
    });
}

BoundGrid::~BoundGrid() {
    // The view and the model go first, so that nothing they signal reaches a half-destroyed grid.
    if (d->ds)
        disconnect(d->ds, nullptr, this, nullptr);
    disconnect(d->model, nullptr, this, nullptr);
    delete d->view;
    d->view = nullptr;
    delete d;
}

void BoundGrid::setDataset(Dataset* ds) {
    if (d->ds == ds)
        return;
    if (d->ds)
        disconnect(d->ds, nullptr, this, nullptr);
    d->ds = ds;
    d->model->setDataset(ds);
    if (ds) {
        connect(ds, &Dataset::currentChanged, this, [this](int) { d->followDataset(); });
        connect(ds, &QObject::destroyed, this, [this] { d->model->setDataset(nullptr); });
    }
    d->applyEditable();
    d->laidOut = false;
    d->measureContent();
    d->applyLayout();
    d->updateEmpty();
    d->updateRowHeights();
    d->updateFooter();
    d->followDataset();
}

Dataset* BoundGrid::dataset() const {
    return d->ds;
}
DatasetModel* BoundGrid::model() const {
    return d->model;
}
QTableView* BoundGrid::view() const {
    return d->view;
}

void BoundGrid::setColumns(const QList<Column>& columns) {
    d->cols = columns;
    d->footer->setVisible(d->hasFooter());
    d->applyEditable();
    d->userSized.clear();
    d->laidOut = false;
    d->measureContent();
    d->applyLayout();
    d->updateFooter();
}

int BoundGrid::columnCount() const {
    return int(d->cols.size());
}
const BoundGrid::Column& BoundGrid::column(int i) const {
    return d->cols.at(i);
}

int BoundGrid::columnIndex(const QString& field) const {
    for (int i = 0; i < d->cols.size(); ++i)
        if (d->cols[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void BoundGrid::setColumnVisible(const QString& field, bool visible) {
    const int i = columnIndex(field);
    if (i < 0)
        return;
    d->cols[i].visible = visible;
    const int mc = d->modelColumnOf(i);
    if (mc >= 0 && mc < int(d->declOfModel.size()))
        d->header->setSectionHidden(mc, !visible);
    d->fitColumns();
    d->footer->update();
}

void BoundGrid::setColumnEditable(const QString& field, bool editable) {
    const int i = columnIndex(field);
    if (i < 0 || d->cols[i].editable == editable)
        return;
    d->cols[i].editable = editable;
    d->applyEditable();
}

bool BoundGrid::isColumnEditable(const QString& field) const {
    const int i = columnIndex(field);
    return i >= 0 && d->cols[i].editable;
}

bool BoundGrid::isColumnVisible(const QString& field) const {
    const int i = columnIndex(field);
    return i >= 0 && d->cols[i].visible;
}

void BoundGrid::setColumnCaption(const QString& field, const QString& caption) {
    const int i = columnIndex(field);
    if (i < 0)
        return;
    d->cols[i].caption = caption;
    d->header->viewport()->update();
}

QString BoundGrid::columnCaption(const QString& field) const {
    const int i = columnIndex(field);
    return i < 0 ? QString() : d->cols[i].caption;
}

void BoundGrid::setEmptyText(const QString& text) {
    d->emptyLabel->setText(text);
    d->updateEmpty();
}

void BoundGrid::setCellCheck(CellCheck check) {
    if (!check) {
        d->delegate->setCheck({});
        return;
    }
    d->delegate->setCheck([this, check](const QModelIndex& idx, const QVariant& value) {
        const Column* c = d->columnOfModel(idx.column());
        return check(idx.row(), c ? c->field : (d->ds ? d->ds->fieldName(idx.column()) : QString()),
                     value);
    });
}

void BoundGrid::setEditStart(EditStart start) {
    if (!start) {
        d->delegate->setEditStart({});
        return;
    }
    d->delegate->setEditStart([this, start](const QModelIndex& idx) {
        const Column* c = d->columnOfModel(idx.column());
        start(idx.row(), c ? c->field : (d->ds ? d->ds->fieldName(idx.column()) : QString()));
    });
}

void BoundGrid::setStyleRule(StyleRule rule) {
    d->delegate->setStyleRule(std::move(rule));
    redraw();
}

void BoundGrid::setSelectionFont(const QFont& f) {
    d->delegate->setSelectionFont(f);
    d->selFont = f;
    d->hasSelFont = true;
    d->followContent();
    redraw();
}

void BoundGrid::setIndicator(bool on) {
    QHeaderView* rows = d->view->verticalHeader();
    if (on && !qobject_cast<GridIndicator*>(rows)) {
        const int height = rows->defaultSectionSize();
        auto* indicator = new GridIndicator(d->view);
        d->view->setVerticalHeader(indicator);
        indicator->setSectionResizeMode(QHeaderView::Fixed);
        indicator->setDefaultSectionSize(height);
        // The arrow follows the current row.
        connect(d->view->selectionModel(), &QItemSelectionModel::currentRowChanged, indicator,
                [indicator] { indicator->viewport()->update(); });
        rows = indicator;
    }
    rows->setVisible(on);
}

void BoundGrid::setMultiSelect(bool on) {
    d->view->setSelectionMode(on ? QAbstractItemView::ExtendedSelection
                                 : QAbstractItemView::SingleSelection);
}

void BoundGrid::setRowSelect(bool on) {
    d->view->setSelectionBehavior(on ? QAbstractItemView::SelectRows
                                     : QAbstractItemView::SelectItems);
}

QList<int> BoundGrid::selectedRows() const {
    QList<int> rows;
    const QModelIndexList sel = d->view->selectionModel()->selectedIndexes();
    for (const QModelIndex& i : sel)
        if (!rows.contains(i.row()))
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty() && d->view->currentIndex().isValid())
        rows << d->view->currentIndex().row();
    return rows;
}

void BoundGrid::setFitColumns(bool on) {
    d->fit = on;
    d->view->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    d->applyLayout();
}

void BoundGrid::setCellAutoHeight(bool on) {
    d->autoHeight = on;
    d->fittedRows.clear();
    d->view->setWordWrap(on);
    d->updateRowHeights();
}

QVariant BoundGrid::footerSum(const QString& field) const {
    return d->sum(field);
}

QString BoundGrid::footerText(const QString& field) const {
    const int i = columnIndex(field);
    if (i < 0)
        return QString();
    const QVariant s = d->sum(d->cols[i].field);
    if (!s.isValid())
        return QString();
    return formatFooter(s.toDouble(), d->cols[i].footerFormat.isEmpty() ? QStringLiteral("0.00")
                                                                        : d->cols[i].footerFormat);
}

QString BoundGrid::formatValue(const QVariant& value, Kind kind) {
    return BoundGridDelegate::formatValue(value, kind);
}

QString BoundGrid::formatFooter(double sum, const QString& format) {
    // Integer part: grouping when the pattern has a ',' before the decimal point.
    const int dot = format.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? format : format.left(dot);
    const QString frac = dot < 0 ? QString() : format.mid(dot + 1);
    int required = 0, optional = 0;
    for (const QChar c : frac) {
        if (c == QLatin1Char('0'))
            ++required;
        else if (c == QLatin1Char('#'))
            ++optional;
    }
    QString s = QString::number(sum, 'f', required + optional);
    if (s.startsWith(QLatin1Char('-')) && s.toDouble() == 0)
        s.remove(0, 1); // no "-0.00"
    int point = s.indexOf(QLatin1Char('.'));
    if (optional > 0 && point >= 0) {
        int end = s.size();
        while (end > point + 1 + required && s.at(end - 1) == QLatin1Char('0'))
            --end;
        if (end == point + 1)
            --end;
        s.truncate(end);
        point = s.indexOf(QLatin1Char('.'));
    }
    if (intPart.contains(QLatin1Char(','))) {
        const bool neg = s.startsWith(QLatin1Char('-'));
        QString digits = neg ? s.mid(1) : s;
        const int p = digits.indexOf(QLatin1Char('.'));
        QString head = p < 0 ? digits : digits.left(p);
        const QString tail = p < 0 ? QString() : digits.mid(p);
        const QString sep = QLocale().groupSeparator();
        for (int i = int(head.size()) - 3; i > 0; i -= 3)
            head.insert(i, sep);
        s = (neg ? QStringLiteral("-") : QString()) + head + tail;
    }
    // The pattern's point stands for the locale's decimal separator, as the shop's formats do.
    return s.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

QString BoundGrid::cellText(int row, const QString& field) const {
    const int i = columnIndex(field);
    if (!d->ds || row < 0 || row >= d->model->rowCount())
        return QString();
    const int mc = d->model->columnOf(field);
    if (mc < 0)
        return QString();
    return d->cellTextAt(row, mc, i);
}

BoundGrid::CellStyle BoundGrid::cellStyle(int row, const QString& field) const {
    if (!d->ds || row < 0 || row >= d->model->rowCount())
        return {};
    const int mc = d->model->columnOf(field);
    if (mc < 0)
        return {};
    QStyleOptionViewItem base;
    base.initFrom(d->view->viewport());
    base.font = d->view->font();
    const QStyleOptionViewItem o = d->delegate->cellOption(d->model->index(row, mc), base);
    CellStyle st;
    if (o.backgroundBrush.style() != Qt::NoBrush)
        st.background = o.backgroundBrush.color();
    if (o.palette.color(QPalette::Text) != base.palette.color(QPalette::Text))
        st.foreground = o.palette.color(QPalette::Text);
    st.bold = o.font.bold();
    return st;
}

void BoundGrid::selectFocusedRow() {
    const QModelIndex cur = d->view->currentIndex();
    if (!cur.isValid())
        return;
    d->view->selectionModel()->select(
        cur,
        QItemSelectionModel::Select | (d->view->selectionBehavior() == QAbstractItemView::SelectRows
                                           ? QItemSelectionModel::Rows
                                           : QItemSelectionModel::NoUpdate));
}

void BoundGrid::redraw() {
    d->view->viewport()->update();
}
