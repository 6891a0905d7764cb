/*
 * Builds the shared pipeline and the arguments of its full read, which depend on the age of the
 * stored replies scan.
 */
#include "mail/mail_pipeline.hpp"

#include "os/clock.hpp"

#include <mutex>

namespace zelvo {

std::shared_ptr<MailPipeline> make_mail_pipeline(MailSettings settings, ReadMail run, MailCallbacks callbacks)
{
    auto pipeline = std::make_shared<MailPipeline>();
    pipeline->settings = std::move(settings);
    pipeline->script_runner = std::move(run);
    pipeline->callbacks = std::move(callbacks);
    return pipeline;
}

std::vector<std::string> outlook_read_args(MailPipeline& pipeline)
{
    auto const& settings = pipeline.settings;
    std::vector<std::string> args { "-JiraDays", "7", "-JiraDomain", settings.tracker_site,
        "-DeliverablesDays", "10", "-DeliverablesFrom", settings.deliverables_from, "-DeliverablesSubject",
        settings.deliverables_subject };
    std::lock_guard lock(pipeline.replies_mutex);
    // Only reads the scan time; collect_flagged_and_replies moves it on, so until an answer with
    // replies is stored each call asks again. The first call asks because scanned_at is 0. At an
    // age of 599999 ms nothing is added, at 600000 it is.
    if (now_ms() - pipeline.replies_scan.scanned_at >= replies_scan_every_ms)
        args.insert(args.end(), { "-RepliesDays", "7" });
    return args;
}

} // namespace zelvo
