#include "startup/bundle_maker.hpp"

#include <algorithm>
#include <array>
#include <brotli/encode.h>
#include <fstream>
#include <iterator>
#include <openssl/evp.h>
#include <system_error>

namespace zelvo {

namespace {

namespace fs = std::filesystem;

struct FrontEndFile {
    std::string key;
    fs::path file;
};

std::expected<std::vector<FrontEndFile>, std::string> front_end_files(fs::path const& folder)
{
    std::vector<FrontEndFile> files;
    std::error_code error;
    if (!fs::exists(folder, error)) {
        if (error)
            return std::unexpected(folder.string() + ": " + error.message());
        return files;
    }
    fs::recursive_directory_iterator it(folder, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        fs::path relative = it->path().lexically_relative(folder);
        auto status = it->status(error);
        if (error)
            break;
        if (fs::is_directory(status)) {
            if (it.depth() == 0 && relative == bridge_folder)
                it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status))
            return std::unexpected(it->path().string() + " is neither a file nor a folder");
        files.push_back({ "/" + relative.generic_string(), it->path() });
    }
    if (error)
        return std::unexpected(folder.string() + ": " + error.message());
    std::ranges::sort(files, {}, &FrontEndFile::key);
    return files;
}

std::expected<std::string, std::string> read_front_end_file(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(file.string() + " cannot be opened");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::unexpected(file.string() + " cannot be read");
    return bytes;
}

std::span<uint8_t const> as_bytes(std::string_view text)
{
    return { reinterpret_cast<uint8_t const*>(text.data()), text.size() };
}

} // namespace

std::expected<MadeBundle, std::string> make_bundle(fs::path const& folder)
{
    auto files = front_end_files(folder);
    if (!files)
        return std::unexpected(files.error());
    MadeBundle bundle;
    for (auto const& [key, file] : *files) {
        auto bytes = read_front_end_file(file);
        if (!bytes)
            return std::unexpected(bytes.error());
        auto compressed = brotli_compress(as_bytes(*bytes));
        if (!compressed)
            return std::unexpected(file.string() + ": " + compressed.error());
        bundle.assets.push_back({ key, bundle.blob.size(), compressed->size() });
        bundle.blob.insert(bundle.blob.end(), compressed->begin(), compressed->end());
        if (key.ends_with(".js"))
            bundle.script_hashes.push_back(script_hash(*bytes));
    }
    return bundle;
}

std::expected<std::vector<uint8_t>, std::string> brotli_compress(std::span<uint8_t const> bytes)
{
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0)
        return std::unexpected(std::string("too large to compress"));
    std::vector<uint8_t> out(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, bytes.size(),
            bytes.data(), &size, out.data()))
        return std::unexpected(std::string("Brotli could not compress it"));
    out.resize(size);
    return out;
}

std::string script_hash(std::string_view script)
{
    std::string text;
    text.reserve(script.size());
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] != '\r') {
            text += script[i];
            continue;
        }
        text += '\n';
        if (i + 1 < script.size() && script[i + 1] == '\n')
            ++i;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int digest_size = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &digest_size, EVP_sha256(), nullptr);
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64 {};
    int written = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest_size));
    return "'sha256-"
        + std::string(reinterpret_cast<char const*>(base64.data()), static_cast<std::size_t>(written)) + "'";
}

} // namespace zelvo
