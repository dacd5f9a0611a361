/*
 * Turns a dataset's flat rows into a tree and serves it to Qt views. build() copies the rows,
 * groups them by parent key, walks down from the top level and keeps the nodes it reaches in
 * m_nodes; the model methods then answer from that vector without touching the dataset. The
 * internal id of a QModelIndex is a position in m_nodes, so indexes last only until the next
 * build, which runs inside a model reset. Dataset signals start the builds.
 */
#include "widgets/DatasetTreeModel.h"

#include "db/Dataset.h"

#include <QTimer>

DatasetTreeModel::DatasetTreeModel(QObject* parent) : QAbstractItemModel(parent) {}
DatasetTreeModel::~DatasetTreeModel() = default;

void DatasetTreeModel::setSource(Dataset* ds, const QString& keyField, const QString& parentField,
                                 const QVariant& rootValue, const QString& displayField,
                                 const QString& caption) {
    // Otherwise setting the same dataset twice would double every rebuild, and a replaced dataset
    // would still trigger them.
    if (m_ds)
        disconnect(m_ds, nullptr, this, nullptr);
    m_ds = ds;
    m_keyField = keyField;
    m_parentField = parentField;
    m_root = rootValue;
    m_displayField = displayField;
    m_caption = caption;
    if (ds) {
        // A re-run is rebuilt from the rows already read; the rest are fetched after the
        // dataset's own notification has reached every view.
        connect(ds, &Dataset::reset, this, [this] {
            build(false);
            deferredFetch();
        });
        connect(ds, &Dataset::rowsFetched, this, [this] {
            // When build() itself is fetching, it reads all the rows afterwards, so this signal
            // needs no build of its own.
            if (!m_building)
                build(false);
        });
        connect(ds, &Dataset::rowChanged, this, [this] { build(false); });
        connect(ds, &Dataset::rowInserted, this, [this] { build(false); });
        connect(ds, &Dataset::rowRemoved, this, [this] { build(false); });
    }
    headerDataChanged(Qt::Horizontal, 0, 0);
    build(true);
}

Dataset* DatasetTreeModel::dataset() const {
    return m_ds;
}
QString DatasetTreeModel::keyField() const {
    return m_keyField;
}

void DatasetTreeModel::rebuild() {
    build(true);
}

// Several resets in a row lead to one fetch, as m_fetchQueued stays set until the queued call
// runs. The dataset is checked again there: it may have been destroyed (m_ds is then null) or read
// to the end in between.
void DatasetTreeModel::deferredFetch() {
    if (m_fetchQueued || !m_ds || !m_ds->canFetchMore())
        return;
    m_fetchQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_fetchQueued = false;
        if (m_ds && m_ds->canFetchMore())
            build(true);
    });
}

// Brings keys to one text form for comparing and hashing: 7, "7" and "007" all give "7". Null
// gives a null string, so with a null root value the rows with a null parent form the top level.
QString DatasetTreeModel::keyText(const QVariant& v) {
    if (v.isNull())
        return QString();
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    return ok ? QString::number(n) : v.toString();
}

// The fetch comes before beginResetModel(), so views keep the old tree while it runs. m_building
// turns away nested calls, also those from slots on the model's reset signals. An inactive dataset
// or an unknown key or parent field leaves the tree empty; an unknown display field only leaves
// the texts empty.
void DatasetTreeModel::build(bool fetchAll) {
    if (m_building)
        return;
    m_building = true;
    if (fetchAll && m_ds && m_ds->isActive())
        m_ds->fetchAll();

    beginResetModel();
    m_nodes.clear();
    m_top.clear();
    m_byKey.clear();

    const int kc = m_ds && m_ds->isActive() ? m_ds->fieldIndex(m_keyField) : -1;
    const int pc = kc >= 0 ? m_ds->fieldIndex(m_parentField) : -1;
    const int dc = kc >= 0 ? m_ds->fieldIndex(m_displayField) : -1;
    if (kc >= 0 && pc >= 0) {
        const QString root = keyText(m_root);
        std::vector<Node> all;
        const int n = m_ds->rowCount();
        all.reserve(size_t(n));
        QHash<QString, int> byKey;
        for (int r = 0; r < n; ++r) {
            Node nd;
            nd.key = m_ds->value(r, kc);
            nd.parentKey = m_ds->value(r, pc);
            nd.text = dc >= 0 ? m_ds->value(r, dc).toString() : QString();
            nd.datasetRow = r;
            const QString k = keyText(nd.key);
            // Among rows with the same key the first one gets the children.
            if (!byKey.contains(k))
                byKey.insert(k, int(all.size()));
            all.push_back(std::move(nd));
        }
        // Children lists over all rows, then a walk from the top level: whatever the walk does
        // not reach (missing parent, cycle) is left out.
        std::vector<std::vector<int>> kids(all.size());
        std::vector<int> top;
        int rootRow = -1;
        for (int i = 0; i < int(all.size()); ++i) {
            const QString k = keyText(all[size_t(i)].key);
            if (k == root) {
                rootRow = i;
                continue;
            }
            const QString p = keyText(all[size_t(i)].parentKey);
            if (p == root) {
                top.push_back(i);
                continue;
            }
            const auto it = byKey.constFind(p);
            // A row naming itself as its parent goes into no list and, like one with an unknown
            // parent, is not shown.
            if (it != byKey.constEnd() && *it != i)
                kids[size_t(*it)].push_back(i);
        }
        // A catalog with nothing at its top level yet (a new shop) shows its root row, so that
        // there is something to click and to hang the first categories below.
        if (top.empty() && rootRow >= 0)
            top.push_back(rootRow);
        std::vector<int> newIndex(all.size(), -1);
        // Breadth-first copy into m_nodes; `parent` of a queued entry is its new parent index.
        std::vector<std::pair<int, int>> queue; // (old index, new parent)
        for (int t : top)
            queue.push_back({t, -1});
        // With root 0 and rows (key, parent) (3,2), (2,0), (1,0), (9,8), m_nodes ends up with keys
        // 2, 1, 3: key 3 has parent index 0, and key 9 is left out. The queue grows during the
        // loop, so it is walked by index and each pair is copied out.
        for (size_t qi = 0; qi < queue.size(); ++qi) {
            const auto [old, par] = queue[qi];
            if (newIndex[size_t(old)] >= 0)
                continue;
            const int ni = int(m_nodes.size());
            newIndex[size_t(old)] = ni;
            Node nd = all[size_t(old)];
            // The parent was copied earlier, so par is already a position in m_nodes. The sibling
            // count before the push becomes the node's row.
            nd.parent = par;
            if (par < 0) {
                nd.row = int(m_top.size());
                m_top.push_back(ni);
            } else {
                nd.row = int(m_nodes[size_t(par)].children.size());
                m_nodes[size_t(par)].children.push_back(ni);
            }
            m_nodes.push_back(std::move(nd));
            const QString k = keyText(m_nodes.back().key);
            if (!m_byKey.contains(k))
                m_byKey.insert(k, ni);
            for (int c : kids[size_t(old)])
                if (newIndex[size_t(c)] < 0)
                    queue.push_back({c, ni});
        }
    }
    endResetModel();
    m_building = false;
}

QModelIndex DatasetTreeModel::indexOfKey(const QVariant& key) const {
    const auto it = m_byKey.constFind(keyText(key));
    if (it == m_byKey.constEnd())
        return QModelIndex();
    return createIndex(m_nodes[size_t(*it)].row, 0, quintptr(*it));
}

QVariant DatasetTreeModel::keyOf(const QModelIndex& index) const {
    // An index of another model, such as a proxy over this one, has an internal id that means
    // nothing in m_nodes.
    if (!index.isValid() || index.model() != this)
        return QVariant();
    return m_nodes[size_t(index.internalId())].key;
}

int DatasetTreeModel::nodeCount() const {
    return int(m_nodes.size());
}

QModelIndex DatasetTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return QModelIndex();
    if (!parent.isValid()) {
        if (row >= int(m_top.size()))
            return QModelIndex();
        return createIndex(row, 0, quintptr(m_top[size_t(row)]));
    }
    if (parent.column() != 0)
        return QModelIndex();
    const Node& p = m_nodes[size_t(parent.internalId())];
    if (row >= int(p.children.size()))
        return QModelIndex();
    return createIndex(row, 0, quintptr(p.children[size_t(row)]));
}

QModelIndex DatasetTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return QModelIndex();
    const int p = m_nodes[size_t(child.internalId())].parent;
    if (p < 0)
        return QModelIndex();
    return createIndex(m_nodes[size_t(p)].row, 0, quintptr(p));
}

int DatasetTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return int(m_top.size());
    if (parent.column() != 0)
        return 0;
    return int(m_nodes[size_t(parent.internalId())].children.size());
}

int DatasetTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant DatasetTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return QVariant();
    const Node& n = m_nodes[size_t(index.internalId())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return n.text;
    case KeyRole:
        return n.key;
    case ParentKeyRole:
        return n.parentKey;
    // The row number as of the last build; inserted or removed rows renew it through a rebuild.
    case DatasetRowRole:
        return n.datasetRow;
    default:
        return QVariant();
    }
}

QVariant DatasetTreeModel::headerData(int section, Qt::Orientation o, int role) const {
    if (section == 0 && o == Qt::Horizontal && role == Qt::DisplayRole)
        return m_caption;
    return QVariant();
}

Qt::ItemFlags DatasetTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
