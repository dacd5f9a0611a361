#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

#include "db/ProcRegistry.h"

class DbConnection;

// The one stored-procedure component: set the name, prepare (the declared parameters then
// exist), set parameters by name, execute. An unassigned parameter reaches the procedure as
// NULL; an unknown procedure or parameter name is a DbError. The first result set is readable
// afterwards like a record.
class StoredProc {
public:
    // Runs the procedures of `procs`, which outlives it.
    StoredProc(DbConnection* c, const ProcRegistry& procs);

    void setStoredProcName(const QString& name);
    QString storedProcName() const;
    void prepare(); // throws DbError for an unknown procedure
    bool prepared() const;
    QStringList paramNames() const;
    // Sets a declared parameter; throws DbError when the prepared procedure has no such one.
    void setParam(const QString& name, const QVariant& value);
    QVariant param(const QString& name) const;
    void execProc(); // throws DbError; parameters stay as set

    const QVector<ProcResultSet>& results() const;
    int recordCount() const; // rows of the first result set
    QVariant fieldValue(const QString& column, int row = 0) const;

private:
    DbConnection* m_c;
    const ProcRegistry& m_procs;
    QString m_name;
    const ProcRegistry::Proc* m_proc = nullptr;
    ProcArgs m_args;
    QVector<ProcResultSet> m_results;
};
