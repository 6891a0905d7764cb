/*
 * Makes real keys, signatures and tar archives for the updater's tests by running outside
 * programs, so that the code under test is measured against something other than itself. The
 * helpers go through run(), which starts a child process, feeds it input and collects its output.
 * Keys and signatures pass through files on disk and are read back as text, while a package comes
 * straight from the child's standard output. A program that fails while making something throws,
 * which fails the test at once, but a refused signature is an ordinary false.
 */
#include "updater/minisign_support.hpp"

#include "os/run_child.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <stdexcept>

namespace zelvo::testing {

namespace {

namespace fs = std::filesystem;

// This throws when run_child() itself reports an error, with 60 seconds as the time limit. A child
// that ran and failed is returned like any other, so callers must look at the exit code
// themselves.
ChildRun run(std::string const& program, std::vector<std::string> args, std::string input = {})
{
    ChildSpec spec;
    spec.program = program;
    spec.args = std::move(args);
    spec.input = std::move(input);
    spec.capture_stdout = true;
    spec.capture_stderr = true;
    auto ran = run_child(spec, std::chrono::seconds(60));
    if (!ran)
        throw std::runtime_error(ran.error());
    return *ran;
}

} // namespace

std::string base64(std::string const& bytes)
{
    // The length libsodium computes includes a closing zero byte, which it also writes. For three
    // bytes it is 5, and the resize below cuts that to the 4 characters of Base64.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()),
        bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// A file that is missing or cannot be opened reads as an empty string, without an error. The
// installer tests rely on this when they look at a tree that may not be there.
std::string read_bytes(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

void write_bytes(fs::path const& file, std::string const& bytes)
{
    // The stream is a temporary that closes at the end of this statement, so the bytes have been
    // handed to the file before the function returns. The parent folder must exist already, and a
    // failed write is not reported.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

MinisignKeys make_minisign_keys(fs::path const& folder, std::string const& name)
{
    MinisignKeys keys { folder / (name + ".pub"), folder / (name + ".key"), {} };
    // minisign names the key's id in the file's comment in hex without leading zeros, so one
    // key in sixteen makes a shorter file: made again, every key has the usual 152 characters.
    do {
        // -W makes a key without a password, so nothing prompts for one, and -f lets a further
        // round of the loop overwrite the files of the round before.
        auto made = run("/usr/bin/minisign",
            { "-G", "-W", "-f", "-p", keys.public_file.string(), "-s", keys.secret_file.string() });
        // The exit code is optional, and a child that ended without one counts as failed too.
        if (!made.exit.code || *made.exit.code != 0)
            throw std::runtime_error("minisign -G failed: " + made.err);
        keys.public_base64 = base64(read_bytes(keys.public_file));
    } while (keys.public_base64.size() != 152);
    return keys;
}

std::string minisign_sign(
    MinisignKeys const& keys, fs::path const& file, bool legacy, std::string const& trusted_comment)
{
    // The signature is written beside the file, so signing the same file again uses the same path.
    // The returned text is the caller's own copy and is not affected by that.
    auto signature = file.string() + ".minisig";
    std::vector<std::string> args { "-S", "-s", keys.secret_file.string(), "-m", file.string(), "-x",
        signature, "-t", trusted_comment };
    if (legacy)
        args.push_back("-l");
    auto signed_ = run("/usr/bin/minisign", args);
    if (!signed_.exit.code || *signed_.exit.code != 0)
        throw std::runtime_error("minisign -S failed: " + signed_.err);
    return read_bytes(signature);
}

bool minisign_accepts(MinisignKeys const& keys, fs::path const& file, std::string const& signature)
{
    // The text to check gets a file name of its own, so the signature that minisign_sign() left
    // beside the package is not overwritten.
    auto signature_file = file.string() + ".check.minisig";
    write_bytes(signature_file, signature);
    auto checked = run("/usr/bin/minisign",
        { "-V", "-q", "-p", keys.public_file.string(), "-m", file.string(), "-x", signature_file });
    return checked.exit.code && *checked.exit.code == 0;
}

std::string make_package(std::vector<PackageEntry> const& entries)
{
    // Python's tarfile writes any name and type it is told to, which is what a hostile package needs.
    static constexpr char const* script = R"(
import io, json, sys, tarfile
out = io.BytesIO()
with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as tar:
    for e in json.load(sys.stdin):
        info = tarfile.TarInfo(e["name"])
        info.mode = e["mode"]
        data = e["data"].encode()
        if e["kind"] == "file":
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
            continue
        if e["kind"] == "huge":
            info.size = int(e["data"])
            tar.addfile(info)
            tar.fileobj.write(b"\0" * 512)
            continue
        info.type = {"folder": tarfile.DIRTYPE, "link": tarfile.SYMTYPE,
                     "hardlink": tarfile.LNKTYPE, "fifo": tarfile.FIFOTYPE}[e["kind"]]
        info.linkname = e["data"] if e["kind"] in ("link", "hardlink") else ""
        tar.addfile(info)
sys.stdout.buffer.write(out.getvalue())
)";
    // The entries travel as JSON on standard input, so names and contents need no quoting for a
    // command line. They must be valid UTF-8, because dump() throws on other bytes. For a "huge"
    // entry the script writes the claimed size into the header but only 512 bytes after it.
    nlohmann::json list = nlohmann::json::array();
    for (auto const& entry : entries)
        list.push_back({ { "kind", entry.kind }, { "name", entry.name }, { "data", entry.data },
            { "mode", entry.mode } });
    auto made = run("/usr/bin/python3", { "-c", script }, list.dump());
    if (!made.exit.code || *made.exit.code != 0)
        throw std::runtime_error("python3 tarfile failed: " + made.err);
    return made.out;
}

} // namespace zelvo::testing
