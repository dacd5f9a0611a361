/*
 * Turns SQLite result codes into a Russian text for the user and sorts them into three groups: a
 * damaged file, trouble around the file such as a lock or a full disk, and a faulty statement. All
 * four functions depend on nothing but the code, so they can be called in any order. The groups do
 * not overlap and do not cover everything: SQLITE_AUTH, SQLITE_NOLFS and SQLITE_TOOBIG have a text
 * but belong to no group.
 */
#include "db/DbError.h"

#include <sqlite3.h>

// What SQLite's result codes mean to the user and to recovery. Extended codes count as their
// primary code (the low byte).

QString DbError::sqliteText(int rc) {
    // The mask lets one case serve a whole family: SQLITE_IOERR_READ is 266, and 266 & 0xff is 10,
    // which is SQLITE_IOERR.
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("База данных занята другой операцией или другой программой. "
                              "Подождите несколько секунд и повторите действие.");
    case SQLITE_FULL:
        return QStringLiteral("На диске недостаточно места. Освободите место на диске "
                              "и повторите действие.");
    case SQLITE_READONLY:
        return QStringLiteral(
            "Запись в базу данных невозможна: файл базы данных или его папка доступны только для "
            "чтения. Разрешите запись в файл и папку базы данных и перезапустите программу.");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("Нет прав доступа к файлу базы данных. Проверьте права доступа к "
                              "файлу и его папке и перезапустите программу.");
    case SQLITE_CANTOPEN:
        return QStringLiteral(
            "Не удаётся открыть файл базы данных или создать служебный файл рядом с ним. "
            "Проверьте, что папка базы данных существует и доступна для записи, и перезапустите "
            "программу.");
    case SQLITE_IOERR:
        return QStringLiteral("Ошибка чтения или записи на диск. Проверьте диск (свободное место, "
                              "подключение, исправность) и повторите действие.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("Файл повреждён или не является базой данных. Восстановите базу "
                              "данных из резервной копии (\"Работа с БД\", \"Восстановить\").");
    case SQLITE_NOMEM:
        return QStringLiteral("Недостаточно памяти. Закройте другие программы и повторите "
                              "действие.");
    case SQLITE_NOLFS:
    case SQLITE_TOOBIG:
        return QStringLiteral("Данные слишком велики для базы данных.");
    default:
        // An empty string means that there is no ready text for this code, as for
        // SQLITE_CONSTRAINT or a plain SQLITE_ERROR.
        return QString();
    }
}

bool DbError::isDamage(int rc) {
    // SQLITE_CORRUPT_INDEX (779) counts too, since 779 & 0xff is 11, SQLITE_CORRUPT.
    return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB;
}

bool DbError::isEnvironmentFault(int rc) {
    // Damage is left out on purpose of the grouping: these codes can go away once the lock, disk,
    // rights or memory change, with the file itself intact.
    switch (rc & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
        return true;
    default:
        return false;
    }
}

bool DbError::isStatementFault(int rc) {
    // SQLITE_ERROR is the engine's general code, given for bad syntax or a missing table. A broken
    // constraint has its own primary code and yields false here.
    return (rc & 0xff) == SQLITE_ERROR;
}
