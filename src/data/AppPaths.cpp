/*
 * Resolves the folders the program works in. An override set in the process comes first, then the
 * environment variable, then the default. Nothing is cached, so a change applies from the next
 * call, also to the file names built on appDir.
 */
#include "data/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {
QString& appOverride() {
    static QString s;
    return s;
}
QString& instOverride() {
    static QString s;
    return s;
}
// cleanPath drops a trailing slash except on a root, so one is added only where it is missing:
// "/opt/q" and "/opt/q/" both give "/opt/q/", and "/" stays single.
QString withSlash(QString d) {
    d = QDir::cleanPath(d);
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return d;
}
#ifdef Q_OS_WIN
const char* kExeSuffix = ".exe";
#else
const char* kExeSuffix = "";
#endif
} // namespace

QString AppPaths::appDir() {
    if (!appOverride().isEmpty())
        return withSlash(appOverride());
    const QString env = qEnvironmentVariable("QUARVEL_HOME");
    if (!env.isEmpty())
        return withSlash(env);
    return withSlash(QCoreApplication::applicationDirPath());
}

QString AppPaths::instancesRoot() {
    if (!instOverride().isEmpty())
        return QDir::cleanPath(instOverride());
    const QString env = qEnvironmentVariable("QUARVEL_INSTANCE_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/Quarvel/LocalDB"));
}

void AppPaths::setAppDir(const QString& dir) {
    appOverride() = dir;
}
void AppPaths::setInstancesRoot(const QString& dir) {
    instOverride() = dir;
}

QString AppPaths::executable() {
    return appDir() + QStringLiteral("Quarvel") + QLatin1String(kExeSuffix);
}
QString AppPaths::updateCopy() {
    return appDir() + QStringLiteral("qvx") + QLatin1String(kExeSuffix);
}
