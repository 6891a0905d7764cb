/*
 * Answers a yes-or-no lookup by binding two texts and taking one step: a first row means yes.
 */
#include "store/tombstones.hpp"

namespace zelvo {

bool row_exists(Database& database, std::string_view sql, std::string_view source, std::string_view source_id)
{
    auto statement = database.prepare(sql);
    if (!statement || !statement->bind_all(source, source_id))
        return false;
    auto row = statement->step();
    return row && *row;
}

} // namespace zelvo
