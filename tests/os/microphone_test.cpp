/*
 * Checks how microphone use is judged, first on fixed JSON answers and then against a real sound
 * server started for the test. The JSON cases call records_from_microphone directly with a list of
 * streams and a list of sources. The live tests point PULSE_SERVER at the test's server, record
 * with parecord and poll, since a stream takes time to appear and to go. When the question cannot
 * be answered, the microphone counts as in use.
 */
#include "os/child_process.hpp"
#include "os/microphone.hpp"
#include "os/run_child.hpp"
#include "support/session_services.hpp"
#include "support/temp_folder.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace zelvo::testing {
namespace {

using namespace std::chrono_literals;

// Only index 1 is a real microphone. Index 0 is marked as a monitor by both fields, index 2 by
// device.class alone, so a judgement that looked only at monitor_source would get it wrong.
constexpr char const* sources = R"([
  {"index": 0, "name": "speakers.monitor", "monitor_source": "speakers", "properties": {"device.class": "monitor"}},
  {"index": 1, "name": "mic", "monitor_source": "", "properties": {"device.class": "abstract"}},
  {"index": 2, "name": "loop", "properties": {"device.class": "monitor"}}
])";

struct JudgementCase {
    char const* name;
    char const* streams;
    char const* sources;
    // Empty means that an answer could not be read, which is kept apart from a plain no.
    std::optional<bool> in_use;
};

class RecordsFromMicrophone : public ::testing::TestWithParam<JudgementCase> { };

TEST_P(RecordsFromMicrophone, JudgesTheStreamsBySource)
{
    EXPECT_EQ(records_from_microphone(GetParam().streams, GetParam().sources), GetParam().in_use);
}

// Doubt about one stream counts as the microphone: source 9 is not listed, and "0" is text, so it
// does not match monitor 0. Doubt about a whole answer gives no value, even when the stream list
// is a readable "[]". The invalid UTF-8 case is an ordinary literal because a raw string would not
// turn \xff into a byte.
INSTANTIATE_TEST_SUITE_P(Answers, RecordsFromMicrophone,
    ::testing::Values(JudgementCase { "no_streams", "[]", sources, false },
        JudgementCase { "from_the_microphone", R"([{"index": 4, "source": 1}])", sources, true },
        JudgementCase { "from_a_monitor", R"([{"index": 4, "source": 0}, {"source": 2}])", sources, false },
        JudgementCase { "monitor_then_microphone", R"([{"source": 0}, {"source": 1}])", sources, true },
        JudgementCase { "unknown_source", R"([{"source": 9}])", sources, true },
        JudgementCase { "source_not_a_number", R"([{"source": "0"}])", sources, true },
        JudgementCase { "empty_answer", "", sources, std::nullopt },
        JudgementCase { "not_a_list", R"({"source": 1})", sources, std::nullopt },
        JudgementCase { "sources_unreadable", "[]", "Connection failure", std::nullopt },
        JudgementCase { "invalid_utf8", "[{\"x\": \"\xff\"}]", sources, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

// parecord from one source of the test's own sound server, until it goes.
class Recording {
public:
    // Returns once parecord has been spawned, which is before the server need list its stream;
    // callers have to poll for that.
    static std::expected<Recording, std::string> start(std::string const& device)
    {
        auto program = find_program("parecord");
        if (!program)
            return std::unexpected(std::string("parecord is not installed"));
        ChildSpec spec;
        spec.program = *program;
        // The samples go to /dev/null, so a recording can run for any time without filling a disk
        // or a pipe.
        spec.args = { "--device=" + device, "--raw", "/dev/null" };
        spec.capture_stdout = false;
        auto started = spawn_child(spec);
        if (!started)
            return std::unexpected(started.error());
        Recording recording;
        recording.m_child = std::move(started->child);
        return recording;
    }
    void stop()
    {
        // The kill has to come first: parecord records until it is ended, so waiting alone would
        // block.
        m_child.kill();
        m_child.wait();
    }

private:
    Child m_child;
};

bool eventually_answers(bool in_use)
{
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
        // Both directions need the polling, as a stream also lingers for a moment after its
        // recorder is killed.
        if (microphone_in_use() == in_use)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Whether the sound server lists a recording stream, asked with its own pactl.
bool eventually_recorded()
{
    auto pactl = find_program("pactl");
    if (!pactl)
        return false;
    ChildSpec spec;
    spec.program = *pactl;
    spec.args = { "list", "short", "source-outputs" };
    spec.capture_stdout = true;
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
        auto listed = run_child(spec, 20s);
        // The short listing has one line per stream and is blank without any, so any other
        // character means that something records.
        if (listed && !listed->timed_out && listed->out.find_first_not_of(" \n") != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(MicrophoneInUse, ARecordingStreamOfTheRealSoundServer)
{
    // Declared before the server, so the folder is removed only after the server object is gone.
    TempFolder home;
    auto server = SoundServer::start(home.path());
    ASSERT_TRUE(server) << server.error();
    ScopedEnv pulse("PULSE_SERVER", server->server());

    EXPECT_FALSE(microphone_in_use()) << "nothing records";

    auto microphone = Recording::start("mic");
    ASSERT_TRUE(microphone) << microphone.error();
    EXPECT_TRUE(eventually_answers(true));
    microphone->stop();
    EXPECT_TRUE(eventually_answers(false));

    auto monitor = Recording::start("speakers.monitor");
    ASSERT_TRUE(monitor) << monitor.error();
    // The stream is judged once the sound server lists it.
    EXPECT_TRUE(eventually_recorded()) << "the monitor's stream never showed";
    EXPECT_FALSE(microphone_in_use()) << "recording what plays is not the microphone";
    monitor->stop();
}

TEST(MicrophoneInUse, NoSoundServerCountsAsInUse)
{
    TempFolder home;
    ScopedEnv pulse("PULSE_SERVER", "unix:" + (home / "no-server").string());
    // Moved as well, so that no socket in the user's real runtime folder can answer instead.
    ScopedEnv runtime("XDG_RUNTIME_DIR", home.path().string());
    EXPECT_TRUE(microphone_in_use());
}

TEST(MicrophoneInUse, NoPactlCountsAsInUse)
{
    TempFolder home;
    EXPECT_TRUE(microphone_in_use(home / "pactl"));
}

} // namespace
} // namespace zelvo::testing
