#pragma once

// A damaged database as a crash leaves it: the database file with a broken
// header beside a write-ahead log that no connection holds any more.

#include "os/read_file.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo::testing {

inline std::string read_bytes(std::filesystem::path const& file)
{
    return read_file(file).value_or(std::string());
}

inline void write_bytes(std::filesystem::path const& file, std::string const& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

enum class LeftLog {
    RealFrames, // a committed change not yet checkpointed
    RandomBytes, // a log whose header SQLite does not recognise
};

// The page numbers of the log's frames: a 32-byte header, then frames of a
// 24-byte header (page number first, big-endian) and one page each.
inline std::vector<uint32_t> log_pages(std::string const& log, uint32_t page_size = 4096)
{
    std::vector<uint32_t> pages;
    for (size_t at = 32; at + 24 + page_size <= log.size(); at += 24 + page_size) {
        auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(log[at + i])); };
        pages.push_back(byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3));
    }
    return pages;
}

// Leaves at `database` a file whose first 16 bytes are no SQLite header and a
// "-wal" beside it, with no "-shm". The log's frames never hold page 1, so
// SQLite reads the broken header from the file itself.
inline void leave_crashed_database(std::filesystem::path const& database, LeftLog log)
{
    std::string const wal = database.string() + "-wal";
    std::filesystem::create_directories(database.parent_path());
    {
        auto made = open_database(database);
        if (!made || !made->exec("INSERT OR REPLACE INTO meta (key, value) VALUES ('schema', '2')"))
            throw std::runtime_error("cannot make the database");
    }
    std::string file, frames;
    {
        auto writer = Database::open(database.string(), OpenMode::ReadWriteCreate);
        if (!writer || !writer->exec("UPDATE meta SET value = '3' WHERE key = 'schema'"))
            throw std::runtime_error("cannot write to the database");
        // What a crash right now would leave on disk.
        file = read_bytes(database);
        frames = read_bytes(wal);
    }
    if (log_pages(frames).empty())
        throw std::runtime_error("the log holds no frame");
    for (uint32_t page : log_pages(frames))
        if (page == 1)
            throw std::runtime_error("the log holds page 1");
    if (log == LeftLog::RandomBytes) {
        std::mt19937 random(20261217);
        frames.assign(frames.size(), '\0');
        for (char& c : frames)
            c = static_cast<char>(random() & 0xff);
    }
    file.replace(0, 16, "damaged header!!");
    std::filesystem::remove(database.string() + "-shm");
    write_bytes(database, file);
    write_bytes(wal, frames);
}

} // namespace zelvo::testing
