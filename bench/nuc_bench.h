// Shared by the cx8 and the cx7/vr8 bench sections: the records of a data
// set collected into block buffers of 32 KiB as the record interface
// collects them (at most 255 records, the budget rule), and one method's
// ratio and speed over those blocks (each compressed with nuccmp and
// restored in place with nucdcm).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "container/zrkmod_buffer.h"
#include "nucmod.h"
#include "zbench.h"

namespace nucbench {

// Records are cut to kBlockSize - 7 = 32761 bytes before they are added, so a 40000-byte record is
// stored as 32761.
inline constexpr uint32_t kBlockSize = 32768;

// bufs owns the block buffers; plain holds the bytes expected back from each block at the same
// index; bytes totals the records kept after cutting.
struct Blocks {
    std::vector<std::unique_ptr<zark::BlockBuffer>> bufs;
    std::vector<zbench::Bytes> plain; // each block's records, concatenated
    size_t bytes = 0;
};

inline Blocks collect(const zbench::DataSet &ds)
{
    Blocks b;
    // Appends a fresh buffer with a matrix for 255 records, throwing bad_alloc if that fails, and
    // a matching empty plain entry so the indices of the two vectors stay in step.
    auto start = [&] {
        b.bufs.push_back(std::make_unique<zark::BlockBuffer>());
        if (!b.bufs.back()->allocate_matrix(kBlockSize, 255)) throw std::bad_alloc();
        b.plain.emplace_back();
    };
    start();
    for (const auto &r : ds.records) {
        zbench::Bytes rec(r.begin(), r.begin() + static_cast<long>(std::min<size_t>(r.size(), kBlockSize - 7)));
        // A record the current block refuses starts a new block and is tried once more; if the
        // fresh block refuses it too, it is dropped from plain and bytes.
        if (b.bufs.back()->add_record(rec) != zark::AddResult::Added) {
            start();
            if (b.bufs.back()->add_record(rec) != zark::AddResult::Added) continue;
        }
        b.plain.back().insert(b.plain.back().end(), rec.begin(), rec.end());
        b.bytes += rec.size();
    }
    for (auto &buf : b.bufs) buf->finish_block();
    return b;
}

// Owns one nucopn slot and closes it with nuccls on destruction; copying is deleted so each slot
// is closed only once.
struct Handle {
    void *slot = nullptr;
    Handle(int32_t method, int32_t mode)
    {
        int32_t rc = 0, cs = ZK_CHARSET_ASCII, show = 0;
        nucopn(&slot, &rc, &mode, &method, &cs, &show);
        if (rc != 0) throw std::runtime_error("nucopn");
    }
    ~Handle()
    {
        int32_t rc = 0, t = 0;
        nuccls(&slot, &rc, &t);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
};

inline zbench::Measure measure(int32_t method, const zbench::DataSet &ds)
{
    Blocks b = collect(ds); // a private copy: decoding overwrites the rows
    Handle enc(method, ZK_OPEN_WRITE), dec(method, ZK_OPEN_READ);
    // lens receives each block's compressed length from nuccmp and hands it to nucdcm; orders does
    // the same for its value.
    std::vector<int32_t> lens(b.bufs.size()), orders(b.bufs.size());
    auto compress_all = [&] {
        for (size_t i = 0; i < b.bufs.size(); ++i) {
            int32_t rc = 0, n = static_cast<int32_t>(b.bufs[i]->record_count());
            // orders is reset to 1 before each compress, and restore passes whatever value the
            // last compress round left in it.
            orders[i] = 1;
            nuccmp(&enc.slot, &rc, &lens[i], b.bufs[i]->compressed_area(), &orders[i], &n,
                   b.bufs[i]->matrix());
            if (rc != 0) throw std::runtime_error("nuccmp " + std::to_string(rc));
        }
    };
    auto restore_all = [&] {
        for (size_t i = 0; i < b.bufs.size(); ++i) {
            int32_t rc = 0, n = static_cast<int32_t>(b.bufs[i]->record_count());
            nucdcm(&dec.slot, &rc, &lens[i], b.bufs[i]->compressed_area(), &orders[i], &n,
                   b.bufs[i]->matrix());
            if (rc != 0) throw std::runtime_error("nucdcm " + std::to_string(rc));
        }
    };
    zbench::Measure m;
    const double tc = zbench::time_runs(compress_all);
    // All restore runs follow all compress runs and use the lens and orders from the final
    // compress.
    const double td = zbench::time_runs(restore_all);
    // the records came back
    for (size_t i = 0; i < b.bufs.size(); ++i) {
        zbench::Bytes back;
        // The check runs after the timed in-place restores: each block's records, joined together,
        // must equal its plain entry.
        b.bufs[i]->begin_read(b.bufs[i]->record_count());
        while (b.bufs[i]->has_next()) {
            auto v = b.bufs[i]->next_record();
            back.insert(back.end(), v.bytes.begin(), v.bytes.end());
        }
        if (back != b.plain[i]) throw std::runtime_error("records differ");
    }
    size_t stored = 0;
    for (int32_t l : lens) stored += static_cast<size_t>(l);
    // The ratio is record bytes over the sum of compressed lengths: 1,000,000 bytes stored in
    // 250,000 gives 4.0.
    m.ratio = double(b.bytes) / double(stored);
    m.comp_mbs = double(b.bytes) / 1e6 / tc;
    m.decomp_mbs = double(b.bytes) / 1e6 / td;
    return m;
}

} // namespace nucbench
