// Random cx8 blocks through the block buffer, nuccmp and nucdcm: 1 to 255
// records, lengths 0 to S - 7, block sizes from 2048 to 2621440, both
// character sets, content biased to runs, shared columns and trailing
// repeats. Every record must come back, the encoder must leave the matrix
// as it found it, and restoring works both in a fresh buffer full of
// garbage and in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "nuc_test_util.h"

using namespace nuctest;

namespace {

uint32_t max_record(uint32_t s) { return std::min<uint32_t>(s - 7, 32764); }

// A record derived from a template: a few bytes changed, sometimes cut
// short, sometimes ended by a run of its last byte.
Bytes variant(std::mt19937 &g, const Bytes &base, uint32_t limit)
{
    Bytes r = base;
    if (!r.empty()) {
        const size_t changes = g() % 4;
        for (size_t i = 0; i < changes; ++i) r[g() % r.size()] = static_cast<uint8_t>(g());
        if (g() % 4 == 0) r.resize(g() % (r.size() + 1));
    }
    if (g() % 3 == 0) {
        const uint8_t last = r.empty() ? static_cast<uint8_t>(g()) : r.back();
        r.insert(r.end(), 1 + g() % 300, last);
    }
    if (r.size() > limit) r.resize(limit);
    return r;
}

std::vector<Bytes> make_records(std::mt19937 &g, uint32_t s, int32_t charset, int profile)
{
    const uint32_t limit = max_record(s);
    const uint32_t n = g() % 5 == 0 ? 255 : 1 + g() % 255;
    std::vector<Bytes> recs;
    switch (profile) {
    case 0: { // one record as long as the block admits
        Bytes r = biased_bytes(g, limit, charset);
        if (g() % 2) std::fill(r.end() - std::min<size_t>(r.size(), g() % 400), r.end(), r.back());
        recs.push_back(r);
        break;
    }
    case 1: { // records of one length with shared columns
        const uint32_t len = g() % std::min<uint32_t>(limit + 1, s / n + 1);
        const Bytes base = biased_bytes(g, len, charset);
        for (uint32_t i = 0; i < n; ++i) {
            Bytes r = base;
            for (size_t k = 0; k < 3 && !r.empty(); ++k) r[g() % r.size()] = static_cast<uint8_t>(g());
            recs.push_back(r);
        }
        break;
    }
    case 2: { // variants of a template
        const Bytes base = biased_bytes(g, g() % std::min<uint32_t>(limit + 1, 2 * s / n + 1), charset);
        for (uint32_t i = 0; i < n; ++i) recs.push_back(variant(g, base, limit));
        break;
    }
    default: { // unrelated lengths, many empty or short
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t cap = g() % 8 == 0 ? limit : std::min<uint32_t>(limit, 64);
            recs.push_back(biased_bytes(g, g() % 4 == 0 ? 0 : g() % (cap + 1), charset));
        }
        break;
    }
    }
    return recs;
}

void round_trip(std::mt19937 &g, uint32_t s, int32_t method, int32_t charset, int profile)
{
    Nuc nuc(ZK_OPEN_UPDATE, method, charset);
    ASSERT_EQ(nuc.rc, 0);
    zark::BlockBuffer buf;
    ASSERT_TRUE(buf.allocate_matrix(s, 255));
    // Garbage where earlier blocks would have left bytes.
    for (uint32_t i = 0; i < s; i += 4) std::memset(buf.rows() + i, static_cast<int>(g()), 4);

    std::vector<Bytes> recs;
    for (const Bytes &r : make_records(g, s, charset, profile)) {
        const zark::AddResult a = buf.add_record(r);
        if (a == zark::AddResult::BlockFull) break;
        ASSERT_EQ(a, zark::AddResult::Added);
        recs.push_back(r);
    }
    buf.finish_block();
    int32_t n = static_cast<int32_t>(recs.size());
    const size_t used = static_cast<size_t>(buf.matrix()[n].row - buf.data());
    // Descriptors, rows and the spare bytes behind the last row (those that
    // lie before the compressed-block area, which the encoder fills).
    const Bytes before(buf.data(), buf.data() + std::min<size_t>(used + 7, ZK_MATRIX_HEADER_BYTES + s));

    int32_t rc = -2, len = 0, ro = 1;
    nuccmp(&nuc.slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
    ASSERT_EQ(rc, 0);
    ASSERT_GT(len, 0);
    ASSERT_LE(static_cast<size_t>(len), buf.compressed_capacity());
    ASSERT_EQ(std::memcmp(before.data(), buf.data(), before.size()), 0) << "matrix changed";
    if (n == 1) {
        ASSERT_EQ(ro, 0);
    }

    const Bytes block(buf.compressed_area(), buf.compressed_area() + len);
    const Restored fresh = decompress(nuc, s, block, ro, n, g());
    ASSERT_EQ(fresh.rc, 0);
    ASSERT_EQ(fresh.records.size(), recs.size());
    for (size_t i = 0; i < recs.size(); ++i) ASSERT_EQ(fresh.records[i], recs[i]) << "record " << i;

    // In place: garbage over the rows and descriptors, the block where
    // the encoder left it.
    for (uint32_t i = 0; i < s; i += 4) std::memset(buf.rows() + i, static_cast<int>(g()), 4);
    std::memset(buf.matrix(), 0x5A, ZK_MATRIX_HEADER_BYTES);
    rc = 3;
    nucdcm(&nuc.slot, &rc, &len, buf.compressed_area(), &ro, &n, buf.matrix());
    ASSERT_EQ(rc, 0);
    buf.begin_read(static_cast<uint32_t>(n));
    for (size_t i = 0; i < recs.size(); ++i) {
        const zark::RecordView v = buf.next_record();
        ASSERT_EQ(v.rc, 0);
        ASSERT_TRUE(std::equal(v.bytes.begin(), v.bytes.end(), recs[i].begin(), recs[i].end()))
            << "record " << i << " in place";
    }
}

} // namespace

TEST(Cx8RoundTrip, RandomBlocksOverBlockSizes)
{
    struct Size { uint32_t s; int blocks; };
    const Size sizes[] = {{2048, 160}, {4096, 120}, {6144, 80}, {16384, 60},
                          {32768, 40}, {65536, 24}, {262144, 8}, {2621440, 4}};
    std::mt19937 g(20240601);
    for (const auto &sz : sizes) {
        for (int32_t charset : {0, 1}) {
            for (int i = 0; i < sz.blocks; ++i) {
                SCOPED_TRACE(testing::Message() << "S " << sz.s << " charset " << charset << " block " << i);
                round_trip(g, sz.s, ZK_METHOD_CX8, charset, i % 4);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// The block coders are shared by cx7 and vr8: the same blocks with their
// segment coders.
TEST(MatrixBlockRoundTrip, Cx7AndVr8)
{
    struct Size { uint32_t s; int blocks; };
    const Size sizes[] = {{2048, 40}, {6144, 24}, {32768, 12}, {262144, 3}, {2621440, 1}};
    std::mt19937 g(77);
    for (int32_t method : {ZK_METHOD_CX7, ZK_METHOD_VR8}) {
        for (const auto &sz : sizes) {
            for (int32_t charset : {0, 1}) {
                for (int i = 0; i < sz.blocks; ++i) {
                    SCOPED_TRACE(testing::Message() << "method " << method << " S " << sz.s
                                                    << " charset " << charset << " block " << i);
                    round_trip(g, sz.s, method, charset, i % 4);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}
