// SPDX-License-Identifier: GPL-3.0-or-later
// Opening an archive for the restore page: the time to read its directory and
// to build the page's tree model over it, and the heap each of them holds.
//
//   bench_tree_model ARCHIVE
//
// Prints one tab-separated line: entries, seconds to read the directory,
// seconds to build the model and show its first two levels, MiB held by the
// directory, MiB held by the model.
#include "app/restore/archive_tree_model.h"

#include "archive/reader/zip_reader.h"

#include <chrono>
#include <cstdio>
#include <malloc.h>

namespace {

double heapMiB()
{
    // Small blocks from the heap's arenas plus the large ones it maps.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_tree_model ARCHIVE\n");
        return 2;
    }
    const double heap0 = heapMiB();
    auto start = std::chrono::steady_clock::now();
    archive::reader::TZEZIrUzo reader;
    reader.SetZipName(argv[1]);
    reader.ReadZip();
    const double readSeconds = secondsSince(start);
    const double heap1 = heapMiB();

    start = std::chrono::steady_clock::now();
    app::ArchiveTreeModel model;
    model.setArchive(&reader, true);
    // What a view asks for when it first shows the tree: the top level and
    // the rows below each of its nodes.
    long shown = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex top = model.index(row, 0);
        for (int child = 0; child < model.rowCount(top); ++child) {
            shown += model.index(child, 0, top).data().toString().size();
        }
    }
    const double modelSeconds = secondsSince(start);
    const double heap2 = heapMiB();
    std::printf("%d\t%.3f\t%.3f\t%.1f\t%.1f\n", reader.Count(), readSeconds, modelSeconds, heap1 - heap0,
                heap2 - heap1);
    return shown >= 0 ? 0 : 1;
}
