#pragma once

#include <QTreeView>

class Dataset;
class DatasetTreeModel;

// A tree over a self-referencing Dataset (key field + parent field). Rows whose parent equals
// the root value form the top level; a row whose key equals the root value (with root value
// -1: no row has that key) is not shown. The tree's current node and the dataset's current
// record follow each other.
class BoundTree : public QTreeView {
    Q_OBJECT
public:
    explicit BoundTree(QWidget* parent = nullptr);
    ~BoundTree() override;

    void setDataset(Dataset* ds, const QString& keyField, const QString& parentField,
                    const QVariant& rootValue, const QString& displayField, const QString& caption);
    Dataset* dataset() const;
    // Rebuilds from the dataset (also done on the dataset's reset signal).
    void rebuild();
    // Selects the node of the dataset's current record.
    void syncToDataset();
    DatasetTreeModel* treeModel() const;
    // Key of the current node (invalid when none).
    QVariant currentKey() const;

signals:
    void nodeClicked(); // a click on a node (after the dataset moved to it)

private:
    struct Private;
    Private* d;
};
