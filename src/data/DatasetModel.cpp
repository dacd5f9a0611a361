/*
 * Presents a Dataset to Qt views as a flat table. Cell values are read straight from the dataset,
 * while the row and column counts come from cached numbers that change only between a begin and an
 * end notification. The constructor hands over to setDataset(), whose lambdas turn dataset signals
 * into model notifications and coordinate through the flags in Private. Edits travel the other
 * way: setData() changes and posts the record, and the views hear of it when the dataset emits
 * rowChanged.
 */
#include "data/DatasetModel.h"

#include "data/DbError.h"

#include <QSet>

struct DatasetModel::Private {
    QPointer<Dataset> ds;
    QList<QMetaObject::Connection> conns;
    QSet<QString> editable; // lower-case
    // What the views were last told; the dataset changes first and signals afterwards.
    int rows = 0;
    int columns = 0;
    // Set from aboutToReset until reset. Growth, removal and change signals are ignored meanwhile,
    // because the reset rereads both counts.
    bool resetting = false;
    // True between an accepted aboutToRemoveRow and its rowRemoved, so that endRemoveRows() runs
    // only after a matching beginRemoveRows().
    bool removing = false;
    // Views may react to a notification by asking for more rows; this flag keeps a second begin
    // call from nesting inside the first.
    bool announcing = false;
    bool pending = false;
};

DatasetModel::DatasetModel(Dataset* dataset, QObject* parent)
    : QAbstractTableModel(parent), d(new Private) {
    setDataset(dataset);
}

DatasetModel::~DatasetModel() {
    // The lambdas use d, which is freed below, before the QObject base destructor would drop the
    // connections itself.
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
    // With null the model stays empty, with zero counts and no connections.
    if (!dataset)
        return;
    d->conns << connect(dataset, &Dataset::aboutToReset, this, [this] {
        if (!d->resetting) {
            d->resetting = true;
            beginResetModel();
        }
    });
    // Rows the dataset gained (fetched, appended) are announced from the count the views know;
    // rows that arrive while another change is being announced wait for it to end.
    auto sync = [this] {
        // If the views know 64 rows and the dataset has 100, rows 64 to 99 are inserted. Should a
        // slot reacting to that bring 30 more, grown only sets pending, and the next pass
        // announces 100 to 129.
        while (d->ds && !d->resetting && !d->announcing) {
            d->pending = false;
            const int n = d->ds->rowCount();
            if (n <= d->rows)
                break;
            d->announcing = true;
            beginInsertRows(QModelIndex(), d->rows, n - 1);
            // Raised before endInsertRows(), since views ask for rowCount() again during that
            // call.
            d->rows = n;
            endInsertRows();
            d->announcing = false;
            if (!d->pending)
                break;
        }
    };
    d->conns << connect(dataset, &Dataset::reset, this, [this, sync] {
        // A reset that came without aboutToReset still needs its opening call.
        if (!d->resetting)
            beginResetModel();
        d->rows = d->ds ? d->ds->rowCount() : 0;
        d->columns = d->ds ? d->ds->fieldCount() : 0;
        // Cleared before endResetModel(): rows arriving during that call must set pending, and
        // grown drops them while resetting is true.
        d->resetting = false;
        d->announcing = true;
        endResetModel();
        d->announcing = false;
        if (d->pending)
            sync();
    });
    auto grown = [this, sync] {
        if (d->resetting)
            return;
        if (d->announcing) {
            d->pending = true;
            return;
        }
        sync();
    };
    d->conns << connect(dataset, &Dataset::rowsFetched, this, grown);
    d->conns << connect(dataset, &Dataset::rowInserted, this, grown);
    d->conns << connect(dataset, &Dataset::aboutToRemoveRow, this, [this](int row) {
        // Rows at or beyond d->rows were never announced, so the views need no notice of their
        // removal.
        if (d->resetting || d->announcing || row < 0 || row >= d->rows)
            return;
        d->announcing = true;
        beginRemoveRows(QModelIndex(), row, row);
        d->removing = true;
    });
    d->conns << connect(dataset, &Dataset::rowRemoved, this, [this, sync](int) {
        if (!d->removing)
            return;
        d->removing = false;
        --d->rows;
        endRemoveRows();
        d->announcing = false;
        if (d->pending)
            sync();
    });
    d->conns << connect(dataset, &Dataset::rowChanged, this, [this](int row) {
        // With no columns the right-hand index would be column -1, which is invalid.
        if (d->resetting || row < 0 || row >= d->rows || d->columns == 0)
            return;
        emit dataChanged(index(row, 0), index(row, d->columns - 1));
    });
    // The QPointer clears itself but the cached counts do not; switching to null empties the model
    // for the views.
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
    const QVariant v = d->ds->value(index.row(), index.column());
    // A null that still carries a type could display as that type's default, such as 0, so it is
    // returned as no value.
    return v.isNull() ? QVariant() : v;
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
    // Both conditions must hold: the name is in the editable set, compared in lower case, and the
    // dataset does not mark it read-only.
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
        // edit() takes no row, so the dataset's own current row has to move to the edited one
        // first. It stays there afterwards.
        if (!ds->setCurrentRow(index.row()))
            return false;
        ds->edit();
        ds->setFieldValue(ds->fieldName(index.column()), value);
        ds->post();
    } catch (const DbError& e) {
        // A DbError from any of these steps ends here: listeners get its text and the view gets
        // false.
        emit postFailed(e.message());
        return false;
    }
    return true;
}

bool DatasetModel::canFetchMore(const QModelIndex& parent) const {
    // Refusing while a notification is open keeps a view from starting a fetch in the middle of
    // it.
    return !parent.isValid() && d->ds && !d->announcing && !d->resetting && d->ds->canFetchMore();
}

void DatasetModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent))
        d->ds->fetchMore();
}

int DatasetModel::columnOf(const QString& field) const {
    return d->ds ? d->ds->fieldIndex(field) : -1;
}

void DatasetModel::setEditableFields(const QStringList& fields) {
    d->editable.clear();
    for (const QString& f : fields)
        d->editable.insert(f.toLower());
}
