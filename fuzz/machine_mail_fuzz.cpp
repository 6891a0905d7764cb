// The classifier on any JSON value the mail reader could print: it answers
// nothing or one of its seven reasons, and never throws.

#include "fuzz_check.hpp"
#include "text/machine_mail.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static constexpr std::array<std::string_view, 7> reasons
        = { "Calendar invite", "Delivery report", "Sent by a machine", "Notification service",
              "Automatic reply", "Newsletter or mailing list", "Login or security code" };
    std::string_view const input = zelvo::fuzz::as_text(data, size);
    nlohmann::json mail = nlohmann::json::parse(input, nullptr, false);
    if (mail.is_discarded()) {
        // Not JSON: the bytes as each of the texts the classifier reads.
        std::string const text(input);
        mail = { { "from", text }, { "subject", text }, { "messageClass", text } };
    }
    auto reason = zelvo::classify_machine_mail(mail);
    if (reason)
        FUZZ_CHECK(std::find(reasons.begin(), reasons.end(), *reason) != reasons.end());
    return 0;
}
