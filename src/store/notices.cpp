/*
 * Stamps the times at which notices were said, clicked or read, filling a time only where none is
 * set, so repeating a mark changes nothing.
 */
#include "store/notices.hpp"

#include "os/clock.hpp"

namespace zelvo {

void mark_notice(Database& database, std::string_view id, std::string_view mark)
{
    std::string_view sql;
    if (mark == "said")
        sql = "UPDATE notices SET said_at = coalesce(said_at, ?1) WHERE id = ?2";
    else if (mark == "clicked")
        sql = "UPDATE notices SET clicked_at = coalesce(clicked_at, ?1), read_at = coalesce(read_at, ?1) "
              "WHERE id = ?2";
    else
        return;
    auto statement = database.prepare(sql);
    if (statement && statement->bind_all(now_ms(), id))
        (void)statement->run();
}

void mark_all_notices_read(Database& database)
{
    auto statement = database.prepare("UPDATE notices SET read_at = ? WHERE read_at IS NULL");
    if (statement && statement->bind(1, now_ms()))
        (void)statement->run();
}

} // namespace zelvo
