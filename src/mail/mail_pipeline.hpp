#pragma once

// The one object behind the mail sources: the installation's mail settings,
// the helper's runner, the calls into the program's state, the two caches of
// helper reads, the last replies scan and the status texts the sources show.
// Built once at start-up and shared by the four mail sources for the life of
// the process.

#include "hub/source_callbacks.hpp"
#include "mail/script_reads.hpp"
#include "os/lock_rules.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// Fixed for the life of the process. The site is a host name only.
struct MailSettings {
    std::string tracker_site;
    std::string deliverables_from;
    std::string deliverables_subject;
    std::string deliverables_column; // compared byte for byte
};

// The last read that listed the received mail of the last days ("replies");
// scanned_at 0 and no replies before the first.
struct RepliesScan {
    int64_t scanned_at { 0 };
    std::optional<nlohmann::json> replies;
    nlohmann::json sent_in_thread; // null when the read had none
    std::string me;
};

// Per mail source: its last good status text and its own last failure.
struct SourceStatusText {
    std::optional<std::string> detail;
    std::optional<std::string> error;
};

inline constexpr int64_t replies_scan_every_ms = 600'000;

struct MailPipeline {
    MailSettings settings;
    ReadMail script_runner;
    MailCallbacks callbacks;
    ScriptReadCache full_read;
    ScriptReadCache mail_read;

    // Each held alone, for a moment, never with a cache's lock or while a call runs.
    SmallMutex replies_mutex;
    RepliesScan replies_scan;
    SmallMutex status_mutex;
    std::map<std::string, SourceStatusText> status_texts;
};

std::shared_ptr<MailPipeline> make_mail_pipeline(
    MailSettings settings, ReadMail run, MailCallbacks callbacks);

// The full read's arguments; asks for the received mail of 7 days too when
// the last replies scan is 10 minutes old, or none was made yet.
std::vector<std::string> outlook_read_args(MailPipeline& pipeline);

} // namespace zelvo
