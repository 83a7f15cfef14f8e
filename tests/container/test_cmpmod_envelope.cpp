// The mode-3 block envelope: sampled checksums, layout, round trips over
// many sizes and all three kinds, small and empty blocks, the tail region,
// real adc blocks, the header bytes, the writer's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <vector>

#include "container/cmpmod_params.h"
#include "container/zrkmod_buffer.h"
#include "envelope_test_util.h"
#include "nucmod_adc.h"

namespace {

using envtest::Bytes;
using envtest::Side;
using namespace zark::cmp;
namespace fp = zark::cmp::params;

constexpr int32_t kKinds[] = {ZK_SECURITY_NONE, ZK_SECURITY_KIND1, ZK_SECURITY_AES};

uint16_t x25(const Bytes &b)
{
    ZkCrc16 r = 0;
    const auto n = static_cast<int32_t>(b.size());
    zarkcrc(b.data(), &n, &r);
    return r;
}

Bytes pattern(size_t n, unsigned mul = 7, unsigned add = 3)
{
    Bytes b;
    b.reserve(n);
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i * mul + add));
    return b;
}

// ---------------------------------------------------------------------------
// crc16_251 and storchen
// ---------------------------------------------------------------------------

TEST(SampledChecksums, Crc16OverEvery251stByteIsX25OfThoseBytes)
{
    // The published check value of CRC-16/X-25 for "1" alone, and so for
    // "123456789" (n up to 251 takes only the first byte).
    const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc16_251(nullptr, digits.data(), 9), x25(Bytes{'1'}));
    EXPECT_EQ(crc16_251(nullptr, digits.data(), 0), 0u);
    EXPECT_EQ(crc16_251(nullptr, digits.data(), -5), 0u);

    std::mt19937 rng(251);
    for (size_t n : {1u, 250u, 251u, 252u, 502u, 503u, 5000u, 102664u}) {
        const Bytes b = envtest::random_bytes(rng, n);
        Bytes picked;
        for (size_t i = 0; i < n; i += 251) picked.push_back(b[i]);
        EXPECT_EQ(crc16_251(nullptr, b.data(), static_cast<int32_t>(n)), x25(picked)) << n;
    }
}

// The positions storchen reads for n bytes, from the fixed start offsets
// and stride, plus the last byte.
std::set<int32_t> storchen_positions(int32_t n)
{
    std::set<int32_t> s;
    for (int32_t o : fp::kSampleOffsets)
        if (n >= o + 2)
            for (int32_t i = o; i < n; i += fp::kSampleStride) s.insert(i);
    if (n > 0) s.insert(n - 1);
    return s;
}

TEST(SampledChecksums, StorchenReadsExactlyItsSamplePositions)
{
    std::mt19937 rng(89);
    for (int32_t n : {1, 2, 5, 6, 8, 9, 47, 90, 300, 2000}) {
        const Bytes b = envtest::random_bytes(rng, static_cast<size_t>(n));
        const uint32_t base = storchen(nullptr, b.data(), n);
        const auto sampled = storchen_positions(n);
        for (int32_t i = 0; i < n; ++i) {
            Bytes m(b);
            m[i] ^= 0x5A;
            EXPECT_EQ(storchen(nullptr, m.data(), n) != base, sampled.count(i) == 1) << "n " << n << " position " << i;
        }
    }
}

TEST(SampledChecksums, GoldenValues)
{
    // Pinned for good: files carry these values.
    const Bytes b = pattern(1000);
    EXPECT_EQ(storchen(nullptr, b.data(), 0), ~fp::kSampleStart);
    EXPECT_EQ(storchen(nullptr, b.data(), 8), 0xE4CE9726u);
    EXPECT_EQ(storchen(nullptr, b.data(), 1000), 0xDC7DAFCAu);
    EXPECT_EQ(crc16_251(nullptr, b.data(), 1000), 0x6177u);
}

// ---------------------------------------------------------------------------
// Header bytes
// ---------------------------------------------------------------------------

TEST(EnvelopeHeader, BlockHeaderBytes)
{
    struct Case {
        uint8_t template_byte1;
        bool enciphered;
        int32_t count;
        Bytes bytes;
    };
    const uint8_t flag = 0x8A; // 0x88 + ASCII
    const Case cases[] = {
        {0x20, false, 4095, {0x8A, 0x2F, 0xFF}},
        {0x60, true, 4095, {0x8A, 0x7F, 0xFF, 0x00}},
        {0x20, true, 4095, {0x8A, 0x3F, 0xFF}},
        {0x20, false, 1, {0x8E, 0x20}},
        {0x60, true, 1, {0x8E, 0x70, 0x00}},
        {0x20, false, 2, {0x8A, 0x20, 0x02}},
        {0x20, false, 0, {0x8A, 0x20, 0x00}},
        {0x20, true, 256, {0x8A, 0x31, 0x00}},
    };
    for (const auto &c : cases) {
        uint8_t out[4] = {};
        const int32_t h = mode3_block_header(flag, c.template_byte1, c.enciphered, c.count, out);
        EXPECT_EQ(Bytes(out, out + h), c.bytes) << c.count;
        // The K the header announces is the K the writer uses.
        const int32_t kind = (c.template_byte1 & 0x40) ? 2 : c.enciphered ? 1 : 0;
        EXPECT_EQ(envelope_k_for_header(out[1]), envelope_k(kind));
    }
}

// ---------------------------------------------------------------------------
// Layout of a sealed envelope
// ---------------------------------------------------------------------------

TEST(EnvelopeLayout, PrefixAndTrailerFields)
{
    for (int32_t kind : kKinds) {
        SCOPED_TRACE(kind);
        Side w(kind, "layout");
        w->BlockCounter = 0x0000000180000005LL;
        w->HostHash = 0xCAFEF00Du;
        const Bytes block = pattern(300);
        const auto s = envtest::seal(w.get(), block, 0x012345, 0x00BC);
        ASSERT_EQ(s.rc, 0);
        const int32_t k = envelope_k(kind);
        const int32_t d = 300;
        ASSERT_EQ(s.env.size(), size_t(d + k + 34));
        EXPECT_EQ(k + 8, kind == 0 ? 20 : kind == 1 ? 27 : 42);
        const uint8_t *p = s.env.data();
        const uint8_t *t = p + 26 + d;
        const uint32_t len = uint32_t(d + 30 + k);
        EXPECT_EQ(envtest::be32(p), len);
        EXPECT_EQ(len, uint32_t(d + (kind == 0 ? 42 : kind == 1 ? 49 : 64)));
        EXPECT_EQ(p[4], k);
        EXPECT_EQ(Bytes(p + 5, p + 8), (Bytes{0x01, 0x23, 0x45})); // the method's bytes stay
        EXPECT_EQ(envtest::be32(p + 8), 0x80000005u);             // counter before its increment
        EXPECT_EQ(envtest::be32(p + 12), fp::host_field(0xCAFEF00Du, 0x80000005u));
        const uint16_t c = x25(Bytes(p, p + 16));
        EXPECT_EQ(p[16] << 8 | p[17], c);
        EXPECT_EQ(w->BlockCounter, 0x0000000180000006LL);
        EXPECT_EQ(envtest::be32(t), w->ChainValue);
        EXPECT_EQ(t[k], k);
        EXPECT_EQ(uint32_t(t[k + 1] << 16 | t[k + 2] << 8 | t[k + 3]), len);
        EXPECT_EQ(Bytes(t + k + 4, t + k + 8), (Bytes{'Z', 'A', 'R', 'K'}));

        // The check area deciphers to its CRC and its layout bytes.
        Bytes area(t + 4, t + k - 2);
        ZkCrc16 crc = 0;
        const auto n = static_cast<int32_t>(area.size());
        zarkcri(area.data(), &n, &crc);
        EXPECT_EQ(t[k - 2] << 8 | t[k - 1], crc);
        if (kind == 1) {
            EXPECT_EQ(area[6], 0x0A);
            EXPECT_EQ(Bytes(area.begin() + 7, area.begin() + 13), Bytes(w->SectionArea, w->SectionArea + 6));
        }
        if (kind == 2) {
            EXPECT_EQ(area[5], 0x00);
            EXPECT_EQ(area[6], 0x21);
            EXPECT_EQ(area[11], 0x17);
        }
    }
}

// ---------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------

TEST(EnvelopeRoundTrip, ManySizesInFileOrder)
{
    std::vector<int32_t> sizes = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65, 66, 127, 255,
                                  256, 257, 500, 1000, 4096, 4099, 65536};
    std::mt19937 rng(4103);
    for (int i = 0; i < 20; ++i) sizes.push_back(static_cast<int32_t>(rng() % 20000));
    for (int32_t kind : kKinds) {
        SCOPED_TRACE(kind);
        sizes.push_back(kAreaBytes - envelope_k(kind) - 8); // the largest block that fits
        Side w(kind, "round trip password");
        Side r(kind, "round trip password");
        w->BlockCounter = static_cast<int64_t>(rng());
        for (int32_t d : sizes) {
            SCOPED_TRACE(d);
            const Bytes block = envtest::random_bytes(rng, static_cast<size_t>(d));
            const uint32_t usize = rng() & 0xFFFFFF;
            const auto lss = static_cast<uint16_t>(rng() % (d + 1)); // the length section is part of D
            const auto s = envtest::seal(w.get(), block, usize, lss);
            ASSERT_EQ(s.rc, 0);
            const auto o = envtest::open(r.get(), s.env, envtest::header_byte1(kind), kind);
            ASSERT_EQ(o.rc, 0);
            ASSERT_EQ(o.d, d);
            EXPECT_TRUE(o.block() == block);
            EXPECT_EQ(uint32_t(o.buf[5] << 16 | o.buf[6] << 8 | o.buf[7]), usize);
            EXPECT_EQ(uint16_t(o.buf[24] << 8 | o.buf[25]), lss);
            EXPECT_EQ(r->ChainValue, w->ChainValue);
            if (kind == 1) { // the trailer MAC needs the same 12 bytes on both sides
                EXPECT_EQ(Bytes(r->SectionArea, r->SectionArea + 12), Bytes(w->SectionArea, w->SectionArea + 12));
            }
        }
        sizes.pop_back();
    }
}

TEST(EnvelopeRoundTrip, SameBlockTwiceGivesOtherBytes)
{
    // The counter, the chain and (AES) the block chain make every envelope
    // of a container differ, even for the same block.
    for (int32_t kind : kKinds) {
        Side w(kind, "pw");
        const Bytes block = pattern(200);
        const auto a = envtest::seal(w.get(), block);
        const auto b = envtest::seal(w.get(), block);
        ASSERT_EQ(a.rc, 0);
        ASSERT_EQ(b.rc, 0);
        EXPECT_NE(Bytes(a.env.begin() + 18, a.env.end() - 8), Bytes(b.env.begin() + 18, b.env.end() - 8)) << kind;
    }
}

TEST(EnvelopeRoundTrip, RealAdcBlocks)
{
    std::mt19937 rng(3);
    for (int32_t kind : kKinds) {
        SCOPED_TRACE(kind);
        Side w(kind, "adc");
        Side r(kind, "adc");
        void *coder = nullptr;
        ASSERT_EQ(nucopn_adc(&coder, 0, 1), 0);
        for (uint32_t count : {1u, 2u, 37u, 4095u}) {
            SCOPED_TRACE(count);
            zark::BlockBuffer in;
            ASSERT_TRUE(in.allocate_adc(4095));
            std::vector<Bytes> records;
            for (uint32_t i = 0; i < count; ++i) {
                Bytes rec(rng() % 24, 0);
                for (auto &b : rec) b = static_cast<uint8_t>('a' + rng() % 6);
                ASSERT_EQ(in.add_record(rec), zark::AddResult::Added);
                records.push_back(rec);
            }
            uint32_t coded = in.data_bytes();
            ASSERT_EQ(nuccmp_adc(&coder, in.length_array(), static_cast<int32_t>(count), in.compressed_area(), &coded), 0);
            const auto d = static_cast<int32_t>(coded);
            int32_t n = 0;
            ASSERT_EQ(seal_envelope(w.get(), in.compressed_area(), d, &n), 0);

            zark::BlockBuffer out;
            ASSERT_TRUE(out.allocate_adc(4095));
            const uint8_t *env = in.envelope_prefix();
            const auto len = static_cast<int32_t>(envtest::be32(env));
            ASSERT_EQ(check_envelope_length(len, envtest::header_byte1(kind)), 0);
            std::copy(env, env + n, out.envelope_prefix());
            int32_t got = -1;
            ASSERT_EQ(open_envelope(r.get(), out.compressed_area(), len, envtest::header_byte1(kind), kind, &got), 0);
            ASSERT_EQ(got, d);
            const auto nrec = static_cast<int32_t>(count);
            ASSERT_EQ(nucdcm_adc(&coder, out.compressed_area(), got, out.length_array(), &nrec), 0);
            out.begin_read(count);
            for (const auto &rec : records) {
                const auto v = out.next_record();
                ASSERT_EQ(v.rc, 0);
                EXPECT_TRUE(std::equal(v.bytes.begin(), v.bytes.end(), rec.begin(), rec.end()));
            }
        }
        nuccls_adc(&coder);
    }
}

// ---------------------------------------------------------------------------
// Small blocks and the tail region
// ---------------------------------------------------------------------------

// The envelope with the chain encipherment undone: P[18..25], the data and
// the trailer as they stood after the cipher.
Bytes unchain(const Bytes &env, int32_t d)
{
    Bytes b(env);
    const uint8_t *t = b.data() + 26 + d;
    const uint32_t chain = envtest::be32(t);
    for (int i = 0; i < 4; ++i) b[18 + i] ^= static_cast<uint8_t>(chain >> (24 - 8 * i));
    const int32_t n = d + 8;
    const uint32_t seed = 0xFFFFFFFFu;
    uint32_t crc = 0;
    zrkcri3(b.data() + 18, &n, &crc, &seed);
    return b;
}

TEST(EnvelopeTail, RegionStartsAtTheLast64Bytes)
{
    // D = 64: the whole block is the tail region, its first byte mixed with
    // the prefix CRC's high byte and then enciphered (first key byte 0xFF).
    // D = 65: the region starts at the second byte; the first stays plain.
    for (int32_t d : {64, 65}) {
        Side w(ZK_SECURITY_NONE, "");
        const Bytes block = pattern(static_cast<size_t>(d), 5, 11);
        const auto s = envtest::seal(w.get(), block);
        ASSERT_EQ(s.rc, 0);
        const Bytes u = unchain(s.env, d);
        const uint8_t c_hi = s.env[16];
        const uint8_t *data = u.data() + 26;
        if (d == 64) {
            EXPECT_EQ(data[0], block[0] ^ c_hi ^ 0xFF);
        } else {
            EXPECT_EQ(data[0], block[0]);
            EXPECT_EQ(data[1], block[1] ^ c_hi ^ 0xFF);
        }
    }
}

TEST(EnvelopeTail, SmallAndEmptyBlocksKeepTheirFieldsInThePrefix)
{
    // A block of fewer than four bytes (and the empty block) keeps the tail
    // CRC and the length-section size in P[22..25]; the bytes in front of
    // the block are never touched by the tail region.
    for (int32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        for (int32_t kind : {ZK_SECURITY_NONE, ZK_SECURITY_KIND1}) { // kind 1: D + 4 < 9 is not enciphered
            Side w(kind, "small");
            const Bytes block = pattern(static_cast<size_t>(d), 3, 0x41);
            const auto s = envtest::seal(w.get(), block, 0, 0xBEEF);
            ASSERT_EQ(s.rc, 0);
            EXPECT_EQ(s.env.size(), size_t(d + envelope_k(kind) + 34));
            const Bytes u = unchain(s.env, d);
            // Tail CRC: CRC-16 of the region after the mixing (0 when empty).
            Bytes mixed(block);
            if (d > 0) mixed[0] ^= s.env[16];
            if (d > 1) mixed[1] ^= s.env[17];
            EXPECT_EQ(u[22] << 8 | u[23], d == 0 ? 0 : x25(mixed));
            EXPECT_EQ(u[24] << 8 | u[25], 0xBEEF);
        }
    }
    for (int32_t kind : kKinds) {
        for (int32_t d = 0; d < 4; ++d) {
            Side w(kind, "small"), r(kind, "small");
            const auto s = envtest::seal(w.get(), pattern(static_cast<size_t>(d)), 0, static_cast<uint16_t>(d));
            const auto o = envtest::open(r.get(), s.env, envtest::header_byte1(kind), kind);
            ASSERT_EQ(o.rc, 0) << kind << " " << d;
            EXPECT_TRUE(o.block() == pattern(static_cast<size_t>(d)));
            EXPECT_EQ(o.buf[24] << 8 | o.buf[25], d);
        }
    }
}

// ---------------------------------------------------------------------------
// Writer refusals and the length rule
// ---------------------------------------------------------------------------

TEST(EnvelopeWriter, RefusesWhatAReaderWouldRefuse)
{
    struct Case {
        int32_t kind;
        int32_t encrypted;
        bool keyed;
        int32_t d;
        int32_t rc;
    };
    const Case cases[] = {
        {1, 0, true, 10, 29},  // a SecurityKind without a password
        {2, 0, true, 10, 29},
        {0, 1, true, 10, 29},  // enciphered without a SecurityKind
        {1, 1, false, 10, 29}, // no PasswordTable
        {2, 1, false, 10, 29}, // no file keys
        {0, 0, true, -1, -1},
        {0, 0, true, kAreaBytes - 19, -1},
        {2, 1, true, kAreaBytes - 41, -1},
        {3, 0, true, 10, -1},
        {2, 1, true, 0x1233, -1}, // AES: the length-section size (0x1234) above D
    };
    for (const auto &c : cases) {
        Side w(c.kind, "pw", c.keyed);
        w->Encrypted = c.encrypted;
        w->BlockCounter = 77;
        const int32_t k = std::max(envelope_k(c.kind), 12);
        Bytes buf(static_cast<size_t>(26 + std::max(c.d, 0) + k + 8), 0x5A);
        buf[24] = c.d == 0x1233 ? 0x12 : 0x00;
        buf[25] = c.d == 0x1233 ? 0x34 : 0x00;
        const Bytes before(buf);
        int32_t n = -1;
        EXPECT_EQ(seal_envelope(w.get(), buf.data() + 26, c.d, &n), c.rc) << c.kind << " " << c.d;
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(buf == before);
        EXPECT_EQ(w->BlockCounter, 77);
    }
    int32_t n = 0;
    uint8_t b[64] = {};
    EXPECT_EQ(seal_envelope(nullptr, b + 26, 0, &n), -1);
}

TEST(EnvelopeReader, LengthRuleBeforeAnyCopy)
{
    for (int32_t kind : kKinds) {
        const uint8_t byte1 = envtest::header_byte1(kind);
        const int32_t k = envelope_k(kind);
        EXPECT_EQ(check_envelope_length(30 + k - 1, byte1), 11);
        EXPECT_EQ(check_envelope_length(30 + k, byte1), 0); // the empty block
        EXPECT_EQ(check_envelope_length(kAreaBytes + 22, byte1), 0);
        EXPECT_EQ(check_envelope_length(kAreaBytes + 23, byte1), 11);
        EXPECT_EQ(check_envelope_length(-1, byte1), 11);
        EXPECT_EQ(check_envelope_length(INT32_MIN, byte1), 11);
        EXPECT_EQ(check_envelope_length(INT32_MAX, byte1), 11);
    }
}

} // namespace
