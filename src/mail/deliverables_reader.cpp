/*
 * Turns the answer of a full mail read into a note, a note with a preview, or an error. The mail
 * object is taken out of the answer, the pipeline's callback is asked about its id and time, and
 * only a mail not seen has its HTML laid out and searched. The preview travels in the returned
 * outcome; nothing is stored here.
 */
#include "mail/deliverables_reader.hpp"

#include "mail/deliverables_tables.hpp"
#include "mail/mail_members.hpp"
#include "os/clock.hpp"
#include "store/local_calendar.hpp"

#include <array>
#include <fmt/format.h>

namespace zelvo {

namespace {

// "7 Mar": the local day of the month and the English month's short name.
std::string day_text(int64_t ms)
{
    static constexpr std::array<char const*, 12> months { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
        "Aug", "Sep", "Oct", "Nov", "Dec" };
    LocalDate const date = local_date_of(ms);
    unsigned const month = static_cast<unsigned>(date.month());
    // March is 3 and reads index 2; a month outside 1 to 12 would read as "Jan" instead of making
    // at() throw.
    return fmt::format(
        "{} {}", static_cast<unsigned>(date.day()), months.at(month >= 1 && month <= 12 ? month - 1 : 0));
}

FetchOutcome noted(std::string note)
{
    FetchOutcome outcome;
    outcome.note = std::move(note);
    return outcome;
}

} // namespace

std::expected<FetchOutcome, std::string> read_deliverables_mail(
    MailPipeline& pipeline, nlohmann::json const& answer)
{
    nlohmann::json const* mail = nullptr;
    if (answer.is_object()) {
        if (auto found = answer.find("deliverables"); found != answer.end() && found->is_object())
            mail = &*found;
    }
    if (!mail)
        return noted("No Deliverables email in the last 10 days");

    int64_t const received_at = time_member(*mail, "receivedAt").value_or(now_ms());
    std::string const date = day_text(received_at);
    std::string const id = text_or_empty(*mail, "id");
    auto const& seen = pipeline.callbacks.deliverables_mail_seen;
    // Asked before the HTML is parsed, so a reviewed mail gives its note even when it lacks the
    // column. With no callback set, the mail counts as new.
    if (seen && seen(id, received_at))
        return noted(fmt::format("Latest: {}, already reviewed", date));

    auto const& header = pipeline.settings.deliverables_column;
    auto column = find_column(extract_tables(text_or_empty(*mail, "html")), header);
    if (!column)
        return std::unexpected(fmt::format("No \"{}\" column in the newest Deliverables email", header));

    DeliverablesReading reading;
    reading.id = id;
    // The store keeps texts only; another value reads as none.
    reading.subject = text_or_empty(*mail, "subject");
    reading.from = text_or_empty(*mail, "from");
    reading.received_at = received_at;
    // find_column skips cells without lines, so front() is valid. A cell "Report", "draft",
    // "final" gives the item "Report" and the subs "draft", "final"; a one-line cell adds an empty
    // list, which keeps items and subs paired by index.
    for (auto& lines : *column) {
        reading.items.push_back(std::move(lines.front()));
        lines.erase(lines.begin());
        reading.subs.push_back(std::move(lines));
    }
    FetchOutcome outcome = noted(fmt::format("Latest: {}, {} items", date, reading.items.size()));
    outcome.deliverables = std::move(reading);
    return outcome;
}

} // namespace zelvo
