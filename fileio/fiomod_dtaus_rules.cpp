// zark - record file access: DTAUS set-up, record order, character set,
// length rules, and reading and writing one record.
#include <algorithm>
#include <array>
#include <cstring>

#include "fileio/fiomod_dtaus_core.h"
#include "fiomod.h"

namespace zark::fio::dtaus {

namespace {

constexpr int32_t kLookAhead = 6;  // bytes that must lie ahead of a record

constexpr uint8_t kAsciiLetters[3] = {0x41, 0x43, 0x45};
constexpr uint8_t kEbcdicLetters[3] = {0xC1, 0xC3, 0xC5};

void set_letters(uint8_t *dst, const uint8_t (&src)[3]) { std::memcpy(dst, src, 3); }

void set_charset(const Fields &f, bool ascii)
{
    const auto &letters = ascii ? kAsciiLetters : kEbcdicLetters;
    set_letters(f.letters, letters);
    set_letters(f.letters + 3, letters);
    *f.zone = ascii ? 0x30 : 0xF0;
    *f.blank = ascii ? 0x20 : 0x40;
}

int32_t kind_index(Kind k) { return k == Kind::a ? 0 : k == Kind::c ? 1 : 2; }

bool is_system(int32_t rc) { return rc != 0 && rc != 1 && rc != 2; }

// Makes at least need bytes available at the cursor, moving the read-ahead
// to the start of the buffer before reading behind it. Returns 0 when they
// are there, 2 when the file ended first, or a system error; *got counts
// the bytes this call read.
int32_t fill(ReadAhead &ra, const ByteSource &src, int32_t need, int32_t *got)
{
    *got = 0;
    if (ra.pending >= need) return 0;
    if (need > ra.cap) return FIO_RC_STRUCTURE;
    if (ra.pending > 0 && ra.cursor != ra.base) std::memmove(ra.base, ra.cursor, static_cast<size_t>(ra.pending));
    ra.cursor = ra.base;
    const int32_t want = std::min(ra.cap - ra.pending, std::max<int32_t>(FIO_READ_CHUNK, need - ra.pending));
    int32_t n = want;
    const int32_t rc = src.read(src.ctx, ra.base + ra.pending, &n);
    if (is_system(rc)) return rc;
    if (rc == 0) n = want;
    n = std::clamp(n, 0, want);
    ra.pending += n;
    *got = n;
    return ra.pending >= need ? 0 : FIO_RC_EOF;
}

void consume(ReadAhead &ra, int32_t n)
{
    ra.cursor += n;
    ra.pending -= n;
}

}  // namespace

void setup(int32_t format, const Fields &f)
{
    const Code ci = code_info(format);
    std::memcpy(f.xlate, table_bytes(Table::identity), 256);
    set_charset(f, true);
    if (format == 128 || format == 192) *f.blank = 0;  // chosen by the first A record
    switch (ci.table) {
    case Table::ae:
        std::memcpy(f.xlate, codetabae, 256);
        *f.blank = 0x40;
        *f.zone = 0xF0;
        set_letters(f.letters, kEbcdicLetters);
        break;
    case Table::ea_pc:
    case Table::ea_din:
        std::memcpy(f.xlate, table_bytes(ci.table), 256);
        set_letters(f.letters + 3, kEbcdicLetters);
        break;
    case Table::identity: break;
    }
}

int32_t check_order(Group g, uint8_t state, const uint8_t *letters, uint8_t type, Kind *kind)
{
    switch (type) {
    case 0x41:
    case 0xC1:
        *kind = Kind::a;
        if (state == 1) return FIO_RC_STRUCTURE;
        if ((g == Group::dx || g == Group::tx) && type != letters[3]) return FIO_RC_STRUCTURE;
        return 0;
    case 0x43:
    case 0xC3:
        *kind = Kind::c;
        return state == 1 && type == letters[4] ? 0 : FIO_RC_STRUCTURE;
    case 0x45:
    case 0xC5:
        *kind = Kind::e;
        return state == 1 && type == letters[5] ? 0 : FIO_RC_STRUCTURE;
    default: return FIO_RC_STRUCTURE;
    }
}

void take_charset(int32_t format, const Fields &f, const uint8_t *src, uint8_t type)
{
    const Group g = code_info(format).group;
    if (g == Group::d || g == Group::t) {
        if (type == 0xC1) set_charset(f, false);
    } else if ((format == 128 || format == 192) && *f.blank == 0) {
        set_charset(f, src[0] == (format == 128 ? 0x30 : 0x41));
    }
}

int32_t header_bytes(Group g, Kind k)
{
    if (disk_source(g)) return g == Group::dt && k == Kind::c ? kDiskCountOffset + 2 : 5;
    return k == Kind::c ? kTapeAE : 1;
}

int32_t read_length(Group g, Kind k, const uint8_t *src, int32_t *n, int32_t *srclen)
{
    *n = 0;
    if (disk_source(g)) {
        const int32_t lv = length_value(src);
        if (k != Kind::c) {
            *srclen = kDiskAE;
            return lv == kDiskAE ? 0 : FIO_RC_STRUCTURE;
        }
        if (lv > kMaxLengthValue) return FIO_RC_STRUCTURE;
        if (g == Group::dt) {
            *n = disk_count(src);
        } else {
            if (lv < c_length_value(0) || (lv - c_length_value(0)) % kPart != 0) return FIO_RC_STRUCTURE;
            *n = (lv - c_length_value(0)) / kPart;
        }
        if (*n > kMaxParts) return FIO_RC_STRUCTURE;
        *srclen = disk_c_bytes(*n);
        return 0;
    }
    if (k != Kind::c) {
        *srclen = kTapeAE;
        return 0;
    }
    *n = tape_count(src);
    if (*n > kMaxParts) return FIO_RC_STRUCTURE;
    *srclen = tape_c_bytes(*n);
    return 0;
}

int32_t write_length(Group g, Kind k, const uint8_t *rec, int32_t reclen, int32_t *n)
{
    *n = 0;
    if (disk_source(g)) {
        if (reclen < 5) return FIO_RC_STRUCTURE;
        if (k != Kind::c) return length_value(rec) == kDiskAE && reclen == kDiskAE ? 0 : FIO_RC_STRUCTURE;
        if (g == Group::dt && reclen < kDiskCountOffset + 2) return FIO_RC_STRUCTURE;
        int32_t srclen = 0;
        if (read_length(g, k, rec, n, &srclen) != 0) return FIO_RC_STRUCTURE;
        // The tape layout carries the extension count alone: a disk C
        // record whose count and length value disagree has no tape form.
        if (g == Group::dt && length_value(rec) != c_length_value(*n)) return FIO_RC_STRUCTURE;
        return reclen == srclen ? 0 : FIO_RC_STRUCTURE;
    }
    if (k != Kind::c) return reclen == kTapeAE ? 0 : FIO_RC_STRUCTURE;
    if (reclen < kTapeAE) return FIO_RC_STRUCTURE;
    // Every tape writer, translating or converting, takes a C record as its
    // reader does: the extension count gives its length.
    *n = tape_count(rec);
    return *n <= kMaxParts && reclen == tape_c_bytes(*n) ? 0 : FIO_RC_STRUCTURE;
}

int32_t target_length(Group g, Kind k, int32_t n)
{
    if (disk_target(g)) return k == Kind::c ? disk_c_bytes(n) : kDiskAE;
    return k == Kind::c ? tape_c_bytes(n) : kTapeAE;
}

int32_t close_check(int32_t format, uint8_t state)
{
    return is_dtaus(format) && state < 2 ? FIO_RC_STRUCTURE : 0;
}

int32_t convert(Group g, Kind k, int32_t n, const uint8_t *src, int32_t srclen, uint8_t *dst, const Convert &cv)
{
    switch (g) {
    case Group::d:
    case Group::t:
        if (srclen > 0) std::memcpy(dst, src, static_cast<size_t>(srclen));
        return srclen;
    case Group::dx:
        for (int32_t i = 0; i < srclen; ++i) dst[i] = cv.xlate[src[i]];
        return srclen;
    case Group::tx:
        tape_translate(k, src, srclen, dst, cv.xlate);
        return srclen;
    case Group::dt: return disk_to_tape(k, src, n, dst, cv);
    case Group::td: return tape_to_disk(k, src, n, dst, cv);
    case Group::none: break;
    }
    return 0;
}

int32_t inverse_code(int32_t format)
{
    switch (format) {
    case 104: return 120;  // dtaus_d_ae: dtaus_d_ea1 (or dtaus_d_ea0)
    case 112:
    case 120: return 104;
    case 128: return 192;
    case 88: return 176;   // dtaus_dt_ae: dtaus_td_ea1 (or dtaus_td_ea0)
    case 136:
    case 144: return 200;
    case 160: return 184;  // dtaus_t_ae: dtaus_t_ea1 (or dtaus_t_ea0)
    case 168:
    case 184: return 160;
    case 192: return 128;
    case 200: return 144;  // dtaus_td_ae: dtaus_dt_ea1 (or dtaus_dt_ea0)
    case 80:
    case 176: return 88;
    default: return 0;
    }
}

namespace {

// A source record's bytes that need not come back exactly through the
// inverse code: the characters (they go through the translate tables both
// ways; the type letter among them where the code translates, every byte
// of a record a DX code translates as a whole), and what the tape layout
// does not carry and the README lists: a disk C record's 13th
// customer-number digit and the empty extension slots of its last section
// from its third section on. Marked 1 in free, for the first len bytes.
void free_bytes(int32_t format, Kind k, int32_t n, int32_t len, std::span<uint8_t> free)
{
    const Code ci = code_info(format);
    const Group g = ci.group;
    std::fill(free.begin(), free.begin() + len, uint8_t{0});
    if (g == Group::dx) {
        std::fill(free.begin(), free.begin() + len, uint8_t{1});
        return;
    }
    const bool disk = disk_source(g);
    const auto mark = [&](int32_t off, int32_t count) {
        for (int32_t i = off; i < off + count && i < len; ++i) free[static_cast<std::size_t>(i)] = 1;
    };
    if (ci.table != Table::identity) mark(disk ? 4 : 0, 1);
    for (const Field &fd : fields(k))
        if (fd.kind == FieldKind::chars) mark(disk ? fd.disk : fd.tape, fd.len);
    if (g == Group::tx) {
        // Translated on the tape layout: the blanks of A and E as well.
        if (k == Kind::a) mark(111, 34);
        if (k == Kind::e) mark(93, 53);
    }
    if (k != Kind::c) return;
    for (int32_t part = 0; part < n; ++part) mark(disk ? disk_part_offset(part) : kTapeAE + kPart * part, kPart);
    if (!disk) return;
    mark(43, 1);
    const int32_t sections = disk_sections(n);
    if (sections >= 3)
        for (int32_t slot = n - 2 - 4 * (sections - 3); slot < 4; ++slot)
            mark((sections - 1) * kSection + slot * kPart, kPart);
}

// The record-order state, letters and character set of a handle's side:
// taken from it, and given back to it once a record is delivered or
// written (or to undo what a refused record changed).
struct Saved {
    uint8_t state;
    uint8_t letters[6];
    uint8_t zone;
    uint8_t blank;

    explicit Saved(const Fields &f) : state(*f.state), zone(*f.zone), blank(*f.blank)
    {
        std::memcpy(letters, f.letters, sizeof letters);
    }
    void store(const Fields &f) const
    {
        *f.state = state;
        std::memcpy(f.letters, letters, sizeof letters);
        *f.zone = zone;
        *f.blank = blank;
    }
};

int32_t refuse(const Fields &f, uint8_t why)
{
    if (f.fault != nullptr) *f.fault = why;
    return FIO_RC_STRUCTURE;
}

// The one check of a code that converts, on reading and on writing: the
// target record (tlen bytes) of the source record src (srclen bytes, kind
// k, extension count n), taken back to the source layout by the inverse
// code (echo: its order state, letters and character set), gives src
// again in every byte the conversion carries exactly (free_bytes). The
// inverse code takes the target as its reader takes it from a file
// (to_file: a record written) or as its writer takes it from a caller (a
// record read, which is restored with the inverse code). 0 with echo
// moved past the record, or 50.
int32_t comes_back(int32_t format, Kind k, int32_t n, const uint8_t *src, int32_t srclen, const uint8_t *target,
                   int32_t tlen, bool to_file, Saved &echo)
{
    const int32_t inverse = inverse_code(format);
    const Code back_code = code_info(inverse);
    const Group gi = back_code.group;
    uint8_t xlate[256];
    std::memcpy(xlate, table_bytes(back_code.table), sizeof xlate);
    const Fields f{&echo.state, echo.letters, &echo.zone, &echo.blank, xlate};
    const uint8_t type = target[disk_source(gi) ? 4 : 0];
    Kind kind = Kind::a;
    if (check_order(gi, echo.state, echo.letters, type, &kind) != 0 || kind != k) return FIO_RC_STRUCTURE;
    int32_t back_n = 0;
    if (to_file) {
        int32_t len = 0;
        if (read_length(gi, k, target, &back_n, &len) != 0 || len != tlen) return FIO_RC_STRUCTURE;
    } else if (write_length(gi, k, target, tlen, &back_n) != 0) {
        return FIO_RC_STRUCTURE;
    }
    if (k == Kind::a) take_charset(inverse, f, target, type);
    // The type byte as the inverse reader (the target letter) or writer
    // (A and E through its table, the target letter for C) puts it.
    const uint8_t back_type = to_file || k == Kind::c ? echo.letters[kind_index(k)] : xlate[type];
    std::array<uint8_t, kMaxDisk> back{};
    if (convert(gi, k, back_n, target, tlen, back.data(), {xlate, back_type, echo.zone, echo.blank}) != srclen)
        return FIO_RC_STRUCTURE;
    std::array<uint8_t, kMaxDisk> free{};
    free_bytes(format, k, n, srclen, free);
    for (int32_t i = 0; i < srclen; ++i)
        if (free[static_cast<std::size_t>(i)] == 0 && back[static_cast<std::size_t>(i)] != src[i])
            return FIO_RC_STRUCTURE;
    echo.state = state_after(k);
    return 0;
}

}  // namespace

int32_t get_record(int32_t format, const Fields &f, ReadAhead &ra, const ByteSource &src, uint8_t *out,
                   int32_t bufsize, int32_t *reclen, uint8_t *work, const Fields *echo)
{
    *reclen = 0;
    const Code ci = code_info(format);
    const Group g = ci.group;
    if (g == Group::none) return FIO_RC_NO_FORMAT;
    bufsize = std::max(bufsize, 0);

    int32_t got = 0;
    int32_t rc = fill(ra, src, kLookAhead, &got);
    if (is_system(rc)) return rc;
    if (ra.pending < kLookAhead) return *f.state == 2 ? FIO_RC_EOF : refuse(f, FIO_FAULT_DTAUS_NO_END);

    const uint8_t type = ra.cursor[disk_source(g) ? 4 : 0];
    Kind k = Kind::a;
    if (check_order(g, *f.state, f.letters, type, &k) != 0) return refuse(f, FIO_FAULT_DTAUS_LAYOUT);

    // A record cut short by the end of the file: D, DX and T deliver what
    // there is (rc 1) unless nothing at all came behind the bytes already
    // read; the others refuse it. It never completes a logical file.
    const auto cut_short = [&]() -> int32_t {
        const bool may_deliver = g == Group::d || g == Group::dx || g == Group::t;
        if (!may_deliver || got == 0) return refuse(f, FIO_FAULT_CUT_SHORT);
        const int32_t m = std::min(ra.pending, bufsize);
        if (g == Group::dx)
            for (int32_t i = 0; i < m; ++i) out[i] = f.xlate[ra.cursor[i]];
        else if (m > 0)
            std::memcpy(out, ra.cursor, static_cast<size_t>(m));
        *reclen = m;
        consume(ra, ra.pending);
        *f.state = 1;
        if (f.fault != nullptr) *f.fault = FIO_FAULT_CUT_SHORT;
        return FIO_RC_TRUNCATED;
    };

    rc = fill(ra, src, header_bytes(g, k), &got);
    if (is_system(rc)) return rc;
    if (rc == FIO_RC_EOF) return cut_short();
    int32_t n = 0;
    int32_t srclen = 0;
    if (read_length(g, k, ra.cursor, &n, &srclen) != 0) return refuse(f, FIO_FAULT_DTAUS_LAYOUT);
    rc = fill(ra, src, srclen, &got);
    if (is_system(rc)) return rc;
    if (rc == FIO_RC_EOF) return cut_short();

    // The character set an A record chooses lasts only when it is delivered.
    const Saved before(f);
    if (k == Kind::a) take_charset(format, f, ra.cursor, type);
    const int32_t tl = target_length(g, k, n);
    uint8_t *dst = tl <= bufsize ? out : work;
    const uint8_t *s = ra.cursor;
    convert(g, k, n, s, srclen, dst, {f.xlate, f.letters[kind_index(k)], *f.zone, *f.blank});
    // A code that converts delivers only what its inverse code writes back
    // as it was read.
    Saved after = echo != nullptr ? Saved(*echo) : before;
    if (echo != nullptr && inverse_code(format) != 0 && comes_back(format, k, n, s, srclen, dst, tl, false, after) != 0) {
        before.store(f);
        return refuse(f, FIO_FAULT_DTAUS_NOT_CARRIED);
    }
    if (echo != nullptr) after.store(*echo);
    rc = 0;
    if (dst == work) {
        if (bufsize > 0) std::memcpy(out, work, static_cast<size_t>(bufsize));
        *reclen = bufsize;
        rc = FIO_RC_TRUNCATED;
    } else {
        *reclen = tl;
    }
    consume(ra, srclen);
    *f.state = state_after(k);
    return rc;
}

int32_t put_record(int32_t format, const Fields &f, const uint8_t *rec, int32_t *reclen, uint8_t *work,
                   const ByteSink &sink, const Fields *echo)
{
    const Code ci = code_info(format);
    const Group g = ci.group;
    if (g == Group::none) return FIO_RC_NO_FORMAT;
    const int32_t len = *reclen;
    const bool disk = disk_source(g);
    if (len < (disk ? 5 : 1)) return refuse(f, FIO_FAULT_DTAUS_LAYOUT);
    const uint8_t type = rec[disk ? 4 : 0];
    Kind k = Kind::a;
    if (check_order(g, *f.state, f.letters, type, &k) != 0) return refuse(f, FIO_FAULT_DTAUS_LAYOUT);
    int32_t n = 0;
    if (write_length(g, k, rec, len, &n) != 0) return refuse(f, FIO_FAULT_DTAUS_LAYOUT);
    // The character set an A record chooses lasts only when it is written.
    const Saved before(f);
    if (k == Kind::a) take_charset(format, f, rec, type);

    const uint8_t *outp = rec;
    int32_t outlen = len;
    if (g != Group::d && g != Group::t) {
        // Target type byte on writing: the target letter for C, the source
        // type byte through xlate for A and E.
        outlen = convert(g, k, n, rec, len, work,
                         {f.xlate, k == Kind::c ? f.letters[1] : f.xlate[type], *f.zone, *f.blank});
        outp = work;
    }
    // A code that converts writes only what its inverse code reads back as
    // the record put (its characters as the tables give them).
    const bool echoed = outp == work && echo != nullptr && inverse_code(format) != 0;
    Saved after = echoed ? Saved(*echo) : before;
    if (echoed && comes_back(format, k, n, rec, len, work, outlen, true, after) != 0) {
        before.store(f);
        return refuse(f, FIO_FAULT_DTAUS_NOT_CARRIED);
    }
    const int32_t rc = sink.write(sink.ctx, outp, outlen);
    if (rc != 0) {
        before.store(f);
        return rc;
    }
    if (echoed) after.store(*echo);
    if (g == Group::dt || g == Group::td) *reclen = outlen;
    *f.state = state_after(k);
    return 0;
}

}  // namespace zark::fio::dtaus
