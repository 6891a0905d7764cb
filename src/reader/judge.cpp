/*
 * Has one batch of waiting messages judged and carries the outcome into the store, the queue and
 * the tasks. The judge function checks the sign-in, then makes the judging call; ask_claude builds
 * the prompt before it and afterwards sorts each item into a verdict, another turn or giving up.
 * The run is logged first, then tasks are created or changed, then the rows are recorded, and
 * finish_batch closes the batch last. Store and queue are reached in separate short steps, with
 * none held while the tool runs, because a call may block for minutes.
 */
#include "reader/judge.hpp"

#include "os/clock.hpp"
#include "reader/claude_answer.hpp"
#include "reader/json_members.hpp"
#include "reader/prompt.hpp"
#include "reader/verdicts.hpp"
#include "store/usage.hpp"

#include <chrono>
#include <fmt/format.h>

namespace zelvo {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto sign_in_timeout = 30s;
constexpr auto judging_timeout = 120s;
constexpr int64_t usage_pause_ms = 1'800'000;
constexpr int64_t sign_in_pause_ms = 600'000;
// requeue compares the two limits differently: an item is given up at its twelfth deferral but
// already at its second failure.
constexpr uint32_t most_deferrals = 11;
constexpr uint32_t most_failures = 2;

ClaudeFailure signed_out_failure()
{
    ClaudeFailure failure;
    failure.message = claude_signed_out_text;
    failure.signed_out = true;
    return failure;
}

std::expected<ClaudeAnswer, ClaudeFailure> judge(
    AiReader& reader, std::string const& prompt, std::string const& input, int64_t& judged_ms)
{
    auto status = run_claude(reader.runner(), { "auth", "status" }, std::string(), sign_in_timeout);
    if (!status && status.error().not_installed)
        return std::unexpected(status.error());
    // A status call that timed out or could not start is treated as signed out too, which pauses
    // the reader; the batch text is handed over only past this point.
    if (!status || !signed_in_with_subscription(*status))
        return std::unexpected(signed_out_failure());
    // Times the judging call alone, without the sign-in check; judged_ms stays 0 when that call
    // gives no output.
    auto const started = std::chrono::steady_clock::now();
    auto output = run_claude(
        reader.runner(), judging_arguments(prompt, answer_schema_text()), input, judging_timeout);
    if (!output)
        return std::unexpected(output.error());
    auto answer = read_claude_answer(*output);
    judged_ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
              .count();
    return answer;
}

// The item a given-up mail leaves for the user to read by hand.
SourceItem check_by_hand(ReaderItem const& item)
{
    SourceItem task;
    task.source = "mail";
    task.source_id = item.key;
    auto subject = short_text(item.subject);
    task.title
        = fmt::format("Check: {}", subject.empty() ? std::string("a mail Zelvo could not read") : subject);
    task.group = "suggested";
    task.reason = "Claude could not read this mail";
    return task;
}

VerdictRow review_row(ReaderItem const& item)
{
    if (item.slack_part)
        return { "slack-title", item.slack_part->text_key, "review", std::nullopt, std::nullopt, "", item };
    // An item the user sent leaves the sender empty, and a conversation that is missing or not
    // text leaves none.
    auto conversation = item.message.find("conversation");
    return { "mail", item.key, "review",
        conversation != item.message.end() && conversation->is_string()
            ? std::optional<std::string>(conversation->get<std::string>())
            : std::nullopt,
        item.key, item.sender_role == "me" ? std::string() : text_of(item.message, "from"), item };
}

} // namespace

std::vector<std::string> judging_arguments(std::string const& system_prompt, std::string const& schema)
{
    // The batch text is not among the arguments: judge passes it as the child's input.
    return { "-p", "--safe-mode", "--tools", "", "--strict-mcp-config", "--no-session-persistence",
        "--no-chrome", "--disable-slash-commands", "--model", "haiku", "--system-prompt", system_prompt,
        "--output-format", "json", "--json-schema", schema };
}

// Answers false when the whole batch goes back to wait with nothing given up, and true otherwise:
// of three items, three deferred give false, while two deferred and one given up give true.
bool ask_claude(AiReader& reader, std::vector<ReaderItem> const& batch)
{
    auto const& callbacks = reader.callbacks();
    auto input = build_batch_input(batch);
    PromptNotes notes;
    callbacks.with_store([&](Store& store) { notes = note_rule_texts(store); });
    int64_t const started_at = now_ms();
    auto const prompt = build_system_prompt(notes, reader.employer(), started_at);

    int64_t judged_ms = 0;
    auto answer = judge(reader, prompt, input.text, judged_ms);

    std::vector<VerdictPair> pairs;
    std::vector<ReaderItem> going_back;
    std::vector<ReaderItem> given_up;
    // Takes a copy, so the counters rise in the item that goes back while batch keeps the items as
    // they came.
    auto requeue = [&](ReaderItem item, bool deferred) {
        if (deferred) {
            if (++item.deferrals > most_deferrals)
                given_up.push_back(std::move(item));
            else
                going_back.push_back(std::move(item));
        } else if (++item.failures >= most_failures) {
            given_up.push_back(std::move(item));
        } else {
            going_back.push_back(std::move(item));
        }
    };

    if (!answer) {
        auto const& failure = answer.error();
        callbacks.with_store([&](Store& store) {
            // This duration includes the sign-in check, and the floor of 0 covers a clock set back
            // meanwhile.
            insert_ai_run(store.connection, static_cast<int64_t>(batch.size()), failure.input_tokens,
                failure.output_tokens, std::max<int64_t>(now_ms() - started_at, 0), false, failure.message);
        });
        reader.with_queue([&](ReaderQueue& queue) {
            int64_t const now = now_ms();
            // Other failures, such as a timeout, leave the pause as it was.
            if (failure.usage_limit)
                queue.paused_until = now + usage_pause_ms;
            else if (failure.signed_out || failure.not_installed)
                queue.paused_until = now + sign_in_pause_ms;
            queue.last_error = failure.message;
        });
        // A mail is not to blame for a missing tool, a limit or an unreachable service.
        bool const deferred
            = failure.usage_limit || failure.signed_out || failure.not_installed || failure.unreachable;
        for (auto const& item : batch)
            requeue(item, deferred);
    } else {
        std::vector<std::size_t> positions;
        auto verdicts = accepted_verdicts(answer->structured_output, batch.size(), positions);
        callbacks.with_store([&](Store& store) {
            insert_ai_run(store.connection, static_cast<int64_t>(batch.size()), answer->input_tokens,
                answer->output_tokens, judged_ms, true, std::nullopt);
        });
        reader.with_queue([&](ReaderQueue& queue) {
            queue.last_error.reset();
            queue.last_answer_at = now_ms();
        });
        // Puts the verdicts back in batch order: with three items and verdicts for m3 and m1,
        // positions is {2, 0}, so items 0 and 2 get pairs and item 1 is requeued as a failure.
        std::vector<json const*> by_position(batch.size(), nullptr);
        for (std::size_t i = 0; i < positions.size(); ++i)
            by_position[positions[i]] = &verdicts[i];
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (by_position[i])
                pairs.emplace_back(batch[i], *by_position[i]);
            else
                requeue(batch[i], false);
        }
    }

    BatchLists lists;
    callbacks.with_store([&](Store& store) { verdicts_to_items(pairs, lists, store); });
    for (auto const& item : given_up) {
        // A given-up Slack title gets its row but no new task.
        if (!item.slack_part)
            lists.ingest.push_back(check_by_hand(item));
        lists.rows.push_back(review_row(item));
    }

    if (!lists.ingest.empty())
        callbacks.ingest_items(std::move(lists.ingest));
    if (!lists.retitles.empty())
        callbacks.retitle_slack_tasks(lists.retitles);
    std::vector<ReaderItem> handed_back;
    // Runs after the tasks are handed over, so a row is not recorded ahead of its task.
    // handed_back goes on to finish_batch but does not count in the returned value.
    callbacks.with_store([&](Store& store) { record_verdicts(lists.rows, handed_back, store); });
    if (!lists.maybe_done.empty())
        callbacks.propose_maybe_done(lists.maybe_done);
    // The return value is computed from going_back afterwards, so this step must leave its size
    // unchanged.
    callbacks.with_store([&](Store& store) { finish_batch(reader, handed_back, going_back, batch, store); });
    return !(going_back.size() == batch.size() && given_up.empty());
}

} // namespace zelvo
