// zark - the container's byte streams over physical records: writers
// that fill the current record and write it once it is full, readers
// that take bytes across records.
#include <algorithm>
#include <cstring>

#include "container/cmpmod_internal.h"

namespace zark::cmp {

// In a binary container, FirstElementWord 0x8000 means no element has begun yet in the current
// record. The first element then stores 0x8000 plus its offset from RecordStart, so an element at
// byte 4 gives 0x8004.
void begin_element(CmpControl *c)
{
    if (binary(c) && c->FirstElementWord == 0x8000) {
        c->FirstElementWord = static_cast<int32_t>(0x8000 + (c->Cursor - c->RecordStart));
    }
}

int32_t put_bytes(CmpControl *c, std::span<const uint8_t> bytes)
{
    std::size_t i = 0;
    // Copies across as many records as needed and writes each record as soon as it fills, so a
    // full record never waits for the next byte.
    while (i < bytes.size()) {
        if (c->Remaining <= 0) {
            const int32_t rc = write_record(c);
            if (!write_ok(rc)) return rc;
            // A write that still leaves no room would loop forever; it fails instead.
            if (c->Remaining <= 0) return ZK_RC_FAIL;
            continue;
        }
        const std::size_t k = std::min(static_cast<std::size_t>(c->Remaining), bytes.size() - i);
        std::memcpy(c->Cursor, bytes.data() + i, k);
        c->Cursor += k;
        c->Remaining -= static_cast<int32_t>(k);
        i += k;
        if (c->Remaining == 0) {
            const int32_t rc = write_record(c);
            if (!write_ok(rc)) return rc;
        }
    }
    return 0;
}

int32_t put_byte(CmpControl *c, uint8_t b) { return put_bytes(c, std::span<const uint8_t>(&b, 1)); }

// Works like put_bytes, with one repeated byte in place of a source span.
int32_t put_fill(CmpControl *c, uint8_t b, int32_t n)
{
    while (n > 0) {
        if (c->Remaining <= 0) {
            const int32_t rc = write_record(c);
            if (!write_ok(rc)) return rc;
            if (c->Remaining <= 0) return ZK_RC_FAIL;
            continue;
        }
        const int32_t k = std::min(c->Remaining, n);
        std::memset(c->Cursor, b, static_cast<std::size_t>(k));
        c->Cursor += k;
        c->Remaining -= k;
        n -= k;
        if (c->Remaining == 0) {
            const int32_t rc = write_record(c);
            if (!write_ok(rc)) return rc;
        }
    }
    return 0;
}

int32_t put_letter_pair(CmpControl *c, uint8_t b)
{
    // High nibble first: 0x3A becomes LetterTable[3] followed by LetterTable[10].
    const uint8_t pair[2] = {c->LetterTable[b >> 4], c->LetterTable[b & 15]};
    return put_bytes(c, pair);
}

int32_t put_letter_pairs(CmpControl *c, std::span<const uint8_t> bytes)
{
    // Staged in pieces, so that a pair may still split between records.
    uint8_t stage[512];
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Each pass turns up to 256 source bytes into the 512-byte stage.
        const std::size_t k = std::min(bytes.size() - i, sizeof stage / 2);
        for (std::size_t j = 0; j < k; ++j) {
            stage[2 * j] = c->LetterTable[bytes[i + j] >> 4];
            stage[2 * j + 1] = c->LetterTable[bytes[i + j] & 15];
        }
        const int32_t rc = put_bytes(c, std::span<const uint8_t>(stage, 2 * k));
        if (rc != 0) return rc;
        i += k;
    }
    return 0;
}

int32_t pad_and_write(CmpControl *c, bool pad)
{
    // Binary records are padded with 0x00 and letter records with Blank. Without padding, the
    // record goes out as far as it was filled.
    if (pad && c->Remaining > 0) {
        std::memset(c->Cursor, binary(c) ? 0x00 : c->Blank, static_cast<std::size_t>(c->Remaining));
        c->Cursor += c->Remaining;
        c->Remaining = 0;
    }
    const int32_t rc = write_record(c);
    return write_ok(rc) ? 0 : rc;
}

int32_t flush_partial(CmpControl *c)
{
    // Writes only a record that has been started but not filled. An untouched record (Remaining
    // equals PayloadCapacity) writes nothing.
    if (c->Remaining <= 0 || c->Remaining >= c->PayloadCapacity) return 0;
    return pad_and_write(c, true);
}

int32_t close_record(CmpControl *c)
{
    if (c->Remaining >= c->PayloadCapacity) return 0;
    // Only fixed-length containers pad the last record.
    return pad_and_write(c, c->FixedLength != 0);
}

int32_t ensure_byte(CmpControl *c)
{
    // Loops because a record read can carry no payload bytes, leaving Remaining at 0.
    while (c->Remaining <= 0) {
        const int32_t rc = read_record(c);
        if (rc != 0) return rc;
    }
    return 0;
}

int32_t take_byte(CmpControl *c, uint8_t *b)
{
    const int32_t rc = ensure_byte(c);
    if (rc != 0) return rc;
    *b = *c->Cursor++;
    --c->Remaining;
    return 0;
}

int32_t take_bytes(CmpControl *c, uint8_t *dst, int64_t n)
{
    while (n > 0) {
        const int32_t rc = ensure_byte(c);
        if (rc != 0) return rc;
        const auto k = static_cast<int32_t>(std::min<int64_t>(n, c->Remaining));
        // A null dst skips n bytes instead of copying them.
        if (dst != nullptr) {
            std::memcpy(dst, c->Cursor, static_cast<std::size_t>(k));
            dst += k;
        }
        c->Cursor += k;
        c->Remaining -= k;
        n -= k;
    }
    return 0;
}

} // namespace zark::cmp
