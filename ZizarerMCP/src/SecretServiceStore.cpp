// SPDX-License-Identifier: MIT
#include "zizarermcp/SecretServiceStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "agentbridge/security/AgentSecurity.h"
#include "diskcore/foundation/Utf8.h"

namespace zizarermcp {
namespace {

namespace AgentSecurity = agentbridge::AgentSecurity;

// Keeps tokens as keyring items found by schema and account. Each public call opens its own
// Connection, which succeeds only with an unlocked default collection, then searches, acts on the
// items and frees the list. Nothing is ever unlocked, so locked items come back from a search and
// each caller has to check for them. Small owner structs release the GLib objects on every return
// path, but item lists and secret values are freed by hand.
constexpr const char* kUnavailable = "The keyring is unavailable.";

// The entry with a null name ends the attribute list. SECRET_SCHEMA_NONE makes searches match the
// schema name too, which keeps a search without an account to this helper's items.
const SecretSchema* schema() {
    static const SecretSchema value = {
        SecretServiceStore::kSchemaName,
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &value;
}

// MCP hosts often start helpers without the session's environment.
void findSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) {
        return;
    }
    std::string bus = AgentSecurity::runtimeDirectory() + "/bus";
    struct stat st {};
    // lstat does not follow links, so only a socket at the path itself is accepted.
    if (::lstat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 0);
    }
}

// Owns one reference. Do not copy it: both copies would release the same reference.
template <typename T>
struct GObjectRef {
    T* p = nullptr;
    ~GObjectRef() {
        if (p) {
            g_object_unref(p);
        }
    }
};

struct ErrorRef {
    // Starts null because GLib expects an empty error location from the caller.
    GError* p = nullptr;
    ~ErrorRef() {
        if (p) {
            g_error_free(p);
        }
    }
};

struct Attributes {
    // The table has no free functions and stores bare pointers, so the strings put into it must
    // outlive it.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    ~Attributes() { g_hash_table_unref(table); }
};

// The service and its unlocked default collection, or nothing.
struct Connection {
    GObjectRef<SecretService> service;
    GObjectRef<SecretCollection> collection;
};

bool connect(Connection& connection) {
    static std::once_flag once;
    // Must run before the first libsecret call, which needs the bus address to connect.
    std::call_once(once, findSessionBus);
    ErrorRef error;
    connection.service.p = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.p);
    if (!connection.service.p) {
        return false;
    }
    ErrorRef aliasError;
    connection.collection.p =
        secret_collection_for_alias_sync(connection.service.p, SECRET_COLLECTION_DEFAULT,
                                         SECRET_COLLECTION_NONE, nullptr, &aliasError.p);
    // A locked collection counts as no connection, since unlocking it could prompt the user.
    return connection.collection.p && !secret_collection_get_locked(connection.collection.p);
}

// Items of the schema (of `account` when given), never unlocking anything.
GList* search(Connection& connection, const std::string* account, bool loadSecrets, bool& failed) {
    Attributes attributes;
    if (account) {
        g_hash_table_insert(attributes.table, const_cast<char*>("account"),
                            const_cast<char*>(account->c_str()));
    }
    ErrorRef error;
    // SECRET_SEARCH_ALL returns every match instead of just one. Secrets are loaded for read
    // alone; deleting does not need them.
    GList* items = secret_service_search_sync(
        connection.service.p, schema(), attributes.table,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                       (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0)),
        nullptr, &error.p);
    failed = error.p != nullptr;
    return items;
}

void freeItems(GList* items) {
    g_list_free_full(items, g_object_unref);
}

}  // namespace

std::optional<std::string> SecretServiceStore::read(const std::string& account) {
    Connection connection;
    if (!connect(connection)) {
        throw AgentSecurity::failure(kUnavailable);
    }
    bool failed = false;
    GList* items = search(connection, &account, true, failed);
    if (failed) {
        freeItems(items);
        throw AgentSecurity::failure(kUnavailable);
    }
    // An empty result without an error means nothing was saved, and the pairing loop then offers a
    // fresh token. A throw would end pairing instead.
    if (!items) {
        return std::nullopt;
    }
    SecretItem* item = SECRET_ITEM(items->data);
    // A locked item leaves value null and ends in the throw below, so it is not mistaken for a
    // missing one.
    SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
    std::optional<std::string> token;
    if (value) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string text(bytes, length);
        // 43 is counted in bytes.
        if (text.size() == 43 && diskcore::utf8::isValid(text)) {
            token = text;
        }
        secret_value_unref(value);
    }
    freeItems(items);
    if (!token) {
        throw AgentSecurity::failure(kUnavailable);
    }
    return token;
}

void SecretServiceStore::write(const std::string& account, const std::string& token) {
    Connection connection;
    if (!connect(connection)) {
        throw AgentSecurity::failure("Cannot save the approval in the keyring.");
    }
    // Clears the account's unlocked items first, since read takes the first match and an old token
    // could come before the new one. Failures here are silent; the create call below decides the
    // outcome.
    remove(account);
    Attributes attributes;
    g_hash_table_insert(attributes.table, const_cast<char*>("account"),
                        const_cast<char*>(account.c_str()));
    SecretValue* value =
        secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain");
    ErrorRef error;
    SecretItem* item = secret_item_create_sync(connection.collection.p, schema(), attributes.table,
                                               "Zizarer MCP helper approval", value,
                                               SECRET_ITEM_CREATE_REPLACE, nullptr, &error.p);
    // Released before the result is checked, so both paths free it.
    secret_value_unref(value);
    if (!item) {
        throw AgentSecurity::failure("Cannot save the approval in the keyring.");
    }
    g_object_unref(item);
}

void SecretServiceStore::remove(const std::string& account) {
    Connection connection;
    if (!connect(connection)) {
        return;
    }
    bool failed = false;
    GList* items = search(connection, &account, false, failed);
    for (GList* node = items; node; node = node->next) {
        SecretItem* item = SECRET_ITEM(node->data);
        // Locked items are skipped, not unlocked.
        if (!secret_item_get_locked(item)) {
            secret_item_delete_sync(item, nullptr, nullptr);
        }
    }
    freeItems(items);
}

bool SecretServiceStore::forgetAll() {
    Connection connection;
    if (!connect(connection)) {
        return false;
    }
    bool failed = false;
    // Without an account the attribute table stays empty and the schema alone selects the items.
    GList* items = search(connection, nullptr, false, failed);
    bool ok = !failed;
    for (GList* node = items; node; node = node->next) {
        SecretItem* item = SECRET_ITEM(node->data);
        // Fresh for each item, because an error left from one deletion must not be passed to the
        // next.
        ErrorRef error;
        if (secret_item_get_locked(item) || !secret_item_delete_sync(item, nullptr, &error.p)) {
            // Goes on after a failure: with one locked item among three, the other two are still
            // deleted and the answer is false.
            ok = false;
        }
    }
    freeItems(items);
    return ok;
}

}  // namespace zizarermcp
