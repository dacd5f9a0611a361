// .xls workbooks (BIFF) through FreeXL.

#include "exchange/core/Workbook.h"

#include <QFile>
#include <QFileInfo>
#include <freexl.h>

namespace Workbook {

namespace {

class Handle {
public:
    explicit Handle(const QString& path) {
        const int rc = freexl_open(QFile::encodeName(path).constData(), &m_h);
        if (rc != FREEXL_OK) {
            m_h = nullptr;
            throw Error(QStringLiteral("Файл \"%1\" не читается как книга Excel (.xls), код %2.")
                            .arg(path)
                            .arg(rc));
        }
    }
    ~Handle() {
        if (m_h)
            freexl_close(m_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    const void* get() const { return m_h; }

private:
    const void* m_h = nullptr;
};

} // namespace

QVector<Sheet> readXls(const QString& path) {
    // FreeXL loads the whole file: a size beyond any shop's catalog is refused first.
    if (QFileInfo(path).size() > MaxXlsBytes)
        throw Error(QStringLiteral("Файл \"%1\" слишком велик для книги каталога.").arg(path));
    Handle h(path);
    unsigned int info = 0;
    if (freexl_get_info(h.get(), FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
        info == FREEXL_BIFF_OBFUSCATED)
        throw Error(QStringLiteral("Книга \"%1\" защищена паролем.").arg(path));
    unsigned int count = 0;
    if (freexl_get_info(h.get(), FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        throw Error(QStringLiteral("В книге \"%1\" не найдены листы.").arg(path));
    QVector<Sheet> sheets;
    for (unsigned int s = 0; s < count && s < 0xFFFF; ++s) {
        Sheet sheet;
        const char* name = nullptr;
        if (freexl_get_worksheet_name(h.get(), static_cast<unsigned short>(s), &name) ==
                FREEXL_OK &&
            name)
            sheet.name = QString::fromUtf8(name);
        if (freexl_select_active_worksheet(h.get(), static_cast<unsigned short>(s)) != FREEXL_OK)
            throw Error(QStringLiteral("Лист %1 книги \"%2\" не читается.").arg(s + 1).arg(path));
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(h.get(), &rows, &columns) != FREEXL_OK)
            throw Error(QStringLiteral("Лист %1 книги \"%2\" не читается.").arg(s + 1).arg(path));
        const unsigned int lastRow = qMin<unsigned int>(rows, MaxRows);
        const unsigned short lastColumn = qMin<unsigned short>(columns, MaxColumns);
        for (unsigned int r = 0; r < lastRow; ++r) {
            for (unsigned short c = 0; c < lastColumn; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h.get(), r, c, &v) != FREEXL_OK)
                    continue;
                QString text;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    text = QString::number(v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    text = numberText(v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    if (v.value.text_value)
                        text = QString::fromUtf8(v.value.text_value);
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (v.value.text_value)
                        text = isoDateText(QString::fromUtf8(v.value.text_value));
                    break;
                default:
                    break;
                }
                sheet.set(int(r) + 1, int(c) + 1, text);
            }
        }
        sheets.append(sheet);
    }
    return sheets;
}

} // namespace Workbook
