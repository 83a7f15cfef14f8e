// zark - the header element: the file header with its segment, user and
// member headers, written in both encodings (cmpphd, cmppsh, cmppuh) and
// read back from the last header element (cmpghd, cmpgsh, cmpguh).
#include <algorithm>
#include <cstring>

#include "common/zk_boundary.h"
#include "container/cmpmod_internal.h"
#include "container/cmpmod_section.h"

namespace zark::cmp {

namespace {

// The fixed part of the file header in the binary encoding; the printable encoding keeps its first
// three bytes as single characters and writes bytes 3 to 31 as letter pairs, which gives 3 + 2 *
// 29 = 61 letters.
constexpr int32_t kFileHeaderBytes = 32;
constexpr int32_t kFileHeaderLetters = 61;

// Index 0 to 6 of an organisation picks its byte in the character set being written;
// organisation_of accepts a byte from either table.
constexpr uint8_t kOrganisationAscii[7] = {0x53, 0x49, 0x52, 0x44, 0x55, 0x4C, 0x50};
constexpr uint8_t kOrganisationEbcdic[7] = {0xE2, 0xC9, 0xD9, 0xC4, 0xE4, 0xD3, 0xD7};

// Several formats share one byte (3, 11 and 19 all give 0x88), so reading a header back cannot
// tell them apart, and any unlisted format gives 0x80, which reads back as 0.
constexpr uint8_t record_format_byte(int32_t format)
{
    switch (format) {
    case 1: return 0x40;
    case 2: return 0x20;
    case 3: case 11: case 19: return 0x88;
    case 8: return 0x81;
    case 9: return 0x41;
    case 16: return 0x91;
    case 17: return 0x71;
    case 18: return 0x30;
    case 24: return 0xC0;
    default: return 0x80;
    }
}

// Decodes the format byte bit by bit; below 0x10 the old value stays.
constexpr int32_t record_format_of(uint8_t b, int32_t old)
{
    // Later bits override earlier ones: 0x91 sets bit 0 (8) and bit 4 (+8) and reads as 16, 0x88
    // reads as 3 through bit 3, and 0xC0 reads as 24 through bit 6.
    if (b >= 0x80) {
        int32_t f = 0;
        if (b & 0x01) f = 8;
        if (b & 0x10) f += 8;
        if (b & 0x08) f = 3;
        if (b & 0x40) f = 24;
        return f;
    }
    // From 0x40 to 0x7F the base is 1, bit 0 makes it 9 and bit 4 adds 8, so 0x71 reads as 17 and
    // 0x41 as 9.
    if (b >= 0x40) {
        int32_t f = 1;
        if (b & 0x01) f = 9;
        if (b & 0x10) f += 8;
        return f;
    }
    if (b >= 0x20) return (b & 0x10) ? 18 : 2;
    if (b >= 0x10) return 18;
    return old;
}
// These pin down round trips through both functions: format 11 comes back as 3, not 11, while 16
// and 17 survive unchanged.
static_assert(record_format_of(record_format_byte(11), 0) == 3);
static_assert(record_format_of(0x91, 0) == 16);
static_assert(record_format_of(record_format_byte(17), 0) == 17);

// Returns the index of the first table entry that matches; an unknown byte also gives 0, so it
// reads the same as organisation 0.
int32_t organisation_of(uint8_t b)
{
    for (int i = 0; i < 7; ++i)
        if (b == kOrganisationAscii[i] || b == kOrganisationEbcdic[i]) return i;
    return 0;
}

// Bytes of a binary element length: one when it is at most 126.
int element_length_bytes(int32_t n, uint8_t out[2])
{
    // For a longer length, the first byte carries the high bits with 0x80 set and the second byte
    // the low byte: 300 becomes 0x81 0x2C.
    if (n <= 126) {
        out[0] = static_cast<uint8_t>(n);
        return 1;
    }
    out[0] = static_cast<uint8_t>(0x80 | (n >> 8));
    out[1] = static_cast<uint8_t>(n);
    return 2;
}

// The variable part length of the file header in HeaderArea.
uint32_t var_part(const CmpControl *c)
{
    // The variable part (name plus segment header) is header bytes 30 and 31: a big-endian field
    // in binary, or letters 57 to 60 in printable, which are the pairs of bytes 30 and 31.
    if (binary(c)) return be16(c->HeaderArea + 30);
    return static_cast<uint32_t>(letters_value(c->HeaderArea + 57, 4, static_cast<uint8_t>(c->LetterBase)));
}

void set_var_part(CmpControl *c, uint32_t v)
{
    if (binary(c)) put_be16(c->HeaderArea + 30, v);
    else put_letters(c->HeaderArea + 57, 4, v, static_cast<uint8_t>(c->LetterBase));
}

// Starts an element: separator and length (binary) or marker and the
// length letters of a single piece (printable).
int32_t begin_header_element(CmpControl *c, int32_t content)
{
    // The printable length takes three letters, and the last of them is kept in CheckLetter, so
    // that end_header_element can repeat it after the content.
    begin_element(c);
    if (binary(c)) {
        uint8_t head[3] = {0x00};
        const int k = element_length_bytes(content, head + 1);
        return put_bytes(c, std::span<const uint8_t>(head, static_cast<std::size_t>(1 + k)));
    }
    uint8_t head[4] = {c->MarkerLetters[kMarkerFile]};
    put_letters(head + 1, 3, static_cast<uint32_t>(content), static_cast<uint8_t>(c->LetterBase));
    c->CheckLetter = head[3];
    return put_bytes(c, head);
}

// A binary element has no closing byte; a printable one ends with the CheckLetter that its start
// left behind.
int32_t end_header_element(CmpControl *c)
{
    if (binary(c)) return 0;
    return put_byte(c, c->CheckLetter);
}

// The printable content of a header element in pieces of at most 4090
// letters, the boundaries written by newrec.
class PieceWriter {
public:
    // When more than 4090 letters remain, start writes the continued code 4091 instead of the
    // count: for 9000 letters the first piece carries 4091 and holds 4090, leaving 4910 for newrec
    // to split up.
    PieceWriter(CmpControl *c, int32_t total) : c_(c), left_(total) {}

    int32_t start()
    {
        const int32_t code = left_ > kPieceMax ? kPieceContinued : left_;
        piece_ = std::min(left_, kPieceMax);
        left_ -= piece_;
        uint8_t head[4] = {c_->MarkerLetters[kMarkerFile]};
        put_letters(head + 1, 3, static_cast<uint32_t>(code), static_cast<uint8_t>(c_->LetterBase));
        c_->CheckLetter = head[3];
        return put_bytes(c_, head);
    }

    int32_t put(std::span<const uint8_t> bytes)
    {
        while (!bytes.empty()) {
            // When the current piece is used up, newrec is expected to set the next piece's size
            // from left_; if it leaves the size at 0, no byte could ever be placed, so the write
            // fails instead of looping.
            if (piece_ == 0) {
                CmpControl *slot = c_;
                const int32_t rc = newrec(&slot, &left_, &piece_);
                if (rc != 0) return rc;
                if (piece_ == 0) return ZK_RC_FAIL;
            }
            const auto k = std::min(bytes.size(), static_cast<std::size_t>(piece_));
            const int32_t rc = put_bytes(c_, bytes.first(k));
            if (rc != 0) return rc;
            piece_ -= static_cast<int32_t>(k);
            bytes = bytes.subspan(k);
        }
        return 0;
    }

    // The 512-byte stage holds the letter pairs of 256 source bytes at a time, high nibble first:
    // 0x3A becomes LetterTable[3] followed by LetterTable[10].
    int32_t put_pairs(std::span<const uint8_t> bytes)
    {
        uint8_t stage[512];
        while (!bytes.empty()) {
            const std::size_t k = std::min(bytes.size(), sizeof stage / 2);
            for (std::size_t j = 0; j < k; ++j) {
                stage[2 * j] = c_->LetterTable[bytes[j] >> 4];
                stage[2 * j + 1] = c_->LetterTable[bytes[j] & 15];
            }
            const int32_t rc = put(std::span<const uint8_t>(stage, 2 * k));
            if (rc != 0) return rc;
            bytes = bytes.subspan(k);
        }
        return 0;
    }

    // Repeats the CheckLetter that start set from the length code of the first piece.
    int32_t finish() { return put_byte(c_, c_->CheckLetter); }

private:
    CmpControl *c_;
    int32_t left_;
    int32_t piece_ = 0;
};

// Writes the record once the element is written, unless records are kept
// at full length; an empty record is not written.
int32_t after_element(CmpControl *c)
{
    // With FixedLength set, records are written only once they are full. When Remaining equals
    // PayloadCapacity the record is still empty, so nothing is written. A padded write (4) counts
    // as success.
    if (c->FixedLength != 0 || c->Remaining >= c->PayloadCapacity) return 0;
    const int32_t rc = write_record(c);
    return write_ok(rc) ? 0 : rc;
}

// A null pointer gives an empty span, so a segment header that was never kept writes no bytes at
// all.
std::span<const uint8_t> bytes_of(const uint8_t *p, int32_t n)
{
    return std::span<const uint8_t>(p, p == nullptr ? 0 : static_cast<std::size_t>(n));
}

// Letters of the last header element read (its character set).
int32_t header_letters(const CmpControl *c, int32_t at, int n)
{
    // Uses the alphabet of the element's own CharacterSet, not LetterBase, because the element
    // read may have been written in the other character set.
    return letters_value(c->HeaderData + at, n, base_of(c->CharacterSet));
}

// Decodes n letter pairs at the header's letter offset at into out.
bool decode_pairs(const CmpControl *c, int32_t at, int32_t n, uint8_t *out)
{
    // Stops at the first pair that is not two letters; the bytes before that point are already in
    // out.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = header_letters(c, at + 2 * i, 2);
        if (v < 0) return false;
        out[i] = static_cast<uint8_t>(v);
    }
    return true;
}

// Hands a stored header of n bytes to the caller's area of *length bytes.
template <class Copy> void give_header(int32_t *rc, int32_t *length, int32_t n, Copy copy)
{
    // Copies nothing when the area is too small; *length then reports the size needed, so the
    // caller can retry with a larger area.
    if (n > *length) {
        *rc = ZK_CMP_RC_HEADER_LONG; // the caller's area is too small
        *length = n;
        return;
    }
    *rc = copy() ? 0 : ZK_CMP_RC_DAMAGED;
    *length = *rc == 0 ? n : 0;
}

} // namespace

} // namespace zark::cmp

using namespace zark::cmp;

// Builds the fixed file header and the name in HeaderArea in the container's encoding; with defer
// set, only that is kept, for cmppsh or cmppuh to write later in one element.
static void cmpphd_body(CmpControl **slot, int32_t *rc, const int32_t *namelen, const char *name,
                        const int32_t *organisation, const int32_t *recformat, const int32_t *recsize,
                        const void * /*spare1*/, const void * /*spare2*/, const int32_t *blksize,
                        const void * /*spare3*/, const uint8_t *sysid, const int32_t *defer)
{
    CmpControl *c = control(slot);
    if (c == nullptr || c->OpenMode != ZK_OPEN_WRITE) {
        *rc = ZK_RC_FAIL;
        return;
    }
    const int32_t n = *namelen;
    if (n < 0 || n > ZK_CMP_MAX_NAME) { // the header stores the length in one byte
        *rc = ZK_CMP_RC_HEADER_LONG;
        return;
    }
    *rc = 0;
    // Drops any long header area and any kept segment header first, so that neither carries over
    // into the new file header.
    drop_header_area(c);
    c->SegmentData = nullptr;
    c->SegmentLength = 0;

    uint8_t b[kFileHeaderBytes] = {};
    const bool ascii = c->CharacterSet == 1;
    b[0] = 0x30;
    b[1] = ascii ? 0x41 : 0xC5;
    b[2] = 0xF2;
    b[3] = 0x1D;
    b[4] = sysid[0];
    b[5] = sysid[1];
    // An organisation outside 0 to 6 is written as organisation 0.
    const int32_t org = (*organisation >= 0 && *organisation <= 6) ? *organisation : 0;
    b[6] = ascii ? kOrganisationAscii[org] : kOrganisationEbcdic[org];
    b[7] = record_format_byte(*recformat);
    put_be32(b + 8, static_cast<uint32_t>(*recsize));
    put_be32(b + 12, static_cast<uint32_t>(*blksize));
    b[24] = 0x80;
    // Byte 28 is the name's offset from byte 28 and byte 29 its length, and the variable part
    // starts as the name alone; cmpghd finds the name at 28 + 4 = 32 in binary, or at 53 + 2 * 4 =
    // 61 in printable.
    b[28] = 4;
    b[29] = static_cast<uint8_t>(n);
    put_be16(b + 30, static_cast<uint32_t>(n));

    uint8_t *h = c->HeaderArea;
    int32_t at = 0;
    if (binary(c)) {
        std::memcpy(h, b, sizeof b);
        at = kFileHeaderBytes;
    } else {
        // Byte 24 is written as 0 in the printable encoding, while binary gets 0x80; byte i goes
        // to letters 2i-3 and 2i-2, so the name length (byte 29) lies at letters 55 and 56.
        h[0] = ascii ? 0x30 : 0xF0;
        h[1] = ascii ? 0x41 : 0xC5;
        h[2] = ascii ? 0x32 : 0xF2;
        for (int i = 3; i < kFileHeaderBytes; ++i) {
            const uint8_t v = i == 24 ? 0 : b[i];
            h[2 * i - 3] = c->LetterTable[v >> 4];
            h[2 * i - 2] = c->LetterTable[v & 15];
        }
        at = kFileHeaderLetters;
    }
    const auto *src = reinterpret_cast<const uint8_t *>(name);
    // The name follows as characters, not letter pairs, converted through codeae outside ASCII; so
    // it takes one letter per byte in printable headers, too.
    for (int32_t i = 0; i < n; ++i) h[at + i] = ascii ? src[i] : codeae[src[i]];
    c->HeaderLength = at + n;
    if (*defer != 0) return;

    // Writes out any partly filled record first, so the header element starts in a fresh record.
    int32_t r = flush_partial(c);
    if (r == 0) r = begin_header_element(c, c->HeaderLength);
    if (r == 0) r = put_bytes(c, bytes_of(h, c->HeaderLength));
    if (r == 0) r = end_header_element(c);
    if (r == 0) r = after_element(c);
    *rc = r;
}

extern "C" void cmpphd(CmpControl **slot, int32_t *rc, const int32_t *namelen, const char *name,
                       const int32_t *organisation, const int32_t *recformat, const int32_t *recsize,
                       const void * spare1, const void * spare2, const int32_t *blksize,
                       const void * spare3, const uint8_t *sysid, const int32_t *defer)
{
    zark::answer_in(rc, [&] { cmpphd_body(slot, rc, namelen, name, organisation, recformat, recsize, spare1, spare2, blksize, spare3, sysid, defer); });
}

namespace zark::cmp {

namespace {

// The header element of the file header and the kept segment header,
// written now; a printable one of more than 4090 letters in pieces (one
// piece otherwise, the letters of begin_header_element).
int32_t write_segment_element(CmpControl *c)
{
    // Adds the segment length to the variable part, so that a reader's segment_place and
    // user_place find what follows the name.
    const int32_t n = c->SegmentLength;
    set_var_part(c, var_part(c) + static_cast<uint32_t>(n));
    const auto head = bytes_of(c->HeaderArea, c->HeaderLength);
    const auto seg = bytes_of(c->SegmentData, n);
    int32_t r = flush_partial(c);
    if (binary(c)) {
        if (r == 0) r = begin_header_element(c, c->HeaderLength + n);
        if (r == 0) r = put_bytes(c, head);
        if (r == 0) r = put_bytes(c, seg);
    } else {
        // The printable content is the header's letters plus two letters per segment byte, written
        // in pieces whenever it exceeds 4090 letters.
        PieceWriter w(c, c->HeaderLength + 2 * n);
        if (r == 0) r = w.start();
        if (r == 0) r = w.put(head);
        if (r == 0) r = w.put_pairs(seg);
        if (r == 0) r = w.finish();
    }
    if (r == 0) r = after_element(c);
    return r;
}

} // namespace

int32_t put_header_now(CmpControl *c, int32_t n, const uint8_t *data)
{
    if (c == nullptr || c->OpenMode != ZK_OPEN_WRITE) return ZK_RC_FAIL;
    // The size check comes before SegmentLength and SegmentData change; only the pointer is kept,
    // so data must stay valid until the element is written.
    if (!element_holds(c, n)) return ZK_CMP_RC_HEADER_LONG;
    c->SegmentLength = n;
    c->SegmentData = data;
    return write_segment_element(c);
}

} // namespace zark::cmp

static void cmppsh_body(CmpControl **slot, int32_t *rc, const int32_t *length, const uint8_t *data,
                        const int32_t *defer)
{
    CmpControl *c = control(slot);
    if (c == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    const int32_t n = *length;
    // A write that is not deferred must fit one printable piece: with a 61-letter header, n may be
    // at most (4090 - 61) / 2 = 2014 bytes. A deferred header is only kept, and cmppuh writes it
    // in pieces.
    if (n < 0 || int64_t{c->HeaderLength} + n > kHeaderElementMax || (*defer == 0 && !fits_at_once(c, n))) {
        *rc = ZK_CMP_RC_HEADER_LONG;
        return;
    }
    *rc = 0;
    c->SegmentLength = n;
    c->SegmentData = data;
    // A deferred segment header is accepted in any open mode; the write mode is checked only when
    // writing now.
    if (*defer != 0) return;
    if (c->OpenMode != ZK_OPEN_WRITE) {
        *rc = ZK_RC_FAIL;
        return;
    }
    *rc = write_segment_element(c);
}

extern "C" void cmppsh(CmpControl **slot, int32_t *rc, const int32_t *length, const uint8_t *data,
                       const int32_t *defer)
{
    zark::answer_in(rc, [&] { cmppsh_body(slot, rc, length, data, defer); });
}

static void cmppuh_body(CmpControl **slot, int32_t *rc, const int32_t *length, const uint8_t *data)
{
    CmpControl *c = control(slot);
    if (c == nullptr || c->OpenMode != ZK_OPEN_WRITE) {
        *rc = ZK_RC_FAIL;
        return;
    }
    const int32_t n = *length;
    const int32_t hl = c->HeaderLength;
    const int32_t sl = c->SegmentLength;
    const bool members = c->SectionState == 1;
    // Binary content: header, segment, a 2-byte user length, the user bytes, and the member header
    // when SectionState is 1. Printable content: header letters, the pairs of segment and user
    // bytes, and 4 length letters. For example, hl 40, sl 100, n 50 gives 192 binary bytes before
    // the member header.
    const int64_t content = binary(c) ? int64_t{hl} + sl + n + 2 + (members ? static_cast<int32_t>(kMemberHeaderBytes) : 0)
                                      : int64_t{hl} + 2 * int64_t{sl} + 2 * int64_t{n} + 4;
    if (n < 0 || int64_t{hl} + sl + n > 32763 || content > kHeaderElementMax) {
        *rc = ZK_CMP_RC_HEADER_LONG;
        return;
    }
    *rc = 0;
    drop_header_area(c);
    set_var_part(c, var_part(c) + static_cast<uint32_t>(sl));
    int32_t r = flush_partial(c);
    const auto head = bytes_of(c->HeaderArea, hl);
    const auto seg = bytes_of(c->SegmentData, sl);
    const auto user = bytes_of(data, n);
    uint8_t ulen[2];
    put_be16(ulen, static_cast<uint32_t>(n));

    if (binary(c)) {
        if (r == 0) r = begin_header_element(c, static_cast<int32_t>(content));
        if (r == 0) r = put_bytes(c, head);
        if (r == 0) r = put_bytes(c, seg);
        if (r == 0) r = put_bytes(c, ulen);
        if (r == 0) r = put_bytes(c, user);
        // The member header is built into SectionArea and written after the user header; under
        // AES, faesm is then called with the member number.
        if (r == 0 && members) {
            build_memhdr(c);
            r = put_bytes(c, bytes_of(c->SectionArea + kMemberHeaderOffset, kMemberHeaderBytes));
            if (c->SecurityKind == ZK_SECURITY_AES) faesm(c, c->MemberNumber);
        }
    } else {
        PieceWriter w(c, static_cast<int32_t>(content));
        uint8_t letters[4];
        // The printable user length is four letters, which user_place reads back before the pairs
        // of the user bytes.
        put_letters(letters, 4, static_cast<uint32_t>(n), static_cast<uint8_t>(c->LetterBase));
        if (r == 0) r = w.start();
        if (r == 0) r = w.put(head);
        if (r == 0) r = w.put_pairs(seg);
        if (r == 0) r = w.put(letters);
        if (r == 0) r = w.put_pairs(user);
        if (r == 0) r = w.finish();
    }
    if (r == 0) r = after_element(c);
    *rc = r;
}

extern "C" void cmppuh(CmpControl **slot, int32_t *rc, const int32_t *length, const uint8_t *data)
{
    zark::answer_in(rc, [&] { cmppuh_body(slot, rc, length, data); });
}

static void cmpghd_body(CmpControl **slot, int32_t *rc, int32_t *namelen, char *name,
                        int32_t *organisation, int32_t *recformat, int32_t *recsize,
                        void * /*spare1*/, void * /*spare2*/, int32_t *blksize, void * /*spare3*/,
                        uint8_t *sysid)
{
    CmpControl *c = control(slot);
    if (c == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    // Reads from HeaderData, the last header element read, not from the HeaderArea a writer
    // builds.
    const uint8_t *h = c->HeaderData;
    const int32_t hl = c->HeaderLength;
    const int32_t cap = std::max(*namelen, 0);
    uint8_t b[kFileHeaderBytes] = {};
    int32_t name_at = 0;
    if (binary(c)) {
        if (hl < kFileHeaderBytes) {
            *rc = ZK_CMP_RC_NO_HEADER;
            *namelen = 0;
            return;
        }
        std::memcpy(b, h, sizeof b);
        // The name starts at 28 + b[28] in binary, or at 53 + 2 * b[28] letters in printable,
        // because bytes 3 onwards are letter pairs there.
        name_at = 28 + b[28];
    } else {
        if (hl < kFileHeaderLetters) {
            *rc = ZK_CMP_RC_NO_HEADER;
            *namelen = 0;
            return;
        }
        for (int i = 3; i < kFileHeaderBytes; ++i) {
            const int32_t v = header_letters(c, 2 * i - 3, 2);
            if (v < 0) {
                *rc = ZK_CMP_RC_DAMAGED;
                *namelen = 0;
                return;
            }
            b[i] = static_cast<uint8_t>(v);
        }
        name_at = 53 + 2 * b[28];
    }
    const int32_t n = b[29];
    if (name_at + n > hl) { // the name runs past the header element
        *rc = ZK_CMP_RC_NO_HEADER;
        *namelen = 0;
        return;
    }
    *rc = 0;
    // A name longer than the caller's *namelen is silently cut, and a NUL is stored at name[k], so
    // the caller's area needs *namelen + 1 bytes.
    const int32_t k = std::min(n, cap);
    const bool ascii = c->CharacterSet == 1;
    for (int32_t i = 0; i < k; ++i) {
        const uint8_t v = h[name_at + i];
        name[i] = static_cast<char>(ascii ? v : codeea[v]);
    }
    name[k] = '\0';
    *namelen = k;
    sysid[0] = b[4];
    sysid[1] = b[5];
    *organisation = organisation_of(b[6]);
    *recformat = record_format_of(b[7], *recformat);
    *recsize = static_cast<int32_t>(be32(b + 8));
    *blksize = static_cast<int32_t>(be32(b + 12));
}

extern "C" void cmpghd(CmpControl **slot, int32_t *rc, int32_t *namelen, char *name,
                       int32_t *organisation, int32_t *recformat, int32_t *recsize,
                       void * spare1, void * spare2, int32_t *blksize, void * spare3,
                       uint8_t *sysid)
{
    zark::answer_in(rc, [&] { cmpghd_body(slot, rc, namelen, name, organisation, recformat, recsize, spare1, spare2, blksize, spare3, sysid); });
}

namespace {

// Where a segment or user header lies in the last header element: byte
// offset and count (binary) or letter offset and byte count (printable),
// or a code (9 absent, 11 a letter that is none).
struct Place {
    // code is 0 when at and n are valid; otherwise it is the return code for the caller.
    int32_t code = 0;
    int32_t at = 0;
    int32_t n = 0;
};

constexpr Place kAbsent{ZK_CMP_RC_NO_HEADER};
constexpr Place kBadLetter{ZK_CMP_RC_DAMAGED};

// The name length and the variable part length of a printable header.
bool printable_lengths(const CmpControl *c, int32_t *name, int32_t *var)
{
    *name = header_letters(c, 55, 2);
    *var = header_letters(c, 57, 4);
    return *name >= 0 && *var >= 0;
}

// The segment header lies between the name and the end of the variable part. For a binary header
// with name 8 and variable part 108, it starts at 32 + 8 = 40 and holds 100 bytes; in printable it
// starts at letter 61 + 8 and spans 200 letters.
Place segment_place(const CmpControl *c)
{
    const uint8_t *h = c->HeaderData;
    const int32_t hl = c->HeaderLength;
    if (binary(c)) {
        const int32_t name = h[29];
        const Place p{0, kFileHeaderBytes + name, static_cast<int32_t>(be16(h + 30)) - name};
        return (p.n < 0 || p.at + p.n > hl) ? kAbsent : p;
    }
    int32_t name = 0, var = 0;
    if (!printable_lengths(c, &name, &var)) return kBadLetter;
    const Place p{0, kFileHeaderLetters + name, var - name};
    return (p.n < 0 || p.at + 2 * p.n > hl) ? kAbsent : p;
}

// The user header follows the variable part behind a length field. In binary the 2-byte length
// sits at 32 + var. In printable the 4 length letters sit at 61 + name + 2 * (var - name): with
// name 8 and var 108 that is letter 269.
Place user_place(const CmpControl *c)
{
    const uint8_t *h = c->HeaderData;
    const int32_t hl = c->HeaderLength;
    if (binary(c)) {
        const int32_t at = kFileHeaderBytes + static_cast<int32_t>(be16(h + 30));
        if (at + 2 >= hl) return kAbsent;
        const Place p{0, at + 2, static_cast<int32_t>(be16(h + at))};
        return p.at + p.n > hl ? kAbsent : p;
    }
    int32_t name = 0, var = 0;
    if (!printable_lengths(c, &name, &var)) return kBadLetter;
    if (var < name) return kAbsent;
    const int32_t at = kFileHeaderLetters + 2 * var - name;
    if (at + 4 > hl) return kAbsent;
    const int32_t n = header_letters(c, at, 4);
    if (n < 0) return kBadLetter;
    const Place p{0, at + 4, n};
    return p.at + 2 * p.n > hl ? kAbsent : p;
}

// cmpgsh and cmpguh: the header at its place into the caller's area of
// *length bytes.
void get_header(CmpControl **slot, int32_t *rc, int32_t *length, uint8_t *data, Place (*place)(const CmpControl *))
{
    CmpControl *c = control(slot);
    if (c == nullptr) {
        *rc = ZK_RC_FAIL;
        return;
    }
    const int32_t least = binary(c) ? kFileHeaderBytes : kFileHeaderLetters;
    // An element that is not a header, or one no longer than its fixed part, reports the header as
    // absent without looking further.
    const Place p = (c->LastElementKind != ZK_ELEMENT_HEADER || c->HeaderLength <= least) ? kAbsent : place(c);
    if (p.code != 0) {
        *rc = p.code;
        *length = 0;
        return;
    }
    give_header(rc, length, p.n, [&] {
        if (!binary(c)) return decode_pairs(c, p.at, p.n, data);
        std::memcpy(data, c->HeaderData + p.at, static_cast<std::size_t>(p.n));
        return true;
    });
}

} // namespace

static void cmpgsh_body(CmpControl **slot, int32_t *rc, int32_t *length, uint8_t *data)
{
    get_header(slot, rc, length, data, segment_place);
}

extern "C" void cmpgsh(CmpControl **slot, int32_t *rc, int32_t *length, uint8_t *data)
{
    zark::answer_in(rc, [&] { cmpgsh_body(slot, rc, length, data); });
}

static void cmpguh_body(CmpControl **slot, int32_t *rc, int32_t *length, uint8_t *data)
{
    get_header(slot, rc, length, data, user_place);
}

extern "C" void cmpguh(CmpControl **slot, int32_t *rc, int32_t *length, uint8_t *data)
{
    zark::answer_in(rc, [&] { cmpguh_body(slot, rc, length, data); });
}
