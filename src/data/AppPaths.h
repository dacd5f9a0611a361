#pragma once

#include <QString>

// Fixed file names are relative to the application folder: the executable's folder, or the
// folder named by QUARVEL_HOME. The per-user instance folder lives under the user's data
// directory unless QUARVEL_INSTANCE_DIR names another (tests use temporary folders).
class AppPaths {
public:
    // Application folder with a trailing separator.
    static QString appDir();
    // Folder that holds the per-user database instances (no trailing separator).
    static QString instancesRoot();
    // Overrides for the life of the process (tests); empty restores the default.
    static void setAppDir(const QString& dir);
    static void setInstancesRoot(const QString& dir);

    static QString dataFile() { return appDir() + QStringLiteral("DB_QUARVEL.mdf"); }
    static QString backupDir() { return appDir() + QStringLiteral("Backup/"); }
    static QString toolsDir() { return appDir() + QStringLiteral("Tools"); }
    static QString executable(); // "Quarvel" with the platform suffix
    static QString updateCopy(); // "qvx" with the platform suffix
};
