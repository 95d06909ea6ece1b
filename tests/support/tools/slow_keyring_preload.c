/* A keyring for trying the real application behind a slow unlock prompt: preloaded into it, it
 * stands in for libsecret's synchronous password calls. Every call takes SLOW_KEYRING_DELAY_MS
 * (1000 by default) and is written as one line to the file SLOW_KEYRING_LOG ("lookup main ..."
 * for a call on the process's main thread, "lookup worker ..." otherwise). Items live in memory;
 * SLOW_KEYRING_SEED ("service|account|secret;...") fills it at start. No Secret Service is used.
 *
 *   LD_PRELOAD=libslow_keyring_preload.so SLOW_KEYRING_LOG=/tmp/calls.txt zelvora
 */

#define _GNU_SOURCE
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

typedef int gboolean;
typedef char gchar;
typedef struct _GError GError;
typedef struct _GCancellable GCancellable;
typedef struct _SecretSchema SecretSchema;

/* One stored secret in a singly linked list headed by g_items; the item owns its three strings,
   which are freed when the item is cleared or its secret is replaced. */
struct item {
    char* service;
    char* account;
    char* secret;
    struct item* next;
};

/* g_lock guards g_items and g_seeded; each call sleeps in enter() before taking it, so the delays
   of concurrent calls overlap instead of queueing behind one another. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static struct item* g_items;
static int g_seeded;

/* Runs lazily on the first call, under g_lock; g_seeded is set before the variable is read, so a
   missing or malformed seed is never retried. */
static void seed(void)
{
    if (g_seeded)
        return;
    g_seeded = 1;
    const char* text = getenv("SLOW_KEYRING_SEED");
    if (!text)
        return;
    char* copy = strdup(text);
    /* "a|x|1;b|y|2" gives two items; an entry without a second '|' is skipped, and any further '|'
       stays in the secret; new items go to the front, so for duplicate keys the later entry is the
       one find() returns. */
    for (char* entry = strtok(copy, ";"); entry; entry = strtok(NULL, ";")) {
        char* account = strchr(entry, '|');
        char* secret = account ? strchr(account + 1, '|') : NULL;
        if (!secret)
            continue;
        *account++ = '\0';
        *secret++ = '\0';
        struct item* item = calloc(1, sizeof *item);
        item->service = strdup(entry);
        item->account = strdup(account);
        item->secret = strdup(secret);
        item->next = g_items;
        g_items = item;
    }
    free(copy);
}

/* The "service" and "account" attributes of a call: name/value pairs ending with NULL. */
static void attributes(va_list va, const char** service, const char** account)
{
    *service = "";
    *account = "";
    /* Every value is read as a string; when a name repeats, the last pair wins, and missing
       attributes stay empty, so find() and the log always get a string. */
    for (const char* name = va_arg(va, const char*); name; name = va_arg(va, const char*)) {
        const char* value = va_arg(va, const char*);
        if (strcmp(name, "service") == 0)
            *service = value;
        else if (strcmp(name, "account") == 0)
            *account = value;
    }
}

static void enter(const char* what, const char* service)
{
    /* On Linux the main thread's thread id equals the process id, which is what tells "main" from
       "worker". */
    const int main = syscall(SYS_gettid) == getpid();
    const char* path = getenv("SLOW_KEYRING_LOG");
    if (path) {
        /* The log is opened in append mode for each call, so lines from every thread accumulate;
           if it can't be opened, the line is dropped and the call goes on. */
        FILE* log = fopen(path, "a");
        if (log) {
            fprintf(log, "%s %s %s\n", what, main ? "main" : "worker", service);
            fclose(log);
        }
    }
    const char* delay = getenv("SLOW_KEYRING_DELAY_MS");
    /* "250" gives {0, 250000000} and "1500" gives {1, 500000000}; a value atol can't read gives 0,
       so there is no wait. */
    const long ms = delay ? atol(delay) : 1000;
    struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&wait, NULL);
}

static struct item** find(const char* service, const char* account)
{
    /* Returns the address of the link that points at the match, so clear can unlink an item by
       rewriting that link without tracking the previous item. */
    for (struct item** at = &g_items; *at; at = &(*at)->next) {
        if (strcmp((*at)->service, service) == 0 && strcmp((*at)->account, account) == 0)
            return at;
    }
    return NULL;
}

/* Returns a fresh copy, to be released with secret_password_free; NULL means no item, and error is
   never set. */
gchar* secret_password_lookup_sync(const SecretSchema* schema, GCancellable* cancellable, GError** error, ...)
{
    (void)schema;
    (void)cancellable;
    (void)error;
    const char *service, *account;
    va_list va;
    va_start(va, error);
    attributes(va, &service, &account);
    va_end(va);
    enter("lookup", service);
    pthread_mutex_lock(&g_lock);
    seed();
    struct item** found = find(service, account);
    gchar* secret = found ? strdup((*found)->secret) : NULL;
    pthread_mutex_unlock(&g_lock);
    return secret;
}

/* Replaces the secret of an existing item in place or pushes a new item to the front; it reports
   success on every call. */
gboolean secret_password_store_sync(const SecretSchema* schema, const gchar* collection, const gchar* label,
                                    const gchar* password, GCancellable* cancellable, GError** error, ...)
{
    (void)schema;
    (void)collection;
    (void)label;
    (void)cancellable;
    const char *service, *account;
    va_list va;
    va_start(va, error);
    attributes(va, &service, &account);
    va_end(va);
    enter("store", service);
    pthread_mutex_lock(&g_lock);
    seed();
    struct item** found = find(service, account);
    if (found) {
        free((*found)->secret);
        (*found)->secret = strdup(password);
    } else {
        struct item* item = calloc(1, sizeof *item);
        item->service = strdup(service);
        item->account = strdup(account);
        item->secret = strdup(password);
        item->next = g_items;
        g_items = item;
    }
    pthread_mutex_unlock(&g_lock);
    return 1;
}

/* Returns 1 only when an item matching both service and account was unlinked and freed. */
gboolean secret_password_clear_sync(const SecretSchema* schema, GCancellable* cancellable, GError** error, ...)
{
    (void)schema;
    (void)cancellable;
    const char *service, *account;
    va_list va;
    va_start(va, error);
    attributes(va, &service, &account);
    va_end(va);
    enter("clear", service);
    pthread_mutex_lock(&g_lock);
    seed();
    struct item** found = find(service, account);
    gboolean removed = 0;
    if (found) {
        struct item* gone = *found;
        *found = gone->next;
        free(gone->service);
        free(gone->account);
        free(gone->secret);
        free(gone);
        removed = 1;
    }
    pthread_mutex_unlock(&g_lock);
    return removed;
}

/* The secret is zeroed before it is freed; NULL is accepted and does nothing. */
void secret_password_free(gchar* password)
{
    if (password) {
        memset(password, 0, strlen(password));
        free(password);
    }
}
