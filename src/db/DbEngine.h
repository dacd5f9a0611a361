#pragma once

// The database engines a connection can run on: the shop's own file (the default) or a
// database server shared by several counters.
enum class DbEngine { Sqlite, Postgres };
