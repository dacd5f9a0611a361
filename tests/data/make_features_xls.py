#!/usr/bin/python3
# Writes features.xls, the .xls workbook of the reader's tests (Debian's python3-xlwt): numbers
# as RK and NUMBER records, dates under date formats, a formula with a cached number, a boolean,
# shared strings long enough to run across CONTINUE records, and many rows.
import datetime
import struct
import xlwt

book = xlwt.Workbook(encoding="utf-8")
s = book.add_sheet("Даты и формулы")
s.write(0, 0, "Раздел")
for c, v in enumerate([1, 2, 3, -7, 12.5, 1e15, 0.01]):
    s.write(2, c, v)
s.write(3, 0, datetime.date(2024, 3, 1), xlwt.easyxf(num_format_str="DD.MM.YYYY"))
s.write(3, 1, datetime.datetime(2024, 3, 1, 12, 30, 5),
        xlwt.easyxf(num_format_str="DD.MM.YYYY HH:MM:SS"))
s.write(3, 2, datetime.time(7, 5, 9), xlwt.easyxf(num_format_str="HH:MM:SS"))
s.write(3, 3, 45, xlwt.easyxf(num_format_str='0.00" кг"'))
s.write(4, 0, xlwt.Formula("A3+B3"))
s.write(4, 1, True)
s.write(5, 0, "Ш" * 5000)
s.write(5, 1, "x" * 9000)
s.write(5, 2, "конец")
for i in range(300):
    s.write(6 + i, 0, "строка %d" % i)
book.add_sheet("Второй").write(0, 0, "Второй лист")
book.save("features.xls")

# xlwt leaves a formula's result to be computed on opening: the cell A5 gets the cached
# number 3 that a spreadsheet program would have stored.
data = bytearray(open("features.xls", "rb").read())
at = 0
while True:
    at = data.find(b"\x06\x00", at)
    if at < 0:
        raise SystemExit("formula record not found")
    length = struct.unpack_from("<H", data, at + 2)[0]
    row, col = struct.unpack_from("<HH", data, at + 4)
    if length > 20 and row == 4 and col == 0:
        struct.pack_into("<d", data, at + 10, 3.0)
        break
    at += 1
open("features.xls", "wb").write(bytes(data))
