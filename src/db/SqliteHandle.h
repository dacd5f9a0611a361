#pragma once

struct sqlite3;
class DbConnection;

// The engine's own handle of the connection's open database (nullptr when none). For the engine
// files of this library and for tests that watch the engine itself.
sqlite3* sqliteHandle(const DbConnection& c);
