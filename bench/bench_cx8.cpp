// cx8 beside zlib raw deflate level 6 on the same blocks: the records of
// each data set are collected into block buffers of 32 KiB as the record
// interface collects them (at most 255 records, the budget rule), each
// block is compressed with nuccmp and restored with nucdcm; deflate codes
// the same blocks' record bytes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "container/zrkmod_buffer.h"
#include "nucmod.h"
#include "zbench.h"

namespace {

constexpr uint32_t kBlockSize = 32768;

struct Handle {
    void *slot = nullptr;
    explicit Handle(int32_t mode)
    {
        int32_t rc = 0, method = ZK_METHOD_CX8, charset = ZK_CHARSET_ASCII, show = 0;
        nucopn(&slot, &rc, &mode, &method, &charset, &show);
        if (rc != 0) throw std::runtime_error("nucopn");
    }
    ~Handle()
    {
        int32_t rc = 0, t = 0;
        nuccls(&slot, &rc, &t);
    }
};

struct Blocks {
    std::vector<zark::BlockBuffer> write, read;
    std::vector<int32_t> count, length, order;
    std::vector<zbench::Bytes> record_bytes; // for deflate
};

Blocks collect(const zbench::DataSet &ds)
{
    Blocks b;
    auto open_block = [&] {
        b.write.emplace_back();
        if (!b.write.back().allocate_matrix(kBlockSize, 255)) throw std::bad_alloc();
        b.record_bytes.emplace_back();
    };
    open_block();
    for (const auto &r : ds.records) {
        const size_t len = std::min<size_t>(r.size(), kBlockSize - 7);
        std::span<const uint8_t> rec(r.data(), len);
        if (b.write.back().add_record(rec) == zark::AddResult::BlockFull) {
            open_block();
            b.write.back().add_record(rec);
        }
        b.record_bytes.back().insert(b.record_bytes.back().end(), rec.begin(), rec.end());
    }
    for (auto &w : b.write) {
        w.finish_block();
        b.count.push_back(static_cast<int32_t>(w.record_count()));
        b.read.emplace_back();
        if (!b.read.back().allocate_matrix(kBlockSize, 255)) throw std::bad_alloc();
    }
    b.length.resize(b.write.size());
    b.order.resize(b.write.size());
    return b;
}

void run()
{
    Handle enc(ZK_OPEN_WRITE), dec(ZK_OPEN_READ);
    for (const auto &ds : zbench::datasets()) {
        Blocks b = collect(ds);
        const size_t nblocks = b.write.size();
        auto compress_all = [&] {
            for (size_t i = 0; i < nblocks; ++i) {
                int32_t rc = 0;
                b.order[i] = 1;
                nuccmp(&enc.slot, &rc, &b.length[i], b.write[i].compressed_area(), &b.order[i],
                       &b.count[i], b.write[i].matrix());
                if (rc != 0) throw std::runtime_error("nuccmp");
            }
        };
        compress_all();
        size_t in_total = 0, out_total = 0;
        for (size_t i = 0; i < nblocks; ++i) {
            std::memcpy(b.read[i].compressed_area(), b.write[i].compressed_area(),
                        static_cast<size_t>(b.length[i]));
            in_total += b.record_bytes[i].size();
            out_total += static_cast<size_t>(b.length[i]);
        }
        auto restore_all = [&] {
            for (size_t i = 0; i < nblocks; ++i) {
                int32_t rc = 0;
                nucdcm(&dec.slot, &rc, &b.length[i], b.read[i].compressed_area(), &b.order[i],
                       &b.count[i], b.read[i].matrix());
                if (rc != 0) throw std::runtime_error("nucdcm");
            }
        };
        // Check the round trip once before timing.
        restore_all();
        for (size_t i = 0; i < nblocks; ++i) {
            zbench::Bytes back;
            b.read[i].begin_read(static_cast<uint32_t>(b.count[i]));
            while (b.read[i].has_next()) {
                const auto v = b.read[i].next_record();
                back.insert(back.end(), v.bytes.begin(), v.bytes.end());
            }
            if (back != b.record_bytes[i]) throw std::runtime_error("cx8 round trip differs");
        }

        zbench::Measure m;
        const double tc = zbench::time_runs(compress_all);
        const double td = zbench::time_runs(restore_all);
        m.ratio = double(in_total) / double(out_total);
        m.comp_mbs = double(in_total) / 1e6 / tc;
        m.decomp_mbs = double(in_total) / 1e6 / td;
        const zbench::Measure z = zbench::zlib_raw_deflate(b.record_bytes, 6);
        zbench::row("cx8", ds.name, "cx8 32K", m);
        zbench::row("cx8", ds.name, "deflate-6 same blocks", z);
        char line[200];
        std::snprintf(line, sizeof line,
                      "%zu blocks, %.0f records/block; compress %.1fx deflate-6 (goal >= 8: %s), "
                      "decompress %.2fx inflate (goal >= 1: %s)",
                      nblocks, double(ds.records.size()) / double(nblocks), m.comp_mbs / z.comp_mbs,
                      m.comp_mbs >= 8 * z.comp_mbs ? "met" : "missed", m.decomp_mbs / z.decomp_mbs,
                      m.decomp_mbs >= z.decomp_mbs ? "met" : "missed");
        zbench::note(line);
    }
}

const zbench::Registrar reg("cx8", 10, run);

} // namespace
