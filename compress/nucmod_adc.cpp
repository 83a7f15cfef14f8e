// Method adc: the handle AdcState and the block framing (length section,
// data section, envelope prefix bytes 5-7 and 24-25).
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/zk_boundary.h"
#include "compress/nucmod_adc_model.h"

namespace {

using namespace zark::adc;

constexpr int32_t kRecordLimit = ZK_MAX_ADC_RECORDS;
constexpr uint32_t kAreaBytes = ZK_ADC_BLOCK_AREA_BYTES;

// Prefix bytes 5-7 and 24-25 lie 21 and 2 bytes before the block.
constexpr std::ptrdiff_t kPrefixDataCount = 5 - ZK_ADC_PREFIX_BYTES;
// Both offsets are negative, so every write and read through them lands in front of out or in: the
// block pointers given here must have the envelope prefix in the bytes before them.
constexpr std::ptrdiff_t kPrefixLengthSize = 24 - ZK_ADC_PREFIX_BYTES;

// The data bytes sit at a fixed byte offset from the start of the lengths array, so one caller
// area carries both the record lengths and the data they describe.
uint8_t *data_area(int32_t *lengths)
{
    return reinterpret_cast<uint8_t *>(lengths) + ZK_ADC_DATA_OFFSET;
}
const uint8_t *data_area(const int32_t *lengths)
{
    return reinterpret_cast<const uint8_t *>(lengths) + ZK_ADC_DATA_OFFSET;
}

} // namespace

extern "C" {

// *slot takes the allocation before the null test, so a failed open leaves the slot null; each new
// state gets its own copy of kStab and kCtab.
static int nucopn_adc_body(void **slot, int32_t flags, int32_t charset)
{
    if (slot == nullptr) return -1;
    auto *st = static_cast<AdcState *>(std::calloc(1, sizeof(AdcState)));
    *slot = st;
    if (st == nullptr) return -1;
    st->self = st;
    st->flags = flags;
    st->charset = charset;
    std::memcpy(st->stab, kStab.data(), sizeof st->stab);
    std::memcpy(st->ctab, kCtab.data(), sizeof st->ctab);
    st->bit_word = 0;
    return 0;
}

extern "C" int nucopn_adc(void **slot, int32_t flags, int32_t charset)
{
    return zark::answer_or(-1, [&] { return nucopn_adc_body(slot, flags, charset); });
}

static int nuccls_adc_body(void **slot)
{
    AdcState *st = state_of(slot);
    if (st == nullptr) return -1;
    st->self = nullptr;
    std::free(st);
    return 0;
}

extern "C" int nuccls_adc(void **slot)
{
    return zark::answer_or(-1, [&] { return nuccls_adc_body(slot); });
}

// Builds the block as a length section of l bytes at out, followed by a data section of e bytes.
// *inout_len brings the data count d in and takes l + e out; d goes to prefix bytes 5-7 and l to
// bytes 24-25.
static int nuccmp_adc_body(void **slot, const int32_t *lengths, int32_t nrec, uint8_t *out,
                           uint32_t *inout_len)
{
    AdcState *st = state_of(slot);
    if (st == nullptr || lengths == nullptr || out == nullptr || inout_len == nullptr) return -1;
    const uint32_t d = *inout_len;
    if (nrec < 1 || nrec > kRecordLimit || d > uint32_t(ZK_ADC_DATA_BYTES)) return -1;
    // The length planes are coded with the bare coder, which is safe only
    // while the top plane is all zero: a coded stream that began like a
    // back-end prefix would be read as one.
    for (int32_t i = 0; i < nrec; ++i)
        if (lengths[i] < 0 || lengths[i] > ZK_ADC_DATA_BYTES) return -1;

    out[kPrefixDataCount] = static_cast<uint8_t>(d >> 16);
    out[kPrefixDataCount + 1] = static_cast<uint8_t>(d >> 8);
    out[kPrefixDataCount + 2] = static_cast<uint8_t>(d);

    uint32_t l;
    // A single length goes as four raw big-endian bytes, and the decoder takes four bytes for it
    // whatever prefix bytes 24-25 say.
    if (nrec == 1) {
        store_be32(out, static_cast<uint32_t>(lengths[0]));
        l = 4;
    } else {
        // Four byte planes of the lengths, most significant plane first.
        const uint32_t n = static_cast<uint32_t>(nrec);
        // Example: lengths 300, 5 and 70000 give the planes 00 00 00, 00 00 01, 01 00 11 and 2C 05
        // 70 in work, so equal high bytes lie next to each other.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t v = static_cast<uint32_t>(lengths[i]);
            st->work[i] = static_cast<uint8_t>(v >> 24);
            st->work[n + i] = static_cast<uint8_t>(v >> 16);
            st->work[2 * n + i] = static_cast<uint8_t>(v >> 8);
            st->work[3 * n + i] = static_cast<uint8_t>(v);
        }
        unsigned in = 4 * n;
        unsigned coded = kAreaBytes;
        zrkadcc(slot, st->work, &in, out, &coded);
        l = coded;
    }
    out[kPrefixLengthSize] = static_cast<uint8_t>(l >> 8);
    out[kPrefixLengthSize + 1] = static_cast<uint8_t>(l);

    const uint8_t *data = data_area(lengths);
    uint32_t e;
    // A raw data section is marked only by its size: the decoder treats a section of at least d
    // bytes as raw.
    if (st->flags == ZK_ADC_STORE_FLAG) {
        std::memcpy(out + l, data, d);
        e = d;
    } else if (d == 0) {
        e = 0;
    } else {
        unsigned in = d;
        unsigned coded = kAreaBytes - l;
        zrkxadcc(slot, data, &in, out + l, &coded);
        e = coded;
        // Example: with d = 1000, a coded size of 1000 is replaced by the raw bytes, because only
        // a section shorter than d is decoded on the way back.
        if (e >= d) {
            std::memcpy(out + l, data, d);
            e = d;
        }
    }
    *inout_len = l + e;
    return 0;
}

extern "C" int nuccmp_adc(void **slot, const int32_t *lengths, int32_t nrec, uint8_t *out,
                          uint32_t *inout_len)
{
    return zark::answer_or(-1, [&] { return nuccmp_adc_body(slot, lengths, nrec, out, inout_len); });
}

static int nucdcm_adc_body(void **slot, const uint8_t *in, int32_t blocklen, int32_t *lengths,
                           const int32_t *nrec)
{
    AdcState *st = state_of(slot);
    if (st == nullptr || in == nullptr || lengths == nullptr || nrec == nullptr) return -1;
    const int32_t n = *nrec;
    if (n < 1 || n > kRecordLimit || blocklen < 0 || uint32_t(blocklen) > kAreaBytes)
        return ZK_ADC_DAMAGED;
    const uint32_t b = static_cast<uint32_t>(blocklen);

    // Length section.
    uint32_t l;
    if (n == 1) {
        if (b < 4) return ZK_ADC_DAMAGED;
        lengths[0] = static_cast<int32_t>(uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 |
                                          uint32_t(in[2]) << 8 | in[3]);
        l = 4;
    } else {
        // With several records the length section's size comes from prefix bytes 24-25, and it may
        // not exceed the block.
        l = uint32_t(in[kPrefixLengthSize]) << 8 | in[kPrefixLengthSize + 1];
        if (l > b) return ZK_ADC_DAMAGED;
        int rc = 0;
        unsigned inlen = l;
        unsigned got = ZK_ADC_WORK_BYTES;
        zrkadcd(slot, &rc, in, &inlen, st->work, &got);
        if (rc != 0) return rc;
        const uint32_t un = static_cast<uint32_t>(n);
        // The decoded planes must hold exactly four bytes per record, or the lengths cannot be put
        // together.
        if (got != 4 * un) return ZK_ADC_COUNT_MISMATCH;
        for (uint32_t i = 0; i < un; ++i)
            lengths[i] = static_cast<int32_t>(
                uint32_t(st->work[i]) << 24 | uint32_t(st->work[un + i]) << 16 |
                uint32_t(st->work[2 * un + i]) << 8 | st->work[3 * un + i]);
    }

    // Data section.
    const uint32_t d = uint32_t(in[kPrefixDataCount]) << 16 |
                       uint32_t(in[kPrefixDataCount + 1]) << 8 | in[kPrefixDataCount + 2];
    if (d > uint32_t(ZK_ADC_DATA_BYTES)) return ZK_ADC_COUNT_MISMATCH;
    uint8_t *data = data_area(lengths);
    // e is whatever follows the length section; e >= d selects raw, and bytes past the first d are
    // ignored.
    const uint32_t e = b - l;
    if (e >= d) {
        std::memcpy(data, in + l, d);
    } else {
        int rc = 0;
        unsigned inlen = e;
        unsigned got = ZK_ADC_DATA_BYTES;
        zrkadcd(slot, &rc, in + l, &inlen, data, &got);
        if (rc != 0) return rc;
        if (got != d) return ZK_ADC_COUNT_MISMATCH;
    }

    // The encoder accepts only lengths up to the data area size, so a first length with a nonzero
    // top byte marks a block that is passed to ZRKREBLD, with the data and the work area, before
    // the checks below.
    if (static_cast<uint32_t>(lengths[0]) >> 24 != 0) {
        int32_t rc = 0;
        const int32_t dd = static_cast<int32_t>(d);
        ZRKREBLD(&rc, &n, lengths, &dd, data, st->work);
        if (rc != 0) return rc;
    }

    // Every length must lie in range and together they must cover exactly d bytes; the 64-bit sum
    // keeps many in-range lengths from wrapping.
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (lengths[i] < 0 || lengths[i] > ZK_ADC_DATA_BYTES) return ZK_ADC_COUNT_MISMATCH;
        sum += lengths[i];
    }
    return sum == int64_t(d) ? 0 : ZK_ADC_COUNT_MISMATCH;
}

extern "C" int nucdcm_adc(void **slot, const uint8_t *in, int32_t blocklen, int32_t *lengths,
                          const int32_t *nrec)
{
    return zark::answer_or(-1, [&] { return nucdcm_adc_body(slot, in, blocklen, lengths, nrec); });
}

} // extern "C"
