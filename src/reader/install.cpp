#include "reader/install.hpp"

#include "app/delayed_jobs.hpp"
#include "os/private_files.hpp"
#include "reader/ai_reader.hpp"

#include <memory>

namespace zelvo {

namespace {

constexpr int64_t reading_delay_ms = 180'000;

} // namespace

std::expected<void, std::string> install_reader(shell::App const& app, FeatureSetup const& setup)
{
    auto runner = std::make_shared<ClaudeRunner>();
    runner->folder = setup.data_folder / "claude-run";
    // Without the folder the reader fails each run and says why; the start goes on.
    (void)create_private_folder(runner->folder);
    auto reader = std::make_shared<AiReader>(project_manager_addresses(setup.installation),
        company_mail_domain(setup.installation), setup.installation.employer, std::move(runner),
        reading_delay_ms);
    // The reading timer counts on the program's clock and runs its pass as a job.
    reader->set_later([app](int64_t delay_ms, std::function<void()> job) {
        run_after(app, delay_ms, [job = std::move(job)](shell::App const&) { job(); });
    });
    (void)app.manage(std::move(reader));
    return {};
}

} // namespace zelvo
