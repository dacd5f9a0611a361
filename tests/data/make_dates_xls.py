#!/usr/bin/python3
# Writes dates.xls, the .xls workbook of the import tests' date cells (Debian's python3-xlwt).
import datetime
import xlwt

book = xlwt.Workbook(encoding="utf-8")
s = book.add_sheet("Даты")
s.write(0, 0, "Поставки")
date = xlwt.easyxf(num_format_str="DD.MM.YYYY")
stamp = xlwt.easyxf(num_format_str="DD.MM.YYYY HH:MM")
s.write(2, 0, 1)
s.write(2, 1, datetime.date(2024, 3, 8), date)
s.write(2, 7, datetime.datetime(2024, 3, 8, 12, 30), stamp)
s.write(3, 0, 2)
s.write(3, 1, 45359)
s.write(3, 7, datetime.date(1999, 12, 31), date)
book.save("dates.xls")
