#pragma once

// The one place that defines Zelvo's tables, columns and indexes, and the steps
// that bring an older file up to this shape. Every step only adds: nothing is
// ever dropped or renamed, so a file only grows towards the shape below.

#include <array>
#include <string_view>

namespace zelvo {

// Creates whatever is missing; changes nothing in a file that has it all.
inline constexpr std::string_view schema_batch = R"sql(
CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS tasks (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    grp TEXT NOT NULL,
    source TEXT NOT NULL,
    source_id TEXT,
    url TEXT,
    done INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    done_at INTEGER,
    deleted_at INTEGER,
    parent_id TEXT,
    position REAL NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS tasks_by_source ON tasks (source, source_id);
CREATE TABLE IF NOT EXISTS tombstones (
    source TEXT NOT NULL,
    source_id TEXT NOT NULL,
    at INTEGER NOT NULL,
    PRIMARY KEY (source, source_id)
);
CREATE TABLE IF NOT EXISTS outbox (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source TEXT NOT NULL,
    source_id TEXT NOT NULL,
    action TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    next_at INTEGER NOT NULL,
    last_error TEXT,
    created_at INTEGER NOT NULL,
    UNIQUE (source, source_id)
);
CREATE TABLE IF NOT EXISTS ledger (
    source TEXT NOT NULL,
    source_id TEXT NOT NULL,
    conversation TEXT,
    verdict TEXT NOT NULL,
    task_source_id TEXT,
    sender TEXT NOT NULL DEFAULT '',
    at INTEGER NOT NULL,
    PRIMARY KEY (source, source_id)
);
CREATE INDEX IF NOT EXISTS ledger_by_conversation ON ledger (conversation);
CREATE TABLE IF NOT EXISTS rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    value TEXT NOT NULL,
    text TEXT NOT NULL,
    paused INTEGER NOT NULL DEFAULT 0,
    matches INTEGER NOT NULL DEFAULT 0,
    last_match_at INTEGER,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS filtered (
    source_id TEXT PRIMARY KEY,
    subject TEXT NOT NULL,
    sender TEXT NOT NULL,
    reason TEXT NOT NULL,
    rule_id INTEGER,
    at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS signals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    sender TEXT NOT NULL,
    at INTEGER NOT NULL,
    source_id TEXT
);
CREATE TABLE IF NOT EXISTS proposals (
    key TEXT PRIMARY KEY,
    answer TEXT NOT NULL,
    at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ai_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at INTEGER NOT NULL,
    items INTEGER NOT NULL,
    input_tokens INTEGER NOT NULL,
    output_tokens INTEGER NOT NULL,
    ms INTEGER NOT NULL,
    ok INTEGER NOT NULL,
    error TEXT
);
CREATE TABLE IF NOT EXISTS notices (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    link TEXT,
    sent_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    received_at INTEGER NOT NULL,
    said_at INTEGER,
    read_at INTEGER,
    clicked_at INTEGER,
    reported INTEGER NOT NULL DEFAULT 0
);
)sql";

struct AddedColumn {
    std::string_view name;
    std::string_view type;
};

// Columns that came after the first release of `tasks`, each added when
// missing, in this order; a new file gets them right after the first twelve.
inline constexpr std::array<AddedColumn, 12> added_task_columns { {
    { "hint", "TEXT" },
    { "reason", "TEXT" },
    { "source_title", "TEXT" },
    { "renamed", "INTEGER NOT NULL DEFAULT 0" },
    { "titled_by", "TEXT" },
    { "notes", "TEXT" },
    { "source_text", "TEXT" },
    { "open_ref", "TEXT" },
    { "sender", "TEXT" },
    { "remind_at", "INTEGER" },
    { "reminded_at", "INTEGER" },
    { "priority", "INTEGER NOT NULL DEFAULT 0" },
} };

inline constexpr std::string_view add_signals_source_id = "ALTER TABLE signals ADD COLUMN source_id TEXT";
inline constexpr std::string_view add_ledger_outside
    = "ALTER TABLE ledger ADD COLUMN outside INTEGER NOT NULL DEFAULT 0";

// Runs after the column steps, every time: done tasks saved without a done time
// take their creation time, and route rules naming the old "Weekly" list name
// "Delivery" instead (LIKE ignores ASCII case, so the last six characters are
// that word whatever its case).
inline constexpr std::string_view migration_batch = R"sql(
CREATE INDEX IF NOT EXISTS tasks_by_done ON tasks (done_at);
CREATE INDEX IF NOT EXISTS tasks_by_deleted ON tasks (deleted_at);
UPDATE tasks SET done_at = created_at WHERE done = 1 AND done_at IS NULL;
UPDATE rules SET text = substr(text, 1, length(text) - 6) || 'Delivery'
    WHERE kind = 'route-sender' AND text LIKE '% in Weekly';
)sql";

} // namespace zelvo
