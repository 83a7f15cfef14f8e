// zark - block elements: the block header and the block data in both
// encodings and, for adc, the block envelope (cmpput, cmpget, getma8,
// getma7).
#include <algorithm>
#include <cstring>

#include "common/zk_boundary.h"
#include "container/cmpmod_envelope.h"
#include "container/cmpmod_internal.h"
#include "container/cmpmod_order.h"

namespace zark::cmp {

namespace {

// cmpput refuses a bitmap longer than this before it writes anything.
constexpr int32_t kBitmapMax = 2049;
// The largest piece length the two-byte prefix of put_block8 can carry: 7 bits in the first byte
// and 8 in the second.
constexpr int32_t kPieceLengthMax = 32767;

bool aes_header(const CmpControl *c)
{
    return c->ContainerMethod == ZK_METHOD_ADC && c->SecurityKind == ZK_SECURITY_AES;
}

// The segments of a method block: a 16-bit length and its bytes each,
// filling the block exactly; every length 1..max.
int32_t check_segments(std::span<const uint8_t> block, int32_t max, int32_t too_long)
{
    std::size_t at = 0;
    while (at < block.size()) {
        // A single byte left over cannot hold a 16-bit length, so the block is malformed.
        if (block.size() - at < 2) return ZK_CMP_RC_BAD_BLOCK;
        const auto n = static_cast<int32_t>(be16(block.data() + at));
        if (n == 0) return ZK_CMP_RC_BAD_BLOCK; // would read as the end of the block
        if (n > max) return too_long;
        // The segment's bytes must lie wholly inside the block; for a 5-byte block whose first
        // length reads 4, only 3 bytes follow the length, so the block is refused.
        if (block.size() - at - 2 < static_cast<std::size_t>(n)) return ZK_CMP_RC_BAD_BLOCK;
        at += 2 + static_cast<std::size_t>(n);
    }
    return 0;
}

// Does no bounds checks of its own, so the block must first have passed check_segments; put_block8
// and put_block7 both run that check before they call this. The first nonzero return from each
// stops the walk and is passed on.
template <class Each> int32_t for_each_segment(std::span<const uint8_t> block, Each each)
{
    std::size_t at = 0;
    while (at < block.size()) {
        const auto n = be16(block.data() + at);
        const int32_t rc = each(block.subspan(at + 2, n));
        if (rc != 0) return rc;
        at += 2 + n;
    }
    return 0;
}

// Fills and writes the current record when the fixed part of a block
// header (separator, length and h header bytes) would not fit it whole.
int32_t room_for_block_header(CmpControl *c, int32_t h)
{
    // The fixed part takes h + 2 bytes. With h = 3 and 5 bytes left, the record takes it; with 4
    // bytes left, the record is padded and written first. A record that is not open yet (Remaining
    // <= 0) is left alone.
    if (c->Remaining <= 0 || h + 1 < c->Remaining) return 0;
    return pad_and_write(c, true);
}

// Separator, header length (one byte up to 127), the header bytes and the
// bitmap.
int32_t put_block_header(CmpControl *c, std::span<const uint8_t> header, std::span<const uint8_t> bitmap)
{
    begin_element(c);
    uint8_t head[3];
    int k = 0;
    head[k++] = 0x00;
    // The length counts the header bytes and the bitmap together. Above 127 it takes two bytes
    // with the high bit set: 300 (0x12C) goes out as 0x81 0x2C.
    const auto hl = static_cast<int32_t>(header.size() + bitmap.size());
    if (hl <= 127) {
        head[k++] = static_cast<uint8_t>(hl);
    } else {
        head[k++] = static_cast<uint8_t>((hl >> 8) | 0x80);
        head[k++] = static_cast<uint8_t>(hl);
    }
    int32_t rc = put_bytes(c, std::span<const uint8_t>(head, static_cast<std::size_t>(k)));
    if (rc == 0) rc = put_bytes(c, header);
    if (rc == 0) rc = put_bytes(c, bitmap);
    return rc;
}

// Mode 3: the block is sealed in its envelope in place (26 bytes in front,
// K + 8 behind) before a byte is written, then copied from the prefix on.
int32_t put_envelope(CmpControl *c, std::span<uint8_t> block, int32_t count, std::span<const uint8_t> bitmap)
{
    // A bitmap cannot be placed under AES: the reader takes the reserved
    // byte as its first byte.
    if (aes_header(c) && !bitmap.empty()) return ZK_RC_FAIL;
    if (c->Encrypted != 0) c->BlockHeaderArea[1] |= 0x10; // stays set
    uint8_t header[4];
    const int32_t h = mode3_block_header(c->BlockHeaderArea[0], c->BlockHeaderArea[1], false, count, header);
    int32_t n = 0;
    // seal_envelope works in place, and n is counted from the prefix in front of the block. This
    // is why the copy below starts kPrefixBytes before block.data(), so the caller's buffer needs
    // that much room in front.
    int32_t rc = seal_envelope(c, block.data(), static_cast<int32_t>(block.size()), &n);
    if (rc != 0) return rc;
    rc = room_for_block_header(c, h);
    if (rc == 0) rc = put_block_header(c, std::span<const uint8_t>(header, static_cast<std::size_t>(h)), bitmap);
    if (rc == 0) rc = put_bytes(c, std::span<const uint8_t>(block.data() - kPrefixBytes, static_cast<std::size_t>(n)));
    return rc;
}

int32_t put_block8(CmpControl *c, std::span<uint8_t> block, bool restore, int32_t count,
                   std::span<const uint8_t> bitmap)
{
    // Under adc the block goes out whole as one envelope and is not split into segments here.
    if (c->ContainerMethod == ZK_METHOD_ADC) return put_envelope(c, block, count, bitmap);
    // A segment that is too long counts as a bad block in this encoding; put_block7 reports it as
    // a long piece instead.
    int32_t rc = check_segments(block, kPieceLengthMax, ZK_CMP_RC_BAD_BLOCK);
    if (rc != 0) return rc;

    const uint8_t f = c->BlockHeaderArea[0];
    const uint8_t b = c->BlockHeaderArea[1];
    uint8_t header[3];
    int32_t h = 0;
    // A single-record block sets flag 0x04 and has no count byte, so restore is not written for
    // it. getma8 reads these same bits back: 0x04 in the first byte and 0x80 in the second.
    if (count == 1) {
        header[h++] = static_cast<uint8_t>(f | 0x04);
        header[h++] = b;
    } else {
        header[h++] = f;
        header[h++] = static_cast<uint8_t>(b | (restore ? 0x80 : 0));
        header[h++] = static_cast<uint8_t>(count);
    }
    rc = room_for_block_header(c, h);
    if (rc == 0) rc = put_block_header(c, std::span<const uint8_t>(header, static_cast<std::size_t>(h)), bitmap);
    if (rc != 0) return rc;

    return for_each_segment(block, [c](std::span<const uint8_t> seg) {
        uint8_t len[2];
        int n = 0;
        // Up to 126 the length is one byte, otherwise two bytes with the high bit set. Every
        // length is at least 1, so a piece never begins with the 0x00 that getma8 reads as the
        // next separator.
        if (seg.size() <= 126) {
            len[n++] = static_cast<uint8_t>(seg.size());
        } else {
            len[n++] = static_cast<uint8_t>(0x80 | (seg.size() >> 8));
            len[n++] = static_cast<uint8_t>(seg.size());
        }
        int32_t r = put_bytes(c, std::span<const uint8_t>(len, static_cast<std::size_t>(n)));
        if (r == 0) r = put_bytes(c, seg);
        return r;
    });
}

int32_t put_block7(CmpControl *c, std::span<uint8_t> block, bool restore, int32_t count,
                   std::span<const uint8_t> bitmap)
{
    int32_t rc = check_segments(block, kPrintableSegmentMax, ZK_CMP_RC_PIECE_LONG);
    if (rc != 0) return rc;
    // Header length in letters, two per byte: six fixed bytes plus the bitmap. A 10-byte bitmap
    // gives u = 32. getma7 reads the bitmap back from letter 12 on, in pairs.
    const auto u = static_cast<int32_t>(2 * (6 + bitmap.size()));
    if (u > 4095) return ZK_RC_FAIL;

    uint8_t *t = c->BlockHeaderArea;
    const auto base = static_cast<uint8_t>(c->LetterBase);
    // BlockHeaderLength holds the last length written into the three length letters, so those
    // letters are only rewritten when the length changes.
    if (u != c->BlockHeaderLength) {
        put_letters(t, 3, static_cast<uint32_t>(u), base);
        c->BlockHeaderLength = u;
    }
    // The low eight bits of count become two letters, high nibble first, taken from LetterTable.
    t[7] = c->LetterTable[(count >> 4) & 15];
    t[8] = c->LetterTable[count & 15];
    const int index_high = letter_digit(t[5], base);
    // Bit 8 of this letter's digit carries restore and its low three bits are kept. getma7 tests
    // the same bit 8 when it reads the header.
    t[5] = c->LetterTable[restore ? (index_high | 8) : (index_high & 7)];

    // Order on output: the block marker, 15 header letters, the bitmap as letter pairs, then
    // header letter 2 again.
    const uint8_t marker = c->MarkerLetters[kMarkerBlock];
    rc = put_byte(c, marker);
    if (rc == 0) rc = put_bytes(c, std::span<const uint8_t>(t, 15));
    if (rc == 0) rc = put_letter_pairs(c, bitmap);
    if (rc == 0) rc = put_byte(c, t[2]);
    if (rc != 0) return rc;

    // Each piece is three length letters, then its bytes, then the last length letter repeated as
    // a check letter. getma7 compares that check letter after it reads the bytes.
    return for_each_segment(block, [c, base](std::span<const uint8_t> seg) {
        uint8_t len[3];
        put_letters(len, 3, static_cast<uint32_t>(seg.size()), base);
        c->CheckLetter = len[2];
        int32_t r = put_bytes(c, len);
        if (r == 0) r = put_bytes(c, seg);
        if (r == 0) r = put_byte(c, c->CheckLetter);
        return r;
    });
}

// The area a matrix block may fill: S + S/8 of the announced block size.
int64_t matrix_area(const CmpControl *c)
{
    // The cast through uint32_t makes a negative BlockBufferSize read as a large size. With S =
    // 8000 the area is 9000 bytes.
    const int64_t s = static_cast<uint32_t>(c->BlockBufferSize);
    return s + s / 8;
}

// One byte up to 127; a set high bit means a second byte follows with 7 + 8 bits, so 0x81 0x2C
// reads as 300. If the file ends inside the length, the element is damaged.
int32_t read_piece_length8(CmpControl *c, int32_t *n)
{
    uint8_t b0 = 0, b1 = 0;
    int32_t rc = take_byte(c, &b0);
    if (rc == 0 && (b0 & 0x80) != 0) rc = take_byte(c, &b1);
    if (rc != 0) return rc == ZK_RC_EOF ? ZK_CMP_RC_DAMAGED : rc;
    *n = (b0 & 0x80) != 0 ? ((b0 & 0x7F) << 8 | b1) : b0;
    return 0;
}

} // namespace

// Reads the 4-byte big-endian envelope length into the prefix area, checks it, reads the rest, and
// then opens the envelope or passes over it. Any failure from the length on restores all the order
// state saved in before. If the file ends before the first byte, that is a clean end only when no
// records were announced.
int32_t read_envelope(CmpControl *c, uint8_t *block, uint8_t byte1, int32_t count, int32_t *blocklen,
                      Envelope use)
{
    *blocklen = 0;
    const OrderState before(*c);
    int32_t rc = ensure_byte(c);
    if (rc == ZK_RC_EOF) return count > 0 ? ZK_CMP_RC_DAMAGED : 0;
    if (rc != 0) return rc;

    // Its length first, checked before anything is copied.
    uint8_t *p = block - kPrefixBytes;
    bool chain_clear = true;
    int32_t d = 0;
    rc = take_bytes(c, p, 4);
    if (rc == 0) {
        // The length is clamped to 0x7FFFFFFF so that it stays a nonnegative int32 for
        // check_envelope_length.
        const auto len = static_cast<int32_t>(std::min<uint32_t>(be32(p), 0x7FFFFFFF));
        rc = check_envelope_length(len, byte1);
        if (rc == 0) rc = take_bytes(c, p + 4, len);
        if (rc == 0) {
            rc = use == Envelope::PassedOver ? pass_envelope(c, block, len, byte1, c->MemberSecurity, &d, &chain_clear)
                         : open_envelope(c, block, len, byte1, c->MemberSecurity, &d);
        }
    }
    before.rules_back(*c);
    // 63: moved, dropped, repeated, or not the block after the one read
    // before. Without its key a kind-1 block's chain field stays
    // enciphered: its counter is followed, and its chain CRC is the one the
    // next block's field is made from.
    if (rc == 0) rc = follow_block_counter(c, block);
    if (rc == 0 && chain_clear) rc = follow_chain(c, block, before.chain_value());
    if (rc == 0 && d > 0) rc = count_refused(count);
    if (rc != 0) {
        before.all_back(*c);
        return rc == ZK_RC_EOF ? ZK_CMP_RC_DAMAGED : rc; // the file ends inside the envelope
    }
    // Only a block that passes every check moves the chain on and counts as one more block in
    // order.
    c->ChainRule = kChainContinues;
    c->BlocksInOrder += 1;
    // A skip leaves the Kind1Check area stale for the trailers it relaxes
    // (cmppos): a block passed over does not make it fresh.
    if (use == Envelope::PassedOver) c->CheckStale = before.check_stale();
    *blocklen = d;
    // Read ahead into the next record. The block is whole: a record that
    // fails there lies behind it, and the next element's read gives the
    // failure.
    rc = ensure_byte(c);
    if (rc != 0 && rc != ZK_RC_EOF) c->AheadFailure = rc;
    return 0;
}

} // namespace zark::cmp

using namespace zark::cmp;

static void cmpput_body(CmpControl **slot, int32_t *rc, const int32_t *blocklen, uint8_t *block,
                        const int32_t *restore_order, const int32_t *count, const int32_t *bitmaplen,
                        const uint8_t *bitmap, const void * /*reserved*/)
{
    CmpControl *c = control(slot);
    if (c == nullptr || c->OpenMode != ZK_OPEN_WRITE) {
        *rc = ZK_RC_FAIL;
        return;
    }
    const int32_t d = *blocklen;
    const int32_t n = *count;
    // The count limit depends on the container method: adc allows more records per block.
    const int32_t max_count = c->ContainerMethod == ZK_METHOD_ADC ? ZK_MAX_ADC_RECORDS : ZK_MAX_MATRIX_RECORDS;
    // Without a bitmap pointer the length is ignored, and a negative length counts as 0.
    const int32_t bm = bitmap == nullptr ? 0 : std::max(*bitmaplen, 0);
    if (d < 0 || (d > 0 && block == nullptr) || n < 0 || n > max_count || bm > kBitmapMax) {
        *rc = ZK_RC_FAIL;
        return;
    }
    const std::span<uint8_t> data(block, static_cast<std::size_t>(d));
    const std::span<const uint8_t> map(bitmap, static_cast<std::size_t>(bm));
    // Only the value 1 asks for restore; any other value means record order.
    const bool restore = *restore_order == 1;
    int32_t r = binary(c) ? put_block8(c, data, restore, n, map) : put_block7(c, data, restore, n, map);
    // In records of variable length, each block closes its record.
    if (r == 0 && c->FixedLength == 0) r = close_record(c);
    *rc = r;
}

extern "C" void cmpput(CmpControl **slot, int32_t *rc, const int32_t *blocklen, uint8_t *block,
                       const int32_t *restore_order, const int32_t *count, const int32_t *bitmaplen,
                       const uint8_t *bitmap, const void * reserved)
{
    zark::answer_in(rc, [&] { cmpput_body(slot, rc, blocklen, block, restore_order, count, bitmaplen, bitmap, reserved); });
}

static int32_t getma8_body(CmpControl **slot, int32_t *blocklen, uint8_t *block, int32_t *restore_order,
                           int32_t *count, int32_t *bitmaplen, uint8_t *bitmap)
{
    CmpControl *c = control(slot);
    if (c == nullptr) return ZK_RC_FAIL;
    *count = 0;
    *restore_order = 0;
    *blocklen = 0;
    // Clearing the flag makes a second call for the same header fail, so the call must follow a
    // header read.
    if (c->BlockPending == 0) return ZK_RC_FAIL; // no block header was read
    c->BlockPending = 0;

    const uint8_t *h = c->BlockHeaderArea;
    const int32_t hl = c->BlockHeaderLength;
    const uint8_t f = h[0];
    const uint8_t b = h[1];
    const bool adc = c->ContainerMethod == ZK_METHOD_ADC;
    // A member that announced a SecurityKind takes enciphered envelopes only.
    if (!adc && c->MemberSecurity != 0) return ZK_CMP_RC_PASSWORD;
    if ((b & 0x80) != 0) *restore_order = 1;
    *count = (f & 0x04) != 0 ? 1 : h[2] + (adc ? (b & 0x0F) << 8 : 0);
    const bool aes = adc && (b & 0x40) != 0;
    // Bytes beyond the fixed header (3 bytes, or 4 under AES) are the bitmap. The bitmap starts at
    // byte 2 when no count byte is present. *bitmaplen gives the room on entry and the length on
    // return.
    if (hl > (aes ? 4 : 3)) {
        const int32_t from = (f & 0x04) != 0 ? 2 : 3;
        const int32_t n = hl - from;
        if (n > *bitmaplen) return ZK_RC_FAIL;
        std::memcpy(bitmap, h + from, static_cast<std::size_t>(n));
        *bitmaplen = n;
    }

    if (adc) return read_envelope(c, block, b, *count, blocklen, Envelope::Opened);

    int32_t rc = ensure_byte(c);
    if (rc == ZK_RC_EOF) return *count > 0 ? ZK_CMP_RC_DAMAGED : 0;
    if (rc != 0) return rc;
    if (*c->Cursor != 0x00 && (rc = count_refused(*count)) != 0) return rc; // a piece follows

    // Each piece is stored in the segment form check_segments accepts: a 16-bit big-endian length,
    // then the bytes. With an area of 9000, total 8990 and n = 20, the 9012 bytes would overflow,
    // so the block is damaged.
    const int64_t area = matrix_area(c);
    int64_t total = 0;
    for (;;) {
        rc = ensure_byte(c);
        if (rc == ZK_RC_EOF) break;
        if (rc != 0) return rc;
        if (*c->Cursor == 0x00) break;
        int32_t n = 0;
        rc = read_piece_length8(c, &n);
        if (rc != 0) return rc;
        if (total + 2 + n > area) return ZK_CMP_RC_DAMAGED; // beyond the compressed-block area
        put_be16(block + total, static_cast<uint32_t>(n));
        rc = take_bytes(c, block + total + 2, n);
        if (rc != 0) return rc == ZK_RC_EOF ? ZK_CMP_RC_DAMAGED : rc;
        total += 2 + n;
        *blocklen = static_cast<int32_t>(total);
    }
    // Read ahead into the next record.
    rc = ensure_byte(c);
    // If the file ends right behind the block, that is a normal end.
    return rc == ZK_RC_EOF ? 0 : rc;
}

extern "C" int32_t getma8(CmpControl **slot, int32_t *blocklen, uint8_t *block, int32_t *restore_order,
                          int32_t *count, int32_t *bitmaplen, uint8_t *bitmap)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return getma8_body(slot, blocklen, block, restore_order, count, bitmaplen, bitmap); });
}

static int32_t getma7_body(CmpControl **slot, int32_t *blocklen, uint8_t *block, int32_t *restore_order,
                           int32_t *count, int32_t *bitmaplen, uint8_t *bitmap)
{
    CmpControl *c = control(slot);
    if (c == nullptr) return ZK_RC_FAIL;
    *count = 0;
    *restore_order = 0;
    *blocklen = 0;
    if (c->BlockPending == 0) return ZK_RC_FAIL;
    c->BlockPending = 0;

    const uint8_t *h = c->BlockHeaderArea;
    const int32_t hl = c->BlockHeaderLength;
    const auto base = static_cast<uint8_t>(c->LetterBase);
    // With no header letters, count stays 0 and restore stays off.
    if (hl != 0) {
        const int index_high = letter_digit(h[2], base);
        const int flag_low = letter_digit(h[1], base);
        const int32_t n = letters_value(h + 4, 2, base);
        if (index_high < 0 || flag_low < 0 || n < 0) return ZK_CMP_RC_DAMAGED;
        *restore_order = (index_high & 8) != 0 ? 1 : 0;
        *count = (flag_low & 4) != 0 ? 1 : n;
        // Header letters 6 to 11 must all be blank.
        for (int i = 6; i < 12; ++i)
            if (h[i] != c->Blank) return ZK_CMP_RC_DAMAGED;
        if (hl > 12) {
            const int32_t bytes = (hl - 12) / 2;
            if (bytes > *bitmaplen) return ZK_RC_FAIL;
            for (int32_t i = 0; i < bytes; ++i) {
                const int32_t v = letters_value(h + 12 + 2 * i, 2, base);
                if (v < 0) return ZK_CMP_RC_DAMAGED;
                bitmap[i] = static_cast<uint8_t>(v);
            }
            *bitmaplen = bytes;
        }
    }

    const int64_t area = matrix_area(c);
    int64_t total = 0;
    for (;;) {
        int32_t rc = ensure_byte(c);
        if (rc == ZK_RC_EOF) return 0;
        if (rc != 0) return rc;
        const uint8_t first = *c->Cursor;
        // Any marker letter or a blank starts the next element and ends this block.
        if (first == c->MarkerLetters[0] || first == c->MarkerLetters[1] ||
            first == c->MarkerLetters[2] || first == c->Blank) {
            return 0;
        }
        // Only the first piece triggers the count check, since that decides whether the block has
        // any pieces at all.
        if (total == 0) { // a piece follows
            rc = count_refused(*count);
            if (rc != 0) return rc;
        }
        uint8_t l[3];
        rc = take_bytes(c, l, 3);
        if (rc != 0) return inside_element(rc);
        const int32_t n = letters_value(l, 3, static_cast<uint8_t>(c->LetterBase));
        if (n < 0) return ZK_CMP_RC_DAMAGED;
        c->CheckLetter = l[2];
        // A first piece of length 0 is refused; an empty block has no pieces.
        if (n == 0 && total == 0) return ZK_CMP_RC_DAMAGED;
        if (n > kPrintableSegmentMax) return ZK_CMP_RC_PIECE_LONG;
        if (total + 2 + n > area) return ZK_CMP_RC_DAMAGED;
        put_be16(block + total, static_cast<uint32_t>(n));
        rc = take_bytes(c, block + total + 2, n);
        uint8_t check = 0;
        if (rc == 0) rc = take_byte(c, &check);
        if (rc != 0) return inside_element(rc);
        if (check != c->CheckLetter) return ZK_CMP_RC_CHECK_LETTER;
        total += 2 + n;
        *blocklen = static_cast<int32_t>(total);
    }
}

extern "C" int32_t getma7(CmpControl **slot, int32_t *blocklen, uint8_t *block, int32_t *restore_order,
                          int32_t *count, int32_t *bitmaplen, uint8_t *bitmap)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return getma7_body(slot, blocklen, block, restore_order, count, bitmaplen, bitmap); });
}

static void cmpget_body(CmpControl **slot, int32_t *rc, int32_t *blocklen, uint8_t *block,
                        int32_t *restore_order, int32_t *count, int32_t *bitmaplen, uint8_t *bitmap)
{
    CmpControl *c = control(slot);
    if (c == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    *blocklen = 0;
    if (c->TrailerCheck != 0) c->TrailerCheck = 2;
    *rc = binary(c) ? getma8(slot, blocklen, block, restore_order, count, bitmaplen, bitmap)
                    : getma7(slot, blocklen, block, restore_order, count, bitmaplen, bitmap);
    // The block counts as taken only when it was read without error.
    if (*rc == 0) block_taken(c);
}

extern "C" void cmpget(CmpControl **slot, int32_t *rc, int32_t *blocklen, uint8_t *block,
                       int32_t *restore_order, int32_t *count, int32_t *bitmaplen, uint8_t *bitmap)
{
    zark::answer_in(rc, [&] { cmpget_body(slot, rc, blocklen, block, restore_order, count, bitmaplen, bitmap); });
}
