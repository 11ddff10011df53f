// SPDX-License-Identifier: GPL-3.0-or-later
// Compressed size and CPU time of zlib's and libdeflate's levels over a set
// of files, each file deflated whole (raw deflate, as in a ZIP entry).
// Reads the file names from standard input, one per line; files larger than
// the limit given as the first argument (bytes) are left out. Prints one
// line per library and level: name, level, total input, total output,
// seconds.
//
// With --pieces LIMIT only the files larger than LIMIT are read, and each is
// deflated as the writer deflates long entries: in pieces of 1 MiB, by zlib
// with the 32 KiB before each piece as preset dictionary (sync flush between
// pieces) and by libdeflate without one. Files that hardly shrink at
// libdeflate's level 1 are left out, as the writer stores them.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::size_t zlibSize(const std::vector<unsigned char>& in, int level, std::vector<unsigned char>& out)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return 0;
    }
    out.resize(deflateBound(&z, static_cast<uLong>(in.size())) + 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    const std::size_t made = out.size() - z.avail_out;
    deflateEnd(&z);
    return made;
}

constexpr std::size_t Piece = 1024 * 1024;

std::size_t zlibPieces(const std::vector<unsigned char>& in, int level, std::vector<unsigned char>& out)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return 0;
    }
    std::size_t made = 0;
    for (std::size_t at = 0; at < in.size(); at += Piece) {
        const std::size_t n = std::min(Piece, in.size() - at);
        deflateReset(&z);
        if (at != 0) {
            const std::size_t d = std::min<std::size_t>(32768, at);
            deflateSetDictionary(&z, in.data() + at - d, static_cast<uInt>(d));
        }
        out.resize(deflateBound(&z, static_cast<uLong>(n)) + 16);
        z.next_in = const_cast<Bytef*>(in.data() + at);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, at + n == in.size() ? Z_FINISH : Z_SYNC_FLUSH);
        made += out.size() - z.avail_out;
    }
    deflateEnd(&z);
    return made;
}

std::size_t libdeflatePieces(libdeflate_compressor* c, const std::vector<unsigned char>& in,
                             std::vector<unsigned char>& out)
{
    std::size_t made = 0;
    for (std::size_t at = 0; at < in.size(); at += Piece) {
        const std::size_t n = std::min(Piece, in.size() - at);
        out.resize(libdeflate_deflate_compress_bound(c, n));
        // + 5: the empty stored block that ends each piece but the last.
        made += libdeflate_deflate_compress(c, in.data() + at, n, out.data(), out.size()) + 5;
    }
    return made;
}

int pieces(std::size_t limit)
{
    std::vector<std::vector<unsigned char>> files;
    std::size_t total = 0;
    std::vector<unsigned char> out;
    libdeflate_compressor* fast = libdeflate_alloc_compressor(1);
    for (std::string name; std::getline(std::cin, name);) {
        std::ifstream f(name, std::ios::binary);
        std::vector<unsigned char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (f.bad() || data.size() <= limit) {
            continue;
        }
        out.resize(libdeflate_deflate_compress_bound(fast, data.size()));
        if (libdeflate_deflate_compress(fast, data.data(), data.size(), out.data(), out.size()) * 100 >
            data.size() * 97) {
            continue;
        }
        total += data.size();
        files.push_back(std::move(data));
    }
    libdeflate_free_compressor(fast);
    using Clock = std::chrono::steady_clock;
    for (int level = 1; level <= 9; ++level) {
        std::size_t made = 0;
        const auto t0 = Clock::now();
        for (const auto& data : files) {
            made += zlibPieces(data, level, out);
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("zlib pieces\t%d\t%zu\t%zu\t%.2f\n", level, total, made, s);
    }
    for (int level = 1; level <= 12; ++level) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        std::size_t made = 0;
        const auto t0 = Clock::now();
        for (const auto& data : files) {
            made += libdeflatePieces(c, data, out);
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        libdeflate_free_compressor(c);
        std::printf("libdeflate pieces\t%d\t%zu\t%zu\t%.2f\n", level, total, made, s);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--pieces") {
        return pieces(std::stoull(argv[2]));
    }
    const std::size_t limit = argc > 1 ? std::stoull(argv[1]) : 4u << 20;
    std::vector<std::vector<unsigned char>> files;
    std::size_t total = 0;
    for (std::string name; std::getline(std::cin, name);) {
        std::ifstream f(name, std::ios::binary);
        std::vector<unsigned char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!f.bad() && data.size() <= limit) {
            total += data.size();
            files.push_back(std::move(data));
        }
    }
    std::vector<unsigned char> out;
    using Clock = std::chrono::steady_clock;
    for (int level = 1; level <= 9; ++level) {
        std::size_t made = 0;
        const auto t0 = Clock::now();
        for (const auto& data : files) {
            made += zlibSize(data, level, out);
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("zlib\t%d\t%zu\t%zu\t%.2f\n", level, total, made, s);
    }
    for (int level = 1; level <= 12; ++level) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        std::size_t made = 0;
        const auto t0 = Clock::now();
        for (const auto& data : files) {
            out.resize(libdeflate_deflate_compress_bound(c, data.size()));
            made += libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        libdeflate_free_compressor(c);
        std::printf("libdeflate\t%d\t%zu\t%zu\t%.2f\n", level, total, made, s);
    }
    return 0;
}
