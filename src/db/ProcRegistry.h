#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class DbConnection;

// One row set a procedure returns: column names and rows of values. A deferred column (photos)
// is not held: its value is read for one row when asked for, from that row's other values.
struct ProcResultSet {
    QStringList columns;
    QVector<QVariantList> rows;
    QHash<int, std::function<QVariant(const QVariantList& row)>> deferred; // by column
    QVariant value(int row, const QString& column) const;
};

// Arguments by parameter name (declared names, case-insensitive); an unassigned parameter is a
// null QVariant.
class ProcArgs {
public:
    void set(const QString& name, const QVariant& v);
    QVariant get(const QString& name) const; // null when unassigned
    bool isNull(const QString& name) const;
    const QVariantMap& all() const { return m_values; }

private:
    QVariantMap m_values; // keys lower-case
};

// Stored procedures written as C++ functions. Each is registered under its name with its
// declared parameter list and runs inside one transaction: a failure leaves nothing half done.
class ProcRegistry {
public:
    struct ParamDecl {
        QString name;
        QMetaType::Type type;
    };
    using Body = std::function<QVector<ProcResultSet>(DbConnection&, const ProcArgs&)>;
    struct Proc {
        QString name;
        QVector<ParamDecl> params;
        Body body;
        // False only for procedures that must run outside a transaction (a backup copies the
        // whole file and cannot run inside one).
        bool transactional = true;
    };

    enum Mode { InTransaction, OutsideTransaction };

    ProcRegistry() = default;
    void add(const QString& name, QVector<ParamDecl> params, Body body, Mode mode = InTransaction);
    const Proc* find(const QString& name) const; // case-insensitive; nullptr when unknown
    QStringList names() const;

    // Runs a procedure in one transaction; unknown names and unknown parameters throw DbError.
    // A call that opened the transaction runs again when the server undid it for a conflict
    // with another counter (ConflictRetry); inside a caller's transaction the error goes to the
    // caller.
    QVector<ProcResultSet> call(DbConnection& c, const QString& name, const ProcArgs& args) const;

private:
    QVector<Proc> m_procs;
};
