/*
 * Shows a dataset as a tree and keeps the tree's current node and the dataset's current row on the
 * same key, in both directions. A move in the tree calls locate on the dataset, and a move in the
 * dataset runs syncToDataset; the shared syncing flag stops either from answering its own echo.
 * Around each model reset the open nodes are saved and restored by key, since model indexes do not
 * outlive a reset.
 */
#include "widgets/BoundTree.h"

#include "db/Dataset.h"
#include "widgets/DatasetTreeModel.h"
#include "widgets/Guard.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <functional>

struct BoundTree::Private {
    DatasetTreeModel* model = nullptr;
    // Turns null by itself when the dataset is destroyed first, so each use tests it.
    QPointer<Dataset> ds;
    QString keyField;
    QSet<QString> expanded; // keys of expanded nodes kept across rebuilds
    bool syncing = false;
    // Stays false until a reset brings the first rows of a source; until then there are no open
    // nodes worth saving.
    bool everBuilt = false;
};

BoundTree::BoundTree(QWidget* parent) : QTreeView(parent), d(new Private) {
    d->model = new DatasetTreeModel(this);
    // setModel gives the view a new selection model, so it has to come before the connection to
    // selectionModel() further down.
    setModel(d->model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    header()->setStretchLastSection(true);
    setExpandsOnDoubleClick(true);

    connect(d->model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Remember what the user had opened, by key.
        if (!d->everBuilt)
            return;
        d->expanded.clear();
        // Only open nodes are entered, so a node left open beneath a closed parent is not
        // remembered.
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& node) {
            for (int r = 0, n = d->model->rowCount(node); r < n; ++r) {
                const QModelIndex i = d->model->index(r, 0, node);
                if (isExpanded(i)) {
                    d->expanded.insert(d->model->keyOf(i).toString());
                    walk(i);
                }
            }
        };
        walk(QModelIndex());
    });
    connect(d->model, &QAbstractItemModel::modelReset, this, [this] {
        if (!d->everBuilt && d->model->rowCount() > 0) {
            d->everBuilt = true;
            // A single top node (the catalog root) starts opened.
            if (d->model->rowCount() == 1)
                expand(d->model->index(0, 0));
        } else {
            // Keys that the rebuilt tree no longer holds are skipped.
            for (const QString& k : std::as_const(d->expanded)) {
                const QModelIndex i = d->model->indexOfKey(k);
                if (i.isValid())
                    expand(i);
            }
        }
        syncToDataset();
    });
    // Moving the category re-reads the lists that follow it: that may fail.
    connectGuarded(selectionModel(), &QItemSelectionModel::currentChanged, this,
                   [this](const QModelIndex& cur, const QModelIndex&) {
                       if (d->syncing || !d->ds || !cur.isValid())
                           return;
                       const QVariant key = d->model->keyOf(cur);
                       if (d->ds->fieldValue(d->keyField) == key)
                           return;
                       d->syncing = true;
                       // The guard clears the flag on every way out, an exception from locate
                       // included; a flag left set would stop the tree and the dataset following
                       // each other.
                       const auto done = qScopeGuard([this] { d->syncing = false; });
                       d->ds->locate(d->keyField, key);
                   });
    connectGuarded(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& idx) {
        if (!d->ds || !idx.isValid())
            return;
        const QVariant key = d->model->keyOf(idx);
        // Clicking the node that is already current raises no currentChanged, so the key is
        // compared again here. The signal follows the move, so listeners find the dataset on the
        // clicked row.
        if (d->ds->fieldValue(d->keyField) != key) {
            d->syncing = true;
            const auto done = qScopeGuard([this] { d->syncing = false; });
            d->ds->locate(d->keyField, key);
        }
        emit nodeClicked();
    });
}

BoundTree::~BoundTree() {
    // The handlers use d, while the model, a child object, outlives it until the base destructors
    // run; they are cut off before d is deleted.
    if (d->ds)
        disconnect(d->ds, nullptr, this, nullptr);
    disconnect(d->model, nullptr, this, nullptr);
    delete d;
}

void BoundTree::setDataset(Dataset* ds, const QString& keyField, const QString& parentField,
                           const QVariant& rootValue, const QString& displayField,
                           const QString& caption) {
    if (d->ds)
        disconnect(d->ds, nullptr, this, nullptr);
    d->ds = ds;
    d->keyField = keyField;
    // Cleared before setSource, so a reset it causes neither saves the old source's open nodes nor
    // restores them, and a single top node opens again.
    d->everBuilt = false;
    d->expanded.clear();
    if (ds)
        connect(ds, &Dataset::currentChanged, this, [this](int) {
            if (!d->syncing)
                syncToDataset();
        });
    d->model->setSource(ds, keyField, parentField, rootValue, displayField, caption);
}

Dataset* BoundTree::dataset() const {
    return d->ds;
}
DatasetTreeModel* BoundTree::treeModel() const {
    return d->model;
}

QVariant BoundTree::currentKey() const {
    return d->model->keyOf(currentIndex());
}

void BoundTree::rebuild() {
    d->model->rebuild();
}

void BoundTree::syncToDataset() {
    if (!d->ds || !d->ds->isActive() || d->ds->currentRow() < 0)
        return;
    const QModelIndex idx = d->model->indexOfKey(d->ds->fieldValue(d->keyField));
    if (!idx.isValid() || idx == currentIndex())
        return;
    // While this is set, the currentChanged handler does not send the move back to the dataset.
    d->syncing = true;
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
        expand(p);
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                               QItemSelectionModel::Rows);
    scrollTo(idx);
    d->syncing = false;
}
