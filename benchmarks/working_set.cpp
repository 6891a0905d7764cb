/*
 * Derives each task's traits from remainders of its index, drawing no random numbers, so runs with
 * the same count and time measure alike data. The differing divisors make groups, sources and
 * states overlap in many combinations.
 */
#include "working_set.hpp"

#include <string>

namespace zelvo::bench {

std::vector<Task> working_set(int count, int64_t now)
{
    constexpr int64_t day = 86'400'000;
    static char const* const groups[] = { "tasks", "reply", "weekly", "suggested" };
    std::vector<Task> tasks;
    tasks.reserve(count);
    for (int i = 0; i < count; ++i) {
        Task task;
        // Counting up from a twelve-digit number keeps the id's last group at a UUID's length.
        task.id = "00000000-0000-4000-8000-" + std::to_string(100000000000LL + i);
        task.title = "Reply to the quarterly planning thread about item " + std::to_string(i);
        task.group = groups[i % 4];
        task.source = i % 3 == 0 ? "manual" : "mail";
        task.created_at = now - (i % 20) * day;
        task.position = i;
        // Task 4 goes under task 3 and takes its group, "suggested" instead of "tasks". Parents
        // have remainder 3, so nesting stays one level deep.
        if (i % 5 == 4 && !tasks.empty() && !tasks[i - 1].parent_id) {
            task.parent_id = tasks[i - 1].id;
            task.group = tasks[i - 1].group;
        }
        if (task.source != "manual") {
            task.source_id = "<message-" + std::to_string(i) + "@example.com>";
            task.url = "https://example.com/mail/" + std::to_string(i);
            task.sender = "Ana Lee <ana@example.com>";
            task.reason = "asked for a reply by Friday";
            task.source_text = "Hello, could you look at the attached plan and tell me what you think?";
            task.open_ref = outlook_open_ref(std::nullopt, *task.source_id);
        }
        if (i % 7 == 0) {
            task.done = true;
            // Never before created_at, as i % 10 is at most i % 20: task 35 is created 15 days
            // back, done 5 back.
            task.done_at = now - (i % 10) * day;
        }
        if (i % 11 == 0)
            task.deleted_at = now - day;
        tasks.push_back(std::move(task));
    }
    return tasks;
}

} // namespace zelvo::bench
