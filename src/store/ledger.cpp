/*
 * Keeps one row for each judged item and answers questions about it. Writes and lookups put the
 * source id through the same cleaning and length limit, and senders are also lower-cased both when
 * stored and when counted, so the two sides meet on equal text. Database failures are not
 * reported: a lookup then looks like a missing row, a count like zero, and a write is dropped.
 */
#include "store/ledger.hpp"

#include "os/clock.hpp"
#include "store/columns.hpp"
#include "text/case_mapping.hpp"
#include "text/clean.hpp"

namespace zelvo {

namespace {

// The source id is part of what rows are found by, so a limit that differed between writing and
// reading would make long ids impossible to find.
constexpr size_t source_id_limit = 300;
constexpr size_t sender_limit = 200;
constexpr size_t conversation_limit = 200;

// Keeps an absent text absent instead of turning it into an empty one, a difference that
// find_ledger_entry preserves when it reads the columns back.
std::optional<std::string> cleaned(std::optional<std::string_view> text, size_t limit)
{
    if (!text)
        return std::nullopt;
    return clean_line(*text, limit);
}

} // namespace

std::optional<LedgerEntry> find_ledger_entry(
    Database& database, std::string_view source, std::string_view source_id)
{
    auto statement = database.prepare("SELECT verdict, conversation, task_source_id, sender FROM ledger "
                                      "WHERE source = ? AND source_id = ?");
    if (!statement || !statement->bind_all(source, std::string_view(clean_line(source_id, source_id_limit))))
        return std::nullopt;
    auto row = statement->step();
    if (!row || !*row)
        return std::nullopt;
    auto verdict = read_text(*statement, 0);
    auto sender = read_text(*statement, 3);
    // A row without a readable verdict and sender counts as no entry at all.
    if (!verdict || !sender)
        return std::nullopt;
    LedgerEntry entry;
    entry.verdict = std::move(*verdict);
    entry.sender = std::move(*sender);
    for (auto [column, field] :
        { std::pair { 1, &entry.conversation }, std::pair { 2, &entry.task_source_id } }) {
        // NULL is a valid absence and leaves the field unset, but a value that is present and
        // cannot be read rejects the whole entry.
        if (statement->column_type(column) == ColumnType::Null)
            continue;
        *field = read_text(*statement, column);
        if (!*field)
            return std::nullopt;
    }
    return entry;
}

void upsert_ledger_entry(Database& database, std::string_view source, std::string_view source_id,
    std::optional<std::string_view> conversation, std::string_view verdict,
    std::optional<std::string_view> task_source_id, std::string_view sender, bool outside)
{
    auto statement
        = database.prepare("INSERT OR REPLACE INTO ledger (source, source_id, conversation, verdict, "
                           "task_source_id, sender, at, outside) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (!statement)
        return;
    auto bound = statement->bind_all(source, clean_line(source_id, source_id_limit),
        cleaned(conversation, conversation_limit), verdict, cleaned(task_source_id, source_id_limit),
        lower_case(clean_line(sender, sender_limit)), now_ms(), int64_t { outside ? 1 : 0 });
    if (bound)
        (void)statement->run();
}

std::optional<std::string> ledger_sender(Database& database, std::string_view source_id)
{
    auto statement = database.prepare("SELECT sender FROM ledger WHERE source = ? AND source_id = ?");
    if (!statement || !statement->bind_all("mail", std::string_view(clean_line(source_id, source_id_limit))))
        return std::nullopt;
    auto row = statement->step();
    if (!row || !*row)
        return std::nullopt;
    auto sender = read_text(*statement, 0);
    if (!sender || sender->empty())
        return std::nullopt;
    return sender;
}

// Since an upsert replaces the row and its time, a mail judged twice counts once, at its latest
// judgement.
int64_t count_sender_mails_since(Database& database, std::string_view sender, int64_t since)
{
    auto statement
        = database.prepare("SELECT count(*) FROM ledger WHERE source = 'mail' AND sender = ? AND at >= ?");
    if (!statement
        || !statement->bind_all(std::string_view(lower_case(clean_line(sender, sender_limit))), since))
        return 0;
    auto row = statement->step();
    if (!row || !*row || statement->column_type(0) != ColumnType::Integer)
        return 0;
    return statement->column_int64(0);
}

} // namespace zelvo
