/*
 * Presents a Dataset to Qt views as a flat table and turns the dataset's signals into the
 * begin/end calls that QAbstractItemModel requires. The dataset changes before the views hear of
 * it, so the model answers size questions from its own row and column counts and moves them only
 * inside such a begin/end pair. One state value records which pair is open; growth reported during
 * an insertion or removal is put off and announced afterwards. Cell reads and edits go straight to
 * the dataset, and the database errors they throw leave as signals.
 */
#include "db/DatasetModel.h"

#include "db/DbError.h"

#include <QSet>

struct DatasetModel::Private {
    // Becomes null by itself when the dataset is deleted, which is why the methods test it before
    // use.
    QPointer<Dataset> ds;
    QList<QMetaObject::Connection> conns;
    QSet<QString> editable; // lower-case
    // What the views were last told; the dataset changes first and signals afterwards.
    int rows = 0;
    int columns = 0;
    // What the views are being told at the moment: a reset (from the dataset's aboutToReset to
    // its reset), the removal of one row (aboutToRemoveRow to rowRemoved), or an insertion or
    // the end of a reset. Rows the dataset gains meanwhile (a listener fetched) are announced
    // when that ends.
    enum class Telling { Nothing, Reset, Insertion, Removal };
    Telling telling = Telling::Nothing;
    // Set when rows arrive during an insertion or removal; sync clears it before reading the
    // count, so growth reported later is not lost.
    bool pending = false;
    bool readReportQueued = false;
};

DatasetModel::DatasetModel(Dataset* dataset, QObject* parent)
    : QAbstractTableModel(parent), d(new Private) {
    setDataset(dataset);
}

DatasetModel::~DatasetModel() {
    // The lambdas use d, and QObject would drop these connections only in its own destructor,
    // after d is gone.
    for (const auto& c : d->conns)
        disconnect(c);
    delete d;
}

Dataset* DatasetModel::dataset() const {
    return d->ds;
}

void DatasetModel::setDataset(Dataset* dataset) {
    beginResetModel();
    for (const auto& c : d->conns)
        disconnect(c);
    d->conns.clear();
    d->ds = dataset;
    d->rows = dataset ? dataset->rowCount() : 0;
    d->columns = dataset ? dataset->fieldCount() : 0;
    endResetModel();
    if (!dataset)
        return;
    using Telling = Private::Telling;
    d->conns << connect(dataset, &Dataset::aboutToReset, this, [this] {
        // A second aboutToReset before the reset must not open a second beginResetModel, as only
        // one endResetModel follows.
        if (d->telling != Telling::Reset) {
            d->telling = Telling::Reset;
            beginResetModel();
        }
    });
    // Rows the dataset gained (fetched, appended) are announced from the count the views know.
    auto sync = [this] {
        // With 100 rows known and 150 in the dataset, rows 100 to 149 are announced. If a listener
        // fetches 50 more during that, pending is set and a second pass announces 150 to 199.
        while (d->ds && d->telling == Telling::Nothing) {
            d->pending = false;
            const int n = d->ds->rowCount();
            if (n <= d->rows)
                break;
            d->telling = Telling::Insertion;
            beginInsertRows(QModelIndex(), d->rows, n - 1);
            // Raised between begin and end, so that views asking rowCount() from endInsertRows get
            // the new count.
            d->rows = n;
            endInsertRows();
            d->telling = Telling::Nothing;
            if (!d->pending)
                break;
        }
    };
    d->conns << connect(dataset, &Dataset::reset, this, [this, sync] {
        if (d->telling != Telling::Reset)
            beginResetModel();
        d->rows = d->ds ? d->ds->rowCount() : 0;
        d->columns = d->ds ? d->ds->fieldCount() : 0;
        // No longer Reset: the count has been read, so rows gained while the views react must be
        // marked pending instead of ignored.
        d->telling = Telling::Insertion;
        endResetModel();
        d->telling = Telling::Nothing;
        if (d->pending)
            sync();
    });
    auto grown = [this, sync] {
        // Nothing to remember here, since the reset handler reads the whole count when it ends.
        if (d->telling == Telling::Reset)
            return;
        if (d->telling != Telling::Nothing) {
            d->pending = true;
            return;
        }
        sync();
    };
    d->conns << connect(dataset, &Dataset::rowsFetched, this, grown);
    d->conns << connect(dataset, &Dataset::rowInserted, this, grown);
    d->conns << connect(dataset, &Dataset::aboutToRemoveRow, this, [this](int row) {
        // A row at or past d->rows was never announced, so the views have nothing to remove.
        if (d->telling != Telling::Nothing || row < 0 || row >= d->rows)
            return;
        d->telling = Telling::Removal;
        beginRemoveRows(QModelIndex(), row, row);
    });
    d->conns << connect(dataset, &Dataset::rowRemoved, this, [this, sync](int) {
        // Without a removal opened above, endRemoveRows would have no matching begin.
        if (d->telling != Telling::Removal)
            return;
        // Lowered by one rather than reread: if the dataset also fetched rows meanwhile, they stay
        // above this count for sync to announce.
        --d->rows;
        endRemoveRows();
        d->telling = Telling::Nothing;
        if (d->pending)
            sync();
    });
    d->conns << connect(dataset, &Dataset::rowChanged, this, [this](int row) {
        // With no columns the right-hand index would be column -1.
        if (d->telling == Telling::Reset || row < 0 || row >= d->rows || d->columns == 0)
            return;
        emit dataChanged(index(row, 0), index(row, d->columns - 1));
    });
    d->conns << connect(dataset, &QObject::destroyed, this, [this] { setDataset(nullptr); });
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : d->rows;
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : d->columns;
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (!d->ds || !index.isValid() || index.row() >= d->rows || index.column() >= d->columns)
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    try {
        const QVariant v = d->ds->value(index.row(), index.column());
        // A typed null becomes an invalid variant, the model's usual answer for no data.
        return v.isNull() ? QVariant() : v;
    } catch (const DbError& e) {
        // Reported after the paint that asked, once for all cells that failed in it.
        if (!d->readReportQueued) {
            d->readReportQueued = true;
            auto* self = const_cast<DatasetModel*>(this);
            // Queued with the model as context, so the call is dropped if the model is destroyed
            // first. The message is that of the first cell that failed.
            QMetaObject::invokeMethod(
                self,
                [self, message = e.message()] {
                    self->d->readReportQueued = false;
                    emit self->readFailed(message);
                },
                Qt::QueuedConnection);
        }
        return QVariant();
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole || !d->ds)
        return QVariant();
    if (o == Qt::Horizontal)
        return section >= 0 && section < d->columns ? QVariant(d->ds->fieldName(section))
                                                    : QVariant();
    return section >= 0 && section < d->rows ? QVariant(section + 1) : QVariant();
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || !d->ds)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const QString name = d->ds->fieldName(index.column());
    // Names are compared in lower case, and the dataset's own read-only rule still overrides the
    // list.
    if (d->editable.contains(name.toLower()) && !d->ds->isReadOnlyField(name))
        f |= Qt::ItemIsEditable;
    return f;
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !d->ds || !index.isValid() || index.row() >= d->rows ||
        !(flags(index) & Qt::ItemIsEditable))
        return false;
    Dataset* ds = d->ds;
    try {
        // edit() takes no row, so the dataset's current row has to be moved to the edited one
        // first.
        if (!ds->setCurrentRow(index.row()))
            return false;
        ds->edit();
        ds->setFieldValue(ds->fieldName(index.column()), value);
        ds->post();
    } catch (const DbError& e) {
        emit postFailed(e.message());
        return false;
    } catch (const std::exception& e) {
        emit postFailed(QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

bool DatasetModel::canFetchMore(const QModelIndex& parent) const {
    // No fetch is offered while a begin/end pair is open.
    return !parent.isValid() && d->ds && d->telling == Private::Telling::Nothing &&
           d->ds->canFetchMore();
}

void DatasetModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    try {
        // The new rows are not announced here but through the rowsFetched connection.
        d->ds->fetchMore();
    } catch (const DbError& e) {
        emit readFailed(e.message());
    }
}

int DatasetModel::columnOf(const QString& field) const {
    return d->ds ? d->ds->fieldIndex(field) : -1;
}

void DatasetModel::setEditableFields(const QStringList& fields) {
    // Replaces the earlier list and emits nothing; flags() consults the new one at its next call.
    d->editable.clear();
    for (const QString& f : fields)
        d->editable.insert(f.toLower());
}
