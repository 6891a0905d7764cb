// The mail reader the mail sources run: reads the user's Maildir++ store and
// prints one JSON object on standard output (see src/mailread/).

#include "mailread/arguments.hpp"
#include "mailread/mail_handler.hpp"
#include "mailread/mail_read.hpp"
#include "mailread/store_location.hpp"
#include "os/clock.hpp"
#include "os/folders.hpp"
#include "os/library_log.hpp"
#include "startup/installation.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    namespace mailread = zelvo::mailread;
    // GMime's and GLib's complaints about broken mail are not ours to print.
    zelvo::route_library_logs();

    std::vector<std::string> const args(argv + 1, argv + argc);
    nlohmann::json answer;
    if (auto request = mailread::parse_arguments(args); !request) {
        answer = mailread::failure_answer("bad-arguments", request.error());
    } else {
        auto data = zelvo::data_folder_path();
        auto settings = zelvo::read_installation_settings(zelvo::kSystemInstallationFile,
            data ? zelvo::user_installation_file(*data) : std::filesystem::path());
        auto store = mailread::find_mail_store(settings.mail_store, zelvo::home_folder());
        answer = mailread::answer_request(store, *request, zelvo::now_ms(), mailread::open_in_mail_handler);
    }

    std::string text = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    bool const written
        = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    return written && answer.value("ok", false) ? 0 : 1;
}
