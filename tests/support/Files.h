#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Files of the tests: a temporary folder, whole files written and read, and the fixture files
// kept beside the suites (tests/data and tests/<suite>/data).

// A temporary folder removed afterwards; path(name) is a file in it.
class TempFolder {
public:
    TempFolder() = default;
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Writes the bytes as the whole file (created or replaced); the test fails when it cannot.
void writeFile(const QString& path, const QByteArray& bytes);
// The whole file; empty when it cannot be read.
QByteArray readFile(const QString& path);
// A fixture file by name: tests/data/<name>, else the first tests/<suite>/data/<name>; the
// path under tests/data when there is none.
QString fixtureFile(const QString& name);
