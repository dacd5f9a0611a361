#pragma once

#include <QString>

// The benchmarks' database server, for the figures of a shop on a server (QV_BENCH_ENGINE=pg): a
// PostgreSQL of their own whose data folder is kept in the benchmark cache, reached through a Unix
// socket in that folder only, fsync on as a shop's server has it. The large shop is moved onto it
// once, by the program's own move from its file, and kept; each benchmark program works on a
// fresh copy of that database, dropped (and the server stopped) when the program ends.
namespace BenchServer {

// Whether the benchmarks run on the server (QV_BENCH_ENGINE=pg) rather than on a file.
bool wanted();
// Starts the server (made on first use) and moves the shop of `shopFile` onto it when it holds
// none yet, printing how long that took. Ends the program when it cannot.
void prepare(const QString& shopFile);
// The connection string of this program's copy of the moved shop (made on the first call).
QString largeShopCopy();

} // namespace BenchServer
