#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include "db/Dataset.h"

// The one table model over a Dataset that every grid of the program uses. Columns are the
// dataset's fields (header = field name; views set captions). Display and edit roles give the
// raw values; formatting is the view's business. Rows are fetched as the view scrolls. setData
// puts the row into edit mode, sets the field and posts at once; a failed post leaves the
// dataset in edit mode and emits postFailed instead of throwing into the view.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(Dataset* dataset, QObject* parent = nullptr);
    ~DatasetModel() override;

    Dataset* dataset() const;
    // Rebinds the model (nullptr detaches it: the model is empty until bound again).
    void setDataset(Dataset* dataset);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    int columnOf(const QString& field) const;
    void setEditableFields(const QStringList& fields); // default: none editable

signals:
    void postFailed(const QString& message);
    // Views call in from Qt's event delivery, where nothing may be thrown: a failed read (the
    // next rows, a photo or looked-up value) shows as no data and is reported here.
    void readFailed(const QString& message);

private:
    struct Private;
    Private* d;
};
