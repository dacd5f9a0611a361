/*
 * Small helpers for whole-file access and fixture lookup, where a failed write fails the running
 * test but a failed read only gives empty bytes.
 */
#include "support/Files.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

// QVERIFY2 leaves only this function on failure, so the caller runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QVERIFY2(f.write(bytes) == bytes.size(), qPrintable(path));
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString fixtureFile(const QString& name) {
    const QString common = fixturePath(name);
    if (QFileInfo::exists(common))
        return common;
    // The suites' own data folders lie beside tests/data.
    QDir tests(qEnvironmentVariable("QV_TEST_DATA"));
    tests.cdUp();
    // Sorted by name, so the same suite wins when several hold the file.
    const QStringList suites = tests.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& suite : suites) {
        const QString candidate = tests.filePath(suite + QStringLiteral("/data/") + name);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return common;
}
