// Compiled twice: into the store library, and with VELMORA_SQLITE_EXTENSION into a
// loadable extension so the sqlite3 shell can read and write the same files.
#ifdef VELMORA_SQLITE_EXTENSION
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1
#else
#include <sqlite3.h>
#endif

#include "store/dates.h"
#include "store/sql_functions.h"

#include <string>
#include <string_view>

namespace {

std::string_view textArg(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// tostring(date, format): null in, null out; a value that is no stored date gives null,
// so it matches no day instead of failing a whole listing.
void toStringFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto out = velmora::store::formatStoredDate(textArg(argv[0]), textArg(argv[1]));
    if (!out) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_text(ctx, out->data(), static_cast<int>(out->size()), SQLITE_TRANSIENT);
}

// todate(text): the stored form of a printed date; refuses a text that is no date.
void toDateFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string_view in = textArg(argv[0]);
    const auto out = velmora::store::normaliseDate(in);
    if (!out) {
        const std::string msg = "'" + std::string(in) + "' is not a valid date";
        sqlite3_result_error(ctx, msg.c_str(), static_cast<int>(msg.size()));
        return;
    }
    if (out->empty())
        sqlite3_result_null(ctx);
    else
        sqlite3_result_text(ctx, out->data(), static_cast<int>(out->size()), SQLITE_TRANSIENT);
}

int registerAll(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_function(db, "tostring", 2, flags, nullptr, toStringFunc, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "todate", 1, flags, nullptr, toDateFunc, nullptr, nullptr);
    return rc;
}

} // namespace

#ifdef VELMORA_SQLITE_EXTENSION
extern "C" int sqlite3_velmora_init(sqlite3* db, char**, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    return registerAll(db);
}
#else
int velmora::store::registerSqlFunctions(sqlite3* db) { return registerAll(db); }
#endif
