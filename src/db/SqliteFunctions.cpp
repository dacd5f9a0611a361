/*
 * Lets SQL statements call C++ functions. addFunction hands the engine a small record with the
 * function and its user data; for each SQL call the engine enters callRegistered, which finds that
 * record, wraps the arguments in a ScalarCall and runs the function. The function reads arguments
 * and sets its result through that ScalarCall, which is good only until the function returns.
 */
#include "db/ScalarCall.h"

#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SqliteHandle.h"

#include <sqlite3.h>

namespace {
sqlite3_context* contextOf(void* c) {
    return static_cast<sqlite3_context*>(c);
}
sqlite3_value* valueOf(void** argv, int arg) {
    return static_cast<sqlite3_value*>(argv[arg]);
}

// What the engine keeps per registered function.
struct Registration {
    DbConnection::ScalarFunction fn;
    void* userData;
};

// The one entry point for every registered function. A function reports failure through setError,
// because an exception would have to pass through the engine's C frames.
void callRegistered(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const auto* r = static_cast<const Registration*>(sqlite3_user_data(ctx));
    ScalarCall call(ctx, argc, reinterpret_cast<void**>(argv), r->userData);
    r->fn(call);
}
} // namespace

bool ScalarCall::isNull(int arg) const {
    return sqlite3_value_type(valueOf(m_argv, arg)) == SQLITE_NULL;
}

// The view points into the engine's memory and must not be kept after the call. NULL gives an
// empty view, just as '' does, so only isNull tells them apart.
std::string_view ScalarCall::text(int arg) const {
    sqlite3_value* v = valueOf(m_argv, arg);
    // The text is asked for before its length: this call may convert the value to UTF-8, and
    // sqlite3_value_bytes then counts the converted form.
    const unsigned char* t = sqlite3_value_text(v);
    if (!t)
        return {};
    return std::string_view(reinterpret_cast<const char*>(t),
                            static_cast<size_t>(sqlite3_value_bytes(v)));
}

// The engine converts where it must: NULL gives 0 and the text '12abc' gives 12.
int64_t ScalarCall::int64(int arg) const {
    return sqlite3_value_int64(valueOf(m_argv, arg));
}

double ScalarCall::real(int arg) const {
    return sqlite3_value_double(valueOf(m_argv, arg));
}

// Returns nullptr when nothing is stored for the argument. The engine may drop stored data at any
// time, so the caller must be ready to build it again.
void* ScalarCall::auxData(int arg) const {
    return sqlite3_get_auxdata(contextOf(m_context), arg);
}

// The engine takes over `data` and may call `destroy` even before this returns, so the pointer
// must not be used afterwards without asking auxData again.
void ScalarCall::setAuxData(int arg, void* data, void (*destroy)(void*)) {
    sqlite3_set_auxdata(contextOf(m_context), arg, data, destroy);
}

void ScalarCall::setNull() {
    sqlite3_result_null(contextOf(m_context));
}

void ScalarCall::setInt64(int64_t value) {
    sqlite3_result_int64(contextOf(m_context), value);
}

void ScalarCall::setReal(double value) {
    sqlite3_result_double(contextOf(m_context), value);
}

void ScalarCall::setText(std::string_view utf8) {
    // SQLITE_TRANSIENT makes the engine copy the bytes, so the caller's buffer may go away right
    // after the call.
    sqlite3_result_text(contextOf(m_context), utf8.data(), static_cast<int>(utf8.size()),
                        SQLITE_TRANSIENT);
}

void ScalarCall::setError(std::string_view message) {
    sqlite3_result_error(contextOf(m_context), message.data(), static_cast<int>(message.size()));
}

// Returns false when the connection has no SQLite handle, and throws when the engine refuses the
// registration.
bool DbConnection::addFunction(const char* name, int args, ScalarFunction fn, void* userData) {
    sqlite3* db = sqliteHandle(*this);
    if (!db)
        return false;
    // The registration is freed by the engine: when the name is registered again, when the
    // connection closes, or at once when the engine refuses it.
    auto* r = new Registration{fn, userData};
    // SQLITE_DETERMINISTIC promises the same result for the same arguments, and the engine may
    // then reuse a result instead of calling again. A function that reads a clock or changing
    // state breaks that promise.
    const int rc = sqlite3_create_function_v2(
        db, name, args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, r, callRegistered, nullptr, nullptr,
        [](void* p) { delete static_cast<Registration*>(p); });
    if (rc != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(db)), DbError::Generic,
                      QStringLiteral("EDatabaseError"), rc & 0xff);
    return true;
}
