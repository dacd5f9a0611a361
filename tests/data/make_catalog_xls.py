#!/usr/bin/python3
# Writes catalog.xls, the .xls workbook of the import tests (Debian's python3-xlwt).
import xlwt

book = xlwt.Workbook(encoding="utf-8")
s = book.add_sheet("Смеси")
s.write(0, 0, "  Сухие смеси ")
s.write(1, 0, "Артикул")
s.write(1, 1, "Наименование")
rows = [
    [501, "Цемент М500", "Меш", 40, 450, 400, 380, "50 кг", "501"],
    ["12a", "Пропускается", "шт", 1, 1, 1, 1, "", ""],
    [" 502 ", " Шпаклёвка ", "КГ", "1 200", 12.5, "", 7, "ведро", "nophoto"],
    [503, "Без единицы", "кв.м", 3, 30, 20, 10, "", "../501"],
]
for r, row in enumerate(rows, start=2):
    for c, v in enumerate(row):
        if v != "":
            s.write(r, c, v)
empty = book.add_sheet("Пусто")
empty.write(0, 0, "Пустой раздел")
book.save("catalog.xls")
