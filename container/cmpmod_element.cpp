// zark - the container's element reader (cmp_gethdr) in both encodings,
// skipping block data, and positioning to the next header element
// (cmppos, getfh8, getfh7).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/zk_boundary.h"
#include "container/cmpmod_envelope.h"
#include "container/cmpmod_internal.h"
#include "container/cmpmod_section.h"

namespace zark::cmp {

namespace {

constexpr int32_t kBinaryBlockHeaderMax = 4 + 2049; // header bytes and the largest bitmap
constexpr int32_t kPrintableBlockHeaderMin = 12;

void fill(const CmpControl *c, ElementInfo *out)
{
    out->kind = c->LastElementKind;
    out->mode = c->ContainerMethod + c->SecurityKind * 16;
    out->charset = c->CharacterSet;
    out->level = c->FormatLevel;
    out->bufsize = c->BlockBufferSize;
    out->enciphered = c->Encrypted;
}

// The area for a header element of n content bytes (a long one gets its
// own, the one of an earlier element is freed first).
bool header_area(CmpControl *c, int32_t n)
{
    drop_header_area(c);
    if (n <= ZK_CMP_HEADER_AREA) return true;
    auto *area = static_cast<uint8_t *>(std::malloc(static_cast<std::size_t>(n)));
    if (area == nullptr) return false;
    c->HeaderData = area;
    return true;
}

bool block_element(int32_t kind) { return kind == ZK_ELEMENT_BLOCK || kind == ZK_ELEMENT_MARKED_BLOCK; }

// ---------------------------------------------------------------- binary

// Consumes the 0x00 that begins an element; two of them mark the rest of
// a record as filler. A 0x00 that is the last byte of a record is either
// fill (the next record then starts with the element's own 0x00) or the
// element's separator (the next record starts with its length); the next
// record with payload tells which, and the end of the file behind it is a
// clean end. *fresh: the element begins a record marked 2 (its separator is
// the mark byte), the first a writer wrote after its open or a flush.
int32_t element_start8(CmpControl *c, bool *fresh)
{
    bool lone = false; // the last byte of the previous record was a 0x00
    *fresh = false;
    for (;;) {
        if (c->Remaining > 0) {
            if (*c->Cursor != 0x00) return lone ? 0 : ZK_CMP_RC_DAMAGED;
            const bool at_mark = c->RecordMark == 2 && c->Cursor == c->RecordBuffer + 4;
            ++c->Cursor;
            --c->Remaining;
            lone = c->Remaining == 0;
            if (lone) continue;
            if (*c->Cursor == 0x00) {
                c->Remaining = 0;
                continue;
            }
            *fresh = at_mark;
            return 0;
        }
        // The record read ahead behind the last block failed: its code, as
        // it was met, once.
        if (c->AheadFailure != 0) return std::exchange(c->AheadFailure, 0);
        const int32_t rc = record_in8(c);
        if (rc == ZK_RC_EOF) return rc;
        if (rc != 0) return inside_element(rc);
    }
}

int32_t element_length8(CmpControl *c, int32_t *len)
{
    uint8_t b0 = 0, b1 = 0;
    int32_t rc = take_byte(c, &b0);
    if (rc == 0 && (b0 & 0x80) != 0) rc = take_byte(c, &b1);
    if (rc != 0) return inside_element(rc);
    *len = (b0 & 0x80) != 0 ? ((b0 & 0x7F) << 8 | b1) : b0;
    return 0;
}

// Whether the rest of the current record holds the envelope that follows
// (its 4 length bytes first) and the smallest section trailer behind it.
bool room_for_final_trailer(const CmpControl *c)
{
    if (c->Remaining < 4) return false;
    const int64_t envelope = 4 + int64_t{be32(c->Cursor)};
    return c->Remaining >= envelope + trailer_length(ZK_SECURITY_NONE);
}

// An element begins a record marked 2, the first a writer wrote after its
// open or a flush: the block counter may begin afresh there, and the next
// block's chain may begin from 0 (a writer's first block: ZARKFILEs
// joined). In a file in sections a writer begins so only where a member
// begins or behind its trailer (a member header element, the records put
// after a flush, or the next file behind the final trailer), never inside
// a member: a mark there relaxes nothing.
void fresh_start(CmpControl *c)
{
    if (c->SectionState == 1) return;
    c->CounterKnown = 0;
    c->ChainRule = kChainMayRestart;
}

// The header element in HeaderData: character set, level, the user header
// passed over, the member header.
int32_t header_element8(CmpControl *c)
{
    const uint8_t *h = c->HeaderData;
    const int32_t n = c->HeaderLength;
    if (n < 3) return ZK_CMP_RC_DAMAGED;
    c->CharacterSet = h[1] == 0x41 ? 1 : 0;
    c->FormatLevel = ZK_FORMAT_LEVEL;
    if (h[2] != 0xF2) return ZK_CMP_RC_LEVEL;

    int32_t off = n;
    if (n >= 32) {
        off = 32 + static_cast<int32_t>(be16(h + 30));
        if (off < n) { // a user header: its length and bytes
            if (off + 2 > n) return ZK_CMP_RC_DAMAGED;
            off += 2 + static_cast<int32_t>(be16(h + off));
            if (off > n) return ZK_CMP_RC_DAMAGED;
        } else {
            off = n;
        }
    }
    const int32_t rest = n - off;
    if (rest == 0) {
        // A file in sections carries a member header in every header element.
        if (c->SectionState == 1 || c->SectionState == 2) return ZK_CMP_RC_DAMAGED;
        c->MemberSecurity = 0;
        return 0;
    }
    if (rest != static_cast<int32_t>(kMemberHeaderBytes)) return ZK_CMP_RC_DAMAGED;
    const uint8_t *m = h + off;
    const int32_t kind = m[2] >> 4;
    if (m[0] != 0x00 || m[1] != 0x0D || (m[2] & 0x0F) != 1 || kind > ZK_SECURITY_AES) {
        return ZK_CMP_RC_DAMAGED;
    }
    // The previous member ended without its trailer; or blocks came before
    // the first member header with no trailer between: a writer in sections
    // puts records in front of its first header only as a file of their
    // own, closed by a trailer of member number 0, so these were the
    // member's own blocks, its header moved behind them.
    if (c->SectionState == 1 || c->OutsideBlocks != 0) return ZK_CMP_RC_DAMAGED;
    c->SecurityKind = kind;
    c->MemberSecurity = kind;
    if (static_cast<int32_t>(be32(m + 3)) != c->MemberNumber) return ZK_CMP_RC_MEMBER;
    if (kind == ZK_SECURITY_AES && c->SectionState != 0) faesm(c, c->MemberNumber);
    c->SectionState = 1;
    return 0;
}

// The block header in BlockHeaderArea: method, buffer size, enciphering.
int32_t block_header8(CmpControl *c)
{
    if (c->BlockHeaderLength < 2) return ZK_CMP_RC_DAMAGED;
    const uint8_t f = c->BlockHeaderArea[0];
    const uint8_t b = c->BlockHeaderArea[1];
    const int32_t need = 2 + ((f & 0x04) != 0 ? 0 : 1) + ((b & 0x60) == 0x60 ? 1 : 0);
    if (c->BlockHeaderLength < need) return ZK_CMP_RC_DAMAGED;

    const auto w = static_cast<uint16_t>(((b << 8) & 0x7FFF) | f);
    if (w == c->LastBlockFlags) return 0;
    int32_t rc = 0;
    c->CharacterSet = (f & 0x02) != 0 ? 1 : 0;
    c->Encrypted = 0;
    const int envelope = (b >> 5) & 3;
    if (envelope == 0 || envelope == 2) {
        c->SecurityKind = 0;
        c->ContainerMethod = (f & 0x10) != 0 ? ZK_METHOD_VR8 : ZK_METHOD_CX8;
        c->BlockBufferSize = BUFTAB[b & 0x1F];
    } else {
        c->ContainerMethod = ZK_METHOD_ADC;
        c->BlockBufferSize = 65536;
        if ((b & 0x10) != 0) {
            c->Encrypted = 1;
            c->SecurityKind = envelope == 3 ? ZK_SECURITY_AES : ZK_SECURITY_KIND1;
        } else {
            c->SecurityKind = 0;
            if (envelope == 3) rc = ZK_CMP_RC_NOT_ZARKFILE;
        }
        if ((c->Encrypted != 0) != (c->PasswordSet != 0)) rc = ZK_CMP_RC_PASSWORD_STATE;
    }
    c->FormatLevel = ZK_FORMAT_LEVEL;
    if ((f & 0x60) != 0) rc = ZK_CMP_RC_LEVEL;
    c->LastBlockFlags = w;
    return rc;
}

// A section trailer element of n content bytes, first byte t.
int32_t trailer_element8(CmpControl *c, int32_t n, uint8_t t)
{
    const int32_t kind = t >> 4;
    // A member's own trailer is part of it; the final one follows the last.
    const bool member = (t & 0x08) == 0;
    if (member) c->BehindMember = 0;
    if (kind > ZK_SECURITY_AES || n != trailer_length(kind) - 3) return ZK_CMP_RC_DAMAGED;
    c->LastElementKind = ZK_ELEMENT_TRAILER;
    c->HeaderLength = 0;
    const int32_t rc = take_bytes(c, c->SectionArea + kTrailerBodyOffset, n);
    if (rc != 0) return inside_element(rc);
    c->TrailerLength = n + 3;
    c->OutsideBlocks = 0;
    if (member) {
        if (c->SectionState != 1) return ZK_CMP_RC_DAMAGED;
        c->SectionState = 2;
    } else {
        if (c->SectionState != 2) return ZK_CMP_RC_DAMAGED;
        c->SectionState = 3;
        c->TailRecord = 0;
    }
    const int32_t checked = check_sectlr(c);
    if (checked == 0 && member) c->BehindMember = 1;
    return checked;
}

// A section trailer of n content bytes met before any member header. A
// writer in sections puts one there only behind records put before its
// first header, and it then carries member number 0; any other number is
// the trailer of a member whose header is gone. Otherwise it is passed
// over, as are elements of other kinds.
int32_t outside_trailer8(CmpControl *c, int32_t n)
{
    uint8_t *body = c->SectionArea + kTrailerBodyOffset;
    const int32_t rc = take_bytes(c, body, n);
    if (rc != 0) return inside_element(rc);
    if (be32(body + 1) != 0) return ZK_CMP_RC_DAMAGED;
    c->OutsideBlocks = 0;
    return 0;
}

int32_t read_element8(CmpControl *c)
{
    for (;;) {
        int32_t rc = skip_block_data(c);
        if (rc != 0) return rc;
        bool fresh = false;
        rc = element_start8(c, &fresh);
        if (rc == ZK_RC_EOF && (c->SectionState == 1 || c->SectionState == 2)) {
            return ZK_CMP_RC_TRAILER_MISSING; // the file ends inside a member
        }
        if (rc != 0) return rc;
        int32_t n = 0;
        rc = element_length8(c, &n);
        if (rc != 0) return rc;
        if (n == 0) continue;
        rc = ensure_byte(c);
        if (rc != 0) return inside_element(rc);
        const uint8_t first = *c->Cursor;
        if (fresh) fresh_start(c);
        // Blocks in the record of the final trailer: nothing but blocks and
        // that trailer, in the same record.
        if (c->TailRecord != 0 && (c->PhysicalRecords != c->TailRecord || first == 0x30)) {
            return ZK_CMP_RC_DAMAGED;
        }

        if (first == 0x30) {
            c->LastElementKind = ZK_ELEMENT_HEADER;
            c->HeaderLength = 0;
            if (!header_area(c, n)) return ZK_RC_FAIL;
            c->LastBlockFlags = 0;
            c->BlockHeaderLength = 0;
            c->ContainerMethod = c->RecordMark == 2 ? ZK_METHOD_ADC : ZK_METHOD_CX8;
            c->Encrypted = 0;
            ++c->MemberNumber;
            rc = take_bytes(c, c->HeaderData, n);
            if (rc != 0) return inside_element(rc);
            c->HeaderLength = n;
            rc = header_element8(c);
            // The member it begins has no block yet.
            if (rc == 0) c->BehindMember = 0;
            return rc;
        }
        if ((first & 0x80) != 0) {
            if (n > kBinaryBlockHeaderMax) return ZK_CMP_RC_DAMAGED;
            const bool after_block = block_element(c->LastElementKind);
            c->BehindMember = 0;
            c->BlockHeaderLength = n;
            c->HeaderLength = 0;
            c->LastElementKind = ZK_ELEMENT_BLOCK;
            if (c->RecordMark == 1) {
                c->LastElementKind = ZK_ELEMENT_MARKED_BLOCK;
                c->LastBlockFlags = 0;
                c->RecordMark = 0;
            }
            rc = take_bytes(c, c->BlockHeaderArea, n);
            if (rc != 0) return inside_element(rc);
            // Behind an intermediate trailer comes the next member's header
            // element or the final trailer. Blocks come there only where
            // records were put after the flush: the first begins the record
            // the flush left (marked 2), the others follow it; or they all
            // lie in the record of the final trailer, which is not marked.
            if (c->SectionState == 2 && !fresh && !after_block) {
                if (!room_for_final_trailer(c)) return ZK_CMP_RC_DAMAGED;
                c->TailRecord = c->PhysicalRecords;
            }
            if (c->SectionState == 0) c->OutsideBlocks = 1;
            c->BlockPending = 1;
            return block_header8(c);
        }
        if ((first & 0x07) == 0x07 && c->SectionState >= 1) {
            rc = trailer_element8(c, n, first);
            if (rc != 0) return rc;
            continue;
        }
        if ((first & 0x07) == 0x07 && (first >> 4) <= ZK_SECURITY_AES && n == trailer_length(first >> 4) - 3) {
            rc = outside_trailer8(c, n);
            if (rc != 0) return rc;
            continue;
        }
        rc = take_bytes(c, nullptr, n); // an element readers skip
        if (rc != 0) return inside_element(rc);
    }
}

// ------------------------------------------------------------- printable

bool is_marker(const CmpControl *c, uint8_t b)
{
    return b == c->MarkerLetters[0] || b == c->MarkerLetters[1] || b == c->MarkerLetters[2];
}

// Three length letters (across records); the third becomes CheckLetter.
int32_t piece_length7(CmpControl *c, int32_t *len)
{
    uint8_t l[3];
    const int32_t rc = take_bytes(c, l, 3);
    if (rc != 0) return inside_element(rc);
    const int32_t v = letters_value(l, 3, static_cast<uint8_t>(c->LetterBase));
    if (v < 0) return ZK_CMP_RC_DAMAGED;
    c->CheckLetter = l[2];
    *len = v;
    return 0;
}

int32_t check_letter7(CmpControl *c)
{
    uint8_t b = 0;
    const int32_t rc = take_byte(c, &b);
    if (rc != 0) return inside_element(rc);
    return b == c->CheckLetter ? 0 : ZK_CMP_RC_CHECK_LETTER;
}

int32_t header_element7(CmpControl *c)
{
    int32_t n = 0;
    int32_t rc = piece_length7(c, &n);
    if (rc != 0) return rc;
    c->LastElementKind = ZK_ELEMENT_HEADER;
    c->HeaderLength = 0;
    const bool continued = n == kPieceContinued;
    if (!header_area(c, (n > ZK_CMP_HEADER_AREA || continued) ? kHeaderElementMax + 1 : n)) {
        return ZK_RC_FAIL;
    }
    int32_t total = 0;
    for (;;) {
        if (total + n > kHeaderElementMax) return ZK_CMP_RC_DAMAGED;
        rc = take_bytes(c, c->HeaderData + total, n);
        if (rc != 0) return inside_element(rc);
        total += n;
        c->HeaderLength = total;
        rc = check_letter7(c);
        if (rc != 0) return rc;
        if (n == kPieceContinued && c->HeaderData[total - 1] == c->Blank) {
            c->HeaderLength = --total;
            rc = piece_length7(c, &n);
            if (rc != 0) return rc;
            continue;
        }
        break;
    }
    const uint8_t *h = c->HeaderData;
    if (total < 3) return ZK_CMP_RC_DAMAGED;
    if (h[0] == 0x30 && (h[1] == 0x41 || h[1] == 0x45) && h[2] == 0x32) {
        c->CharacterSet = 1;
    } else if (h[0] == 0xF0 && (h[1] == 0xC5 || h[1] == 0xC1) && h[2] == 0xF2) {
        c->CharacterSet = 0;
    } else {
        return ZK_CMP_RC_DAMAGED;
    }
    c->FormatLevel = ZK_FORMAT_LEVEL;
    c->Encrypted = 0;
    return 0;
}

int32_t block_header7(CmpControl *c)
{
    const uint8_t *h = c->BlockHeaderArea;
    if (c->BlockHeaderLength < kPrintableBlockHeaderMin) return ZK_CMP_RC_DAMAGED;
    if (std::memcmp(h, c->LastBlockLetters, 4) == 0) return 0;
    const auto base = static_cast<uint8_t>(c->LetterBase);
    const int32_t flag = letters_value(h, 2, base);
    const int32_t raw = letters_value(h + 2, 2, base);
    if (flag < 0 || raw < 0) return ZK_CMP_RC_DAMAGED;
    const int32_t index = raw & 0x7F;
    if (index > 31) return ZK_CMP_RC_DAMAGED;
    c->BlockBufferSize = BUFTAB[index];
    const int32_t last_flag = letters_value(c->LastBlockLetters, 2, base);
    const int32_t last_index = letters_value(c->LastBlockLetters + 2, 2, base) & 0x7F;
    if (index != last_index || last_flag < 0 || (flag & ~4) != (last_flag & ~4)) {
        if (flag < 0x80) return ZK_CMP_RC_DAMAGED;
        if ((flag & 0x60) != 0) return ZK_CMP_RC_LEVEL;
    }
    std::memcpy(c->LastBlockLetters, h, 4);
    c->Encrypted = 0;
    return 0;
}

int32_t read_element7(CmpControl *c)
{
    for (;;) {
        int32_t rc = skip_block_data(c);
        if (rc != 0) return rc;
        while (c->Remaining <= 0 || *c->Cursor == c->Blank) {
            c->Remaining = 0; // a blank marks the rest of the record as filler
            rc = record_in7(c);
            if (rc != 0) return rc;
        }
        const uint8_t marker = *c->Cursor;
        if (!is_marker(c, marker)) return ZK_CMP_RC_DAMAGED;
        ++c->Cursor;
        --c->Remaining;
        if (marker == c->MarkerLetters[kMarkerTrailer]) { // skipped
            int32_t n = 0;
            rc = piece_length7(c, &n);
            if (rc == 0) rc = take_bytes(c, nullptr, n);
            if (rc != 0) return inside_element(rc);
            rc = check_letter7(c);
            if (rc != 0) return rc;
            continue;
        }
        if (marker == c->MarkerLetters[kMarkerBlock]) {
            c->BehindMember = 0;
            c->LastElementKind = ZK_ELEMENT_BLOCK;
            c->HeaderLength = 0;
            int32_t n = 0;
            rc = piece_length7(c, &n);
            if (rc != 0) return rc;
            rc = take_bytes(c, c->BlockHeaderArea, n);
            if (rc != 0) return inside_element(rc);
            c->BlockHeaderLength = n;
            rc = check_letter7(c);
            if (rc != 0) return rc;
            c->BlockPending = 1;
            return block_header7(c);
        }
        c->BlockHeaderLength = 0;
        c->LastBlockLetters[0] = letter_of(0, static_cast<uint8_t>(c->LetterBase));
        rc = header_element7(c);
        if (rc == 0) c->BehindMember = 0;
        return rc;
    }
}

// ------------------------------------------------------------ block data

// The record count the block header read last announces (binary: the
// single-record flag, the count byte and, for mode 3, byte 1's low bits;
// printable: the single-record flag and the two count letters, -1 when
// they are no letters).
int32_t announced_count8(const CmpControl *c)
{
    const uint8_t *h = c->BlockHeaderArea;
    if ((h[0] & 0x04) != 0) return 1;
    return h[2] + (c->ContainerMethod == ZK_METHOD_ADC ? (h[1] & 0x0F) << 8 : 0);
}

int32_t announced_count7(const CmpControl *c)
{
    const uint8_t *h = c->BlockHeaderArea;
    const auto base = static_cast<uint8_t>(c->LetterBase);
    const int flag_low = letter_digit(h[1], base);
    if (flag_low < 0) return -1;
    return (flag_low & 4) != 0 ? 1 : letters_value(h + 4, 2, base);
}

// Pieces of modes 0 and 2 up to the 0x00 that ends them (or the end of
// the file); a block that announced no record has none (count_refused).
int32_t skip_pieces8(CmpControl *c)
{
    const int32_t count = announced_count8(c);
    for (bool first = true;; first = false) {
        int32_t rc = ensure_byte(c);
        if (rc == ZK_RC_EOF) return 0;
        if (rc != 0) return rc;
        if (*c->Cursor == 0x00) return 0;
        if (first && (rc = count_refused(count)) != 0) return rc;
        int32_t n = 0;
        rc = element_length8(c, &n);
        if (rc == 0) rc = take_bytes(c, nullptr, n);
        if (rc != 0) return inside_element(rc);
    }
}

// A mode-3 block passed over is checked as cmpget checks it, in PassArea,
// without decoding it: the block order goes on through it.
int32_t pass_envelope_block(CmpControl *c)
{
    if (c->PassArea == nullptr) {
        c->PassArea = static_cast<uint8_t *>(std::malloc(kPrefixBytes + kAreaBytes));
        if (c->PassArea == nullptr) return ZK_RC_FAIL;
    }
    int32_t d = 0;
    return read_envelope(c, c->PassArea + kPrefixBytes, c->BlockHeaderArea[1], announced_count8(c), &d,
                         Envelope::PassedOver);
}

int32_t skip_pieces7(CmpControl *c)
{
    const int32_t count = announced_count7(c);
    for (bool first = true;; first = false) {
        int32_t rc = ensure_byte(c);
        if (rc == ZK_RC_EOF) return 0;
        if (rc != 0) return rc;
        if (is_marker(c, *c->Cursor) || *c->Cursor == c->Blank) return 0;
        if (first && (rc = count_refused(count)) != 0) return rc;
        int32_t n = 0;
        rc = piece_length7(c, &n);
        if (rc == 0) rc = take_bytes(c, nullptr, n);
        if (rc != 0) return inside_element(rc);
        rc = check_letter7(c);
        if (rc != 0) return rc;
    }
}

} // namespace

int32_t skip_block_data(CmpControl *c)
{
    if (c->BlockPending == 0) return 0;
    c->BlockPending = 0;
    const int32_t rc = [c] {
        switch (c->ContainerMethod) {
        case ZK_METHOD_CX8:
        case ZK_METHOD_VR8:
            // A member that announced a SecurityKind takes enciphered
            // envelopes only, as cmpget says.
            if (c->MemberSecurity != 0) return int32_t{ZK_CMP_RC_PASSWORD};
            return skip_pieces8(c);
        case ZK_METHOD_CX7:
            return skip_pieces7(c);
        case ZK_METHOD_ADC:
            return pass_envelope_block(c);
        default:
            return int32_t{ZK_CMP_RC_METHOD};
        }
    }();
    if (rc == 0) block_taken(c);
    return rc;
}

int32_t read_element(CmpControl *c, ElementInfo *out)
{
    const int32_t rc = binary(c) ? read_element8(c) : read_element7(c);
    fill(c, out);
    return rc;
}

} // namespace zark::cmp

using namespace zark::cmp;

static void cmp_gethdr_body(CmpControl **slot, int32_t *rc, int32_t *kind, int32_t *mode,
                            int32_t *charset, int32_t *level, int32_t *bufsize, int32_t *enciphered)
{
    CmpControl *c = control(slot);
    ElementInfo info;
    if (c == nullptr) {
        *rc = ZK_RC_FAIL;
    } else {
        *rc = read_element(c, &info);
    }
    *kind = info.kind;
    *mode = info.mode;
    *charset = info.charset;
    *level = info.level;
    *bufsize = info.bufsize;
    *enciphered = info.enciphered;
}

extern "C" void cmp_gethdr(CmpControl **slot, int32_t *rc, int32_t *kind, int32_t *mode,
                           int32_t *charset, int32_t *level, int32_t *bufsize, int32_t *enciphered)
{
    zark::answer_in(rc, [&] { cmp_gethdr_body(slot, rc, kind, mode, charset, level, bufsize, enciphered); });
}

namespace {

// Reads elements until a header element has been read. Blocks behind an
// intermediate trailer hold records put after that flush, which the next
// trailer counts: when the skip passes over (the rest of) one, those
// counts are not the reader's.
int32_t next_header(CmpControl *c)
{
    for (;;) {
        if (c->SectionState == 2 && block_element(c->LastElementKind)) c->SkipUncounted = 1;
        ElementInfo info;
        const int32_t rc = read_element(c, &info);
        if (rc != 0 && rc != ZK_CMP_RC_PASSWORD_STATE) return rc;
        if (c->LastElementKind == ZK_ELEMENT_HEADER) return 0;
    }
}

} // namespace

static int32_t getfh8_body(CmpControl **slot)
{
    CmpControl *c = control(slot);
    return c == nullptr ? ZK_RC_FAIL : next_header(c);
}

extern "C" int32_t getfh8(CmpControl **slot)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return getfh8_body(slot); });
}

static int32_t getfh7_body(CmpControl **slot)
{
    CmpControl *c = control(slot);
    return c == nullptr ? ZK_RC_FAIL : next_header(c);
}

extern "C" int32_t getfh7(CmpControl **slot)
{
    return zark::answer_or(ZK_RC_FAIL, [&] { return getfh7_body(slot); });
}

static void cmppos_body(CmpControl **slot, int32_t *rc, const int32_t *position, int32_t *kind,
                        int32_t *mode, int32_t *charset, int32_t *level)
{
    CmpControl *c = control(slot);
    if (c == nullptr || *position != ZK_POSITION_NEXT_FILE) {
        *rc = ZK_RC_FAIL;
        return;
    }
    if (binary(c)) {
        c->TrailerCheck = 1;
        c->CheckStale = 1; // the trailers skipped leave the Kind1Check area unconsumed
        *rc = getfh8(slot);
    } else {
        *rc = getfh7(slot);
    }
    *kind = c->LastElementKind;
    *mode = c->ContainerMethod + c->SecurityKind * 16;
    *charset = c->CharacterSet;
    *level = c->FormatLevel;
}

extern "C" void cmppos(CmpControl **slot, int32_t *rc, const int32_t *position, int32_t *kind,
                       int32_t *mode, int32_t *charset, int32_t *level)
{
    zark::answer_in(rc, [&] { cmppos_body(slot, rc, position, kind, mode, charset, level); });
}
