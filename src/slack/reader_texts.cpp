/*
 * Picks the open Slack tasks with long text and passes them to the AI reader. The tasks are
 * filtered and copied while the shared state is locked; the hand-over follows once that lock is
 * released.
 */
#include "slack/reader_texts.hpp"

#include "app/shared.hpp"
#include "hub/hub.hpp"
#include "hub/sync_cycle.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <array>
#include <openssl/evp.h>
#include <string>
#include <string_view>

namespace zelvo {

namespace {

// Texts shorter than this are short enough as they are.
constexpr std::size_t long_slack_text = 81;

bool has_characters(std::string_view text, std::size_t count)
{
    std::size_t seen = 0;
    // Counts code points, not bytes, and the callback asks to stop as soon as the count is
    // reached.
    for_each_code_point(text, [&](char32_t) { return ++seen < count; });
    return seen >= count;
}

std::string sha1_hex_prefix(std::string_view text, std::size_t digits)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1)
        return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size && out.size() < digits; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    // Each byte gives two digits, so an odd request ends one over and is trimmed here: 5 digits
    // take 3 bytes, then lose the sixth.
    out.resize(std::min(out.size(), digits));
    return out;
}

} // namespace

std::vector<SlackReaderText> slack_texts_for_reader(std::vector<Task> const& tasks)
{
    std::vector<SlackReaderText> texts;
    for (auto const& task : tasks) {
        if (task.source != "slack" || task.done || task.deleted_at || task.renamed || !task.source_id)
            continue;
        // A title by "ai" is not the message's own wording, so the source title is measured
        // instead, and the task is skipped without one.
        bool by_claude = task.titled_by == "ai";
        if (by_claude && !task.source_title)
            continue;
        auto const& text = by_claude ? *task.source_title : task.title;
        if (!has_characters(text, long_slack_text))
            continue;
        // The last field joins the source id and 12 hash digits, so it changes when the text does.
        texts.push_back({ *task.source_id, text, *task.source_id + ":" + sha1_hex_prefix(text, 12) });
    }
    return texts;
}

void hand_slack_texts_to_reader(shell::App const& app)
{
    std::vector<SlackReaderText> texts;
    {
        auto shared = shared_state(app).lock();
        if (source_switched_on(shared->store.settings, "mail"))
            texts = slack_texts_for_reader(shared->store.tasks);
    }
    if (!texts.empty())
        hand_to_reader(app,
            [&](Store& store, AiReader& reader) { return queue_slack_for_reader(store, reader, texts); });
}

} // namespace zelvo
