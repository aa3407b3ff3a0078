#ifndef CRASHREPORT_CRASHREPORT_H
#define CRASHREPORT_CRASHREPORT_H

/*
 * The crash-reporting client: options, start-up and shutdown, a process-wide scope (tags, user,
 * breadcrumbs) and message events, in the C interface that the distress monitor calls.
 *
 * A captured event carries the scope, the release and the environment. It is written as an
 * envelope file into the database folder, when one is set, and sent from a background thread to
 * the envelope endpoint of the DSN, when one is set; the file is removed once the service has
 * accepted it and kept otherwise, for the next start-up to send again. The database keeps the
 * newest 100 envelope files.
 *
 * Values are created by the sentry_value_new_* calls and belong to the caller until a call takes
 * them over; every call that receives a value here takes it over, except
 * sentry_event_value_add_stacktrace. All calls may come from any thread.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sentry_options_s sentry_options_t;

/* A JSON value: an object, a string, a 32-bit integer, or null. */
typedef struct sentry_value_s {
    struct crashreport_value *node; /* null: the null value */
} sentry_value_t;

typedef enum sentry_level_e {
    SENTRY_LEVEL_DEBUG = -1,
    SENTRY_LEVEL_INFO = 0,
    SENTRY_LEVEL_WARNING = 1,
    SENTRY_LEVEL_ERROR = 2,
    SENTRY_LEVEL_FATAL = 3
} sentry_level_t;

/* An event id; all zero bytes when no event was captured. */
typedef struct sentry_uuid_s {
    char bytes[16];
} sentry_uuid_t;

/* ---- Options and start-up ---- */

/* New options: no DSN, environment, release, database or handler. */
sentry_options_t *sentry_options_new(void);
/* "scheme://public_key@host[:port][/path]/project_id"; empty or null: events are not sent. */
void sentry_options_set_dsn(sentry_options_t *options, const char *dsn);
void sentry_options_set_environment(sentry_options_t *options, const char *environment);
void sentry_options_set_release(sentry_options_t *options, const char *release);
/* The folder for envelope files, created at start-up; null: events are not stored. */
void sentry_options_set_database_path(sentry_options_t *options, const char *path);
/* The crash handler executable; start-up fails when it is set and not an executable file. */
void sentry_options_set_handler_path(sentry_options_t *options, const char *path);

/*
 * Starts the client with `options`, which it takes over (also on failure); a running client is
 * closed first. Envelope files left in the database by an earlier run are sent again. Returns 0
 * on success, non-zero for null options, a DSN that cannot be read, a database folder that cannot
 * be created, or an unusable handler.
 */
int sentry_init(sentry_options_t *options);

/*
 * Waits up to two seconds for the events still being sent, stops the client and clears its
 * scope; their files stay in the database. Returns 0.
 */
int sentry_close(void);

/* ---- Scope: ignored while the client is not running ---- */

void sentry_set_tag(const char *key, const char *value);
/* Replaces the user record (an object); the null value removes it. */
void sentry_set_user(sentry_value_t user);
/* Appends a breadcrumb; the oldest go beyond the newest 100. */
void sentry_add_breadcrumb(sentry_value_t breadcrumb);

/* ---- Values ---- */

sentry_value_t sentry_value_new_object(void);
/* A copy of the UTF-8 text; null gives the null value. */
sentry_value_t sentry_value_new_string(const char *value);
sentry_value_t sentry_value_new_int32(int32_t value);
/* Sets `key` of the object `value` to `v`, which it takes over. 0 on success; non-zero (and `v`
 * released) when `value` is no object or `key` is null. */
int sentry_value_set_by_key(sentry_value_t value, const char *key, sentry_value_t v);

/* A breadcrumb object with its time and, when not null, "type" and "message". */
sentry_value_t sentry_value_new_breadcrumb(const char *type, const char *message);

/* A new event object with an id, its time, the level and, when not null, the logger and the
 * message text. */
sentry_value_t sentry_value_new_message_event(sentry_level_t level, const char *logger, const char *text);
/* Adds a stack trace to the event: the instruction addresses `ips`, or the caller's own stack
 * when `ips` is null or `len` is 0. */
void sentry_event_value_add_stacktrace(sentry_value_t event, void **ips, size_t len);

/* Completes the event with the scope, stores and sends it; returns its id, or the nil id when
 * the client is not running or `event` is no object. */
sentry_uuid_t sentry_capture_event(sentry_value_t event);

#ifdef __cplusplus
}
#endif

#endif
