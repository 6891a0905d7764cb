/*
 * Writes the row for one filtered mail, cleaning and shortening its texts first; if the statement
 * cannot be prepared or bound, nothing is written and the caller is not told.
 */
#include "store/filtered.hpp"

#include "os/clock.hpp"
#include "text/clean.hpp"

namespace zelvo {

void store_filtered_mail(Database& database, std::string_view source_id, std::string_view subject,
    std::string_view sender, std::string_view reason, std::optional<int64_t> rule_id)
{
    auto cleaned_subject = clean_line(subject, 200);
    // Tested after cleaning, so a subject that cleans down to nothing gets the placeholder too.
    if (cleaned_subject.empty())
        cleaned_subject = "(no subject)";
    auto statement = database.prepare("INSERT OR REPLACE INTO filtered (source_id, subject, sender, reason, "
                                      "rule_id, at) VALUES (?, ?, ?, ?, ?, ?)");
    if (!statement)
        return;
    auto bound = statement->bind_all(clean_line(source_id, 300), cleaned_subject, clean_line(sender, 200),
        clean_line(reason, 200), rule_id, now_ms());
    if (bound)
        (void)statement->run();
}

} // namespace zelvo
