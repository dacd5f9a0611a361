#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <vector>

class Dataset;

// A read-only, one-column tree over a self-referencing Dataset (key field + parent field).
// Rows whose parent equals the root value form the top level; a row whose key equals the root
// value is not shown (its children are the top level). Rows may come in any order, children
// before their parents; rows that cannot be reached from the top level (a missing parent, a
// cycle) are left out. The tree keeps copies of the values it shows, so it stays consistent
// while the dataset re-runs, and rebuilds itself when the dataset's rows change.
class DatasetTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Roles { KeyRole = Qt::UserRole + 1, ParentKeyRole, DatasetRowRole };

    explicit DatasetTreeModel(QObject* parent = nullptr);
    ~DatasetTreeModel() override;

    void setSource(Dataset* ds, const QString& keyField, const QString& parentField,
                   const QVariant& rootValue, const QString& displayField, const QString& caption);
    Dataset* dataset() const;
    QString keyField() const;
    // Reads every row of the dataset and rebuilds the tree.
    void rebuild();

    QModelIndex indexOfKey(const QVariant& key) const;
    QVariant keyOf(const QModelIndex& index) const;
    int nodeCount() const; // nodes shown

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node {
        QVariant key;
        QVariant parentKey;
        QString text;
        int datasetRow = -1;
        int parent = -1; // node index, -1 = top level
        int row = 0;     // position among its siblings
        std::vector<int> children;
    };
    static QString keyText(const QVariant& v);
    void build(bool fetchAll);
    void deferredFetch();

    QPointer<Dataset> m_ds;
    QString m_keyField, m_parentField, m_displayField, m_caption;
    QVariant m_root;
    std::vector<Node> m_nodes; // reachable nodes only
    std::vector<int> m_top;
    QHash<QString, int> m_byKey;
    bool m_building = false;
    bool m_fetchQueued = false;
};
