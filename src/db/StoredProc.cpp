/*
 * Finds a procedure by name in a registry, collects its parameters and runs it on the connection.
 * setParam and execProc prepare on their own when that has not been done, so an explicit prepare
 * is needed only to see the parameter names or to start over. The results stay until the next run,
 * a new preparation or a change of name.
 */
#include "db/StoredProc.h"

#include "db/DbError.h"

StoredProc::StoredProc(DbConnection* c, const ProcRegistry& procs) : m_c(c), m_procs(procs) {}

void StoredProc::setStoredProcName(const QString& name) {
    // The same name in another letter case keeps the prepared procedure with its parameters and
    // results.
    if (name.compare(m_name, Qt::CaseInsensitive) == 0 && m_proc)
        return;
    m_name = name;
    m_proc = nullptr;
    m_args = ProcArgs();
    m_results.clear();
}

QString StoredProc::storedProcName() const {
    return m_name;
}

void StoredProc::prepare() {
    const ProcRegistry::Proc* p = m_procs.find(m_name);
    // Thrown before anything is changed, so parameters and results stay as they were.
    if (!p)
        throw DbError(QStringLiteral("Не удалось найти хранимую процедуру \"") + m_name +
                      QStringLiteral("\"."));
    // Preparing again starts from fresh parameters: every one is NULL until it is set.
    m_proc = p;
    m_args = ProcArgs();
    m_results.clear();
}

bool StoredProc::prepared() const {
    return m_proc != nullptr;
}

QStringList StoredProc::paramNames() const {
    QStringList out;
    if (m_proc) {
        for (const ProcRegistry::ParamDecl& d : m_proc->params)
            out << d.name;
    }
    return out;
}

void StoredProc::setParam(const QString& name, const QVariant& value) {
    if (!m_proc)
        prepare();
    for (const ProcRegistry::ParamDecl& d : m_proc->params) {
        if (d.name.compare(name, Qt::CaseInsensitive) == 0) {
            // Stored under the declared spelling, so values set as "ID" and as "id" land in the
            // same parameter.
            m_args.set(d.name, value);
            return;
        }
    }
    throw DbError(QStringLiteral("Процедура \"") + m_proc->name +
                  QStringLiteral("\" не имеет параметра \"") + name + QStringLiteral("\"."));
}

QVariant StoredProc::param(const QString& name) const {
    return m_args.get(name);
}

void StoredProc::execProc() {
    if (!m_proc)
        prepare();
    if (!m_c)
        throw DbError(QStringLiteral("Нет подключения к базе данных."),
                      DbError::CannotOpenDatabase);
    // Emptied before the call, so that a run that throws does not leave the previous run's rows to
    // be read as its own.
    m_results.clear();
    m_results = m_procs.call(*m_c, m_proc->name, m_args);
}

const QVector<ProcResultSet>& StoredProc::results() const {
    return m_results;
}

int StoredProc::recordCount() const {
    return m_results.isEmpty() ? 0 : int(m_results.first().rows.size());
}

// Reads the first result set only. The column is checked before the row, so a wrong name is
// reported as such even when there are no rows.
QVariant StoredProc::fieldValue(const QString& column, int row) const {
    if (m_results.isEmpty() || !m_results.first().columns.contains(column, Qt::CaseInsensitive))
        throw DbError(QStringLiteral("Поле \"") + column + QStringLiteral("\" не найдено."));
    // With no rows even the default row 0 throws, so callers test recordCount first.
    if (row < 0 || row >= m_results.first().rows.size())
        throw DbError(QStringLiteral("Нет записи для чтения поля \"") + column +
                      QStringLiteral("\"."));
    return m_results.first().value(row, column);
}
