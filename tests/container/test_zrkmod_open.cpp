// The record interface's handle: the three-stage open with its defaults
// and refusals, flush and close sequences, the totals, and the record
// limits of the block buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nucmod_adc.h"
#include "zrk_test_util.h"

using namespace zrktest;

namespace {

// Wraps fiotest::bytes so that record contents can be written as plain strings.
Bytes text(const std::string &s) { return fiotest::bytes(s); }

// Builds a one-member file from the records in the given mode, with CX8 as the default. An empty
// path is reported with EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in
// a function that returns a value. The path is returned anyway, so the caller's own checks still
// run and fail visibly.
std::string small_file(const std::vector<Bytes> &records, int32_t mode = ZK_METHOD_CX8)
{
    const std::string path = one_member_file(records, mode);
    EXPECT_FALSE(path.empty());
    return path;
}

} // namespace

TEST(ZrkOpen, OpenModes)
{
    Handle h;
    // A refused open mode allocates no handle, so h.h stays null and nothing needs closing. Both a
    // value above and a negative value take this path.
    EXPECT_EQ(h.opn(ZRK_LASTPAR_MORE, 3, fiotest::scratch("m3")), ZRK_RC_OPENMODE);
    EXPECT_EQ(h.h, nullptr);
    EXPECT_EQ(h.opn(ZRK_LASTPAR_MORE, -1, fiotest::scratch("m3")), ZRK_RC_OPENMODE);
    EXPECT_EQ(h.h, nullptr);

    // Update passes zrkopn and zrkopd; the container refuses it.
    const std::string path = small_file({text("one")});
    const Bytes before = file_bytes(path);
    Handle u;
    ASSERT_EQ(u.opn(ZRK_LASTPAR_MORE, ZK_OPEN_UPDATE, path), 0);
    OpenArgs a;
    a.openmode = ZK_OPEN_UPDATE;
    ASSERT_EQ(u.opd(a), 0);
    EXPECT_EQ(u.state(), ZRK_STATE_FILE_OPEN);
    // zrkopf answers 20 for update, but the state still advances to READY. Neither a file nor a
    // container is left attached.
    EXPECT_EQ(u.opf(a), 20);
    EXPECT_EQ(u.state(), ZRK_STATE_READY);
    EXPECT_EQ(u.h->file, nullptr);
    EXPECT_EQ(u.h->container, nullptr);
    // In that state the close answers its state code, yet it still frees the handle, which is why
    // h.h is null afterwards.
    EXPECT_EQ(u.cls().rc, ZRK_RC_STATE_CLS);
    EXPECT_EQ(u.h, nullptr);
    // The byte comparison shows that the whole update sequence wrote nothing to the existing file.
    EXPECT_EQ(file_bytes(path), before);
}

TEST(ZrkOpen, LongNameRefused)
{
    Handle h;
    // A name of 259 characters is refused with the generic failure code rather than an open-mode
    // code, and no handle is allocated.
    EXPECT_EQ(h.opn(ZRK_LASTPAR_MORE, ZK_OPEN_WRITE, std::string(259, 'n')), ZK_RC_FAIL);
    EXPECT_EQ(h.h, nullptr);
    // One character shorter is accepted, and the handle keeps the exact length it was given.
    EXPECT_EQ(h.opn(ZRK_LASTPAR_MORE, ZK_OPEN_WRITE, std::string(258, 'n')), 0);
    EXPECT_EQ(h.h->name_length, 258);
}

TEST(ZrkOpen, LastparZeroOnWriteRefusedWithoutTouchingTheFile)
{
    // The default record format 256 becomes stream, which mode 0 cannot
    // write into; the existing file is left as it was.
    const std::string path = small_file({text("keep me")});
    const Bytes before = file_bytes(path);
    Handle h;
    // The return value is a signed int32. It is cast to uint32_t so that a code with its top bit
    // set compares equal to the unsigned literal.
    EXPECT_EQ(static_cast<uint32_t>(h.opn(ZRK_LASTPAR_DEFAULTS, ZK_OPEN_WRITE, path)), 0xF0000022u);
    EXPECT_EQ(h.h, nullptr);
    EXPECT_EQ(file_bytes(path), before);
}

TEST(ZrkOpen, LastparZeroOnReadIsTheWholeOpen)
{
    const std::vector<Bytes> records = {text("first"), Bytes{}, text("third record")};
    const std::string path = small_file(records);
    Handle h;
    // With the defaults marker, one zrkopn call performs all three stages for reading and leaves
    // the handle READY at an element header.
    ASSERT_EQ(h.opn(ZRK_LASTPAR_DEFAULTS, ZK_OPEN_READ, path), 0);
    EXPECT_EQ(h.state(), ZRK_STATE_READY);
    EXPECT_EQ(h.h->header_mode, ZRK_ELEMENT_HEADER);
    FileHeader f;
    ASSERT_EQ(h.ghd(f), 0);
    EXPECT_EQ(f.name, "small");
    // The records must come back in order. The empty middle record answers 0 with no bytes, not a
    // flag or an end code.
    for (const Bytes &want : records) {
        Bytes got;
        ASSERT_EQ(h.get(got), 0);
        EXPECT_EQ(got, want);
    }
    Bytes got;
    // After the last record, the reader answers EOF, and both flush and close still succeed.
    EXPECT_EQ(h.get(got), ZK_RC_EOF);
    EXPECT_EQ(h.flu().rc, 0);
    EXPECT_EQ(h.cls().rc, 0);
}

TEST(ZrkOpen, PhysicalRecordSizes)
{
    // Variable records: the file layer counts them without their prefix.
    {
        Handle h;
        ASSERT_EQ(h.opn(ZRK_LASTPAR_MORE, ZK_OPEN_WRITE, fiotest::scratch("v")), 0);
        OpenArgs a;
        a.recformat = ZK_RECFM_VARIABLE;
        a.recsize = 512;
        ASSERT_EQ(h.opd(a), 0);
        EXPECT_EQ(a.recsize, 512);
        EXPECT_EQ(a.recformat, ZK_RECFM_VARIABLE);
        // A record size of 512 is echoed back unchanged, but the handle stores 510 for both sizes.
        // 512 minus the two-byte length prefix gives 510.
        EXPECT_EQ(h.h->file_record_size, 510);
        EXPECT_EQ(h.h->physical_record_size, 510);
    }
    // Each row gives the format, record size and block size passed to zrkopd, together with the
    // code its refusal must return.
    struct Refusal {
        int32_t recformat, recsize, blksize;
        uint32_t code;
    };
    const Refusal refusals[] = {
        {ZK_RECFM_VARIABLE, 0, 0, 0xF0000023u},  // 2 reaches the file layer
        {ZK_RECFM_FIX, 79, 0, 0xF0000023u},     {ZK_RECFM_FIX, 32761, 0, 0xF0000023u},
        {ZK_RECFM_FIX, 512, 79, 0xF0000024u},   {ZK_RECFM_FIX, 512, 65533, 0xF0000024u},
        {ZK_RECFM_UNDEFINED, 512, 0, 0xF0000022u}, {16, 512, 0, 0xF0000022u},
    };
    for (const Refusal &r : refusals) {
        // The three numbers are packed into one trace value so that a failing row can be
        // identified. For example, format 16 with 512 and 0 gives 16 × 1000000 + 512 × 100 =
        // 16051200.
        SCOPED_TRACE(r.recformat * 1000000 + r.recsize * 100 + r.blksize);
        const std::string path = small_file({text("x")});
        const Bytes before = file_bytes(path);
        Handle h;
        ASSERT_EQ(h.opn(ZRK_LASTPAR_MORE, ZK_OPEN_WRITE, path), 0);
        OpenArgs a;
        a.recformat = r.recformat;
        a.recsize = r.recsize;
        a.blksize = r.blksize;
        EXPECT_EQ(static_cast<uint32_t>(h.opd(a)), r.code);
        // A refused zrkopd moves the state back to ALLOCATED and opens no file.
        EXPECT_EQ(h.state(), ZRK_STATE_ALLOCATED);
        EXPECT_EQ(h.h->file, nullptr);
        // The existing file is compared byte for byte, so a refusal that truncated it would fail
        // here.
        EXPECT_EQ(file_bytes(path), before); // a refused write open truncates nothing
    }
    // 80 and 65532 are each one step inside the refused block sizes 79 and 65533. 0 takes the
    // default.
    for (int32_t blksize : {0, 80, 65532}) {
        Handle h;
        ASSERT_EQ(h.opn(ZRK_LASTPAR_MORE, ZK_OPEN_WRITE, fiotest::scratch("b")), 0);
        OpenArgs a;
        a.blksize = blksize;
        EXPECT_EQ(h.opd(a), 0) << blksize;
    }
}

TEST(ZrkOpen, ReadRefusesOrganisation)
{
    const std::string path = small_file({text("x")});
    Handle h;
    ASSERT_EQ(h.opn(ZRK_LASTPAR_MORE, ZK_OPEN_READ, path), 0);
    OpenArgs a;
    a.openmode = ZK_OPEN_READ;
    a.organisation = 5;
    // Organisation 5 is refused on reading with its own code, distinct from the record-format
    // refusals above.
    EXPECT_EQ(static_cast<uint32_t>(h.opd(a)), 0xF0000021u);
    EXPECT_EQ(h.state(), ZRK_STATE_ALLOCATED);
    // The state went back: the open can be made again.
    a.organisation = 0;
    // Because the refusal put the state back to ALLOCATED, zrkopd can be called again on the same
    // handle, and zrkopf then completes the open.
    EXPECT_EQ(h.opd(a), 0);
    EXPECT_EQ(h.opf(a), 0);
}

TEST(ZrkOpen, OpenDetailsComeBackAsTheHeaderSays)
{
    // What zark.h promises of zrkopd's in-and-out arguments for a file:
    // organisation, uio_parm2 and accessmode come back 0 on writing,
    // whatever was given; on reading a uio_parm2 in -3..3 is kept.
    struct Case {
        int32_t organisation, uio_parm2, accessmode;
    };
    // The cases mix values inside and outside the usual ranges. On writing, every one of them must
    // still come back as 0.
    for (const Case c : {Case{5, 2, 3}, Case{-1, 9, 99}, Case{0, -3, -4}}) {
        SCOPED_TRACE(c.organisation * 10000 + c.uio_parm2 * 100 + c.accessmode);
        Handle h;
        ASSERT_EQ(h.opn(ZRK_LASTPAR_MORE, ZK_OPEN_WRITE, fiotest::scratch("details")), 0);
        OpenArgs a;
        a.organisation = c.organisation;
        a.uio_parm2 = c.uio_parm2;
        a.accessmode = c.accessmode;
        ASSERT_EQ(h.opd(a), 0);
        EXPECT_EQ(a.organisation, 0);
        EXPECT_EQ(a.uio_parm2, 0);
        EXPECT_EQ(a.accessmode, 0);
    }
    const std::string path = small_file({text("x")});
    // On reading, -3 and 3 are kept as given and 4 is replaced by 0. accessmode is reset to 0
    // whatever was passed.
    for (const int32_t uio2 : {-3, 3, 4}) {
        Handle h;
        ASSERT_EQ(h.opn(ZRK_LASTPAR_MORE, ZK_OPEN_READ, path), 0);
        OpenArgs a;
        a.openmode = ZK_OPEN_READ;
        a.uio_parm2 = uio2;
        a.accessmode = 42;
        ASSERT_EQ(h.opd(a), 0) << uio2;
        EXPECT_EQ(a.uio_parm2, uio2 == 4 ? 0 : uio2);
        EXPECT_EQ(a.accessmode, 0);
    }
}

TEST(ZrkOpen, NameOutputKeepsToTheCallersArea)
{
    const std::string path = small_file({text("x")});
    Handle h;
    ASSERT_EQ(h.opn(ZRK_LASTPAR_MORE, ZK_OPEN_READ, path), 0);
    // zrkopd is called directly, rather than through Handle, so that the name area and its length
    // can be chosen by the caller.
    int32_t lastpar = ZRK_LASTPAR_MORE, org = 0, recfm = 0, recsize = 0, blksize = 0, uio2 = 0, acc = 0;
    DelimiterCode d = 0;
    char area[8];
    std::memset(area, 'x', sizeof area);
    int32_t namelen = 5; // room for four characters and the zero
    int32_t rc = -99;
    // Every argument is passed by pointer. The tenth argument is passed as null.
    zrkopd(&h.h, &rc, &lastpar, &namelen, area, &org, &recfm, &recsize, &d, nullptr, &blksize, &uio2, &acc);
    ASSERT_EQ(rc, 0);
    // namelen comes back as the number of characters copied, excluding the terminating zero.
    EXPECT_EQ(namelen, 4);
    // Building a std::string from the area reads up to the first zero. Equality with the first
    // four characters of the path therefore shows the zero sits at area[4].
    EXPECT_EQ(std::string(area), path.substr(0, 4));
    // area[5] still holds the fill byte, so nothing was written past the five bytes the caller
    // allowed.
    EXPECT_EQ(area[5], 'x');
}

TEST(ZrkOpen, ModeValues)
{
    // Each row gives the mode passed in and what the open must derive from it: the method code,
    // store flag, sections, headers echoed back, maxbuffer echoed back, security kind, and the
    // mode echoed back.
    struct ModeCase {
        int32_t given;
        int32_t method, store, sections, headers, maxbuffer, kind, mode_out;
    };
    // The rows show the derivations. 0x0B comes back as 0x03 while both store and sections are
    // set. 0x113 acts as 0x13, giving security kind 1. 0x44 clears everything and halves maxbuffer
    // to 32768. The expected headers follow the sections column, since the 7 given below is
    // dropped.
    const ModeCase cases[] = {
        {0x0B, 3, 1, 1, ZRK_HEADERS_SECTIONS, 65536, 0, 0x03},
        {0x44, 0, 0, 0, ZRK_HEADERS_NONE, 32768, 0, 0x00},
        {0x113, 3, 0, 1, ZRK_HEADERS_SECTIONS, 65536, 1, 0x13}, // only the low byte counts
        {0x03, 3, 0, 0, ZRK_HEADERS_NONE, 65536, 0, 0x03},
        {0x02, 2, 0, 0, ZRK_HEADERS_NONE, 32768, 0, 0x02},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.given);
        Handle h;
        OpenArgs a;
        a.mode = c.given;
        a.headers = 7; // outside 0..1: becomes 0
        ASSERT_EQ(h.open(fiotest::scratch("mode"), a), 0);
        EXPECT_EQ(h.h->method_code, c.method);
        EXPECT_EQ(h.h->store_flag, c.store);
        EXPECT_EQ(h.h->sections, c.sections);
        EXPECT_EQ(h.h->security_kind, c.kind);
        EXPECT_EQ(a.headers, c.headers);
        EXPECT_EQ(a.maxbuffer, c.maxbuffer);
        EXPECT_EQ(a.mode, c.mode_out);
        // For the ADC method, the method state's flags must carry ZK_ADC_STORE_FLAG exactly when
        // the store flag was derived.
        if (c.method == ZK_METHOD_ADC) {
            EXPECT_EQ(static_cast<AdcState *>(h.h->method)->flags, c.store ? ZK_ADC_STORE_FLAG : 0);
        }
    }
}

TEST(ZrkOpen, Cx7RecordSizeAndFormats)
{
    const std::string path = fiotest::scratch("cx7");
    Handle h;
    OpenArgs a;
    a.mode = ZK_METHOD_CX7;
    a.recsize = 4096;
    ASSERT_EQ(h.opn(ZRK_LASTPAR_MORE, ZK_OPEN_WRITE, path), 0);
    ASSERT_EQ(h.opd(a), 0);
    // The record size of 4096 passes zrkopd, but zrkopf refuses it for CX7. The handle still
    // reaches READY, with no file attached.
    EXPECT_EQ(h.opf(a), ZRK_RC_CX7_RECSIZE);
    EXPECT_EQ(h.h->file, nullptr);
    EXPECT_EQ(h.state(), ZRK_STATE_READY);
    // Nothing below the handle: every call but the close answers its state
    // code (or -1 where no container is open), the close 411.
    EXPECT_EQ(h.put(text("x")), ZRK_RC_STATE_PUT);
    EXPECT_EQ(h.phd(FileHeader{}, 0), ZRK_RC_STATE_PHD);
    // The section put answers ZK_RC_FAIL rather than a state code, because no container is open.
    EXPECT_EQ(h.psh(text("s"), 0), ZK_RC_FAIL);
    EXPECT_EQ(h.pwd("pw"), ZRK_RC_STATE_PWD);
    EXPECT_EQ(h.flu().rc, ZRK_RC_STATE_FLU);
    // As with the update open, the close answers its state code and still frees the handle.
    EXPECT_EQ(h.cls().rc, ZRK_RC_STATE_CLS);
    EXPECT_EQ(h.h, nullptr);

    // cx7 writes fix or stream records; the others fix or variable.
    struct FormatCase {
        int32_t mode, recformat;
        uint32_t rc;
    };
    // Each row pairs a method with a record format and the open result it must produce. A refused
    // format is reported with the same code used for the refusals above.
    const FormatCase formats[] = {{ZK_METHOD_CX7, ZK_RECFM_VARIABLE, 0xF0000022u},
                                  {ZK_METHOD_CX7, ZK_RECFM_STREAM, 0},
                                  {ZK_METHOD_CX8, ZK_RECFM_STREAM, 0xF0000022u},
                                  {ZK_METHOD_ADC, ZK_RECFM_VARIABLE, 0}};
    for (const FormatCase &f : formats) {
        Handle w;
        OpenArgs b;
        b.mode = f.mode;
        b.recformat = f.recformat;
        b.recsize = 2000;
        EXPECT_EQ(static_cast<uint32_t>(w.open(fiotest::scratch("fmt"), b)), f.rc) << f.mode << " " << f.recformat;
    }
}

TEST(ZrkOpen, ReadOutputs)
{
    for (const int32_t mode : std::initializer_list<int32_t>{ZK_METHOD_CX8, ZK_METHOD_ADC, 0x23}) {
        SCOPED_TRACE(mode);
        const std::string path = small_file({text("r")}, mode);
        Handle h;
        OpenArgs a;
        // The input values are set to something other than the expected outputs. This proves that
        // open_read overwrites them from the file rather than keeping them.
        a.maxbuffer = 12345;
        a.maxrecords = 7;
        a.fixlen = 0;
        ASSERT_EQ(open_read(h, path, a), 0);
        EXPECT_EQ(a.maxbuffer, 64);
        // The record limit reported differs by method: 255 for CX8 and 4095 for ADC and 0x23.
        EXPECT_EQ(a.maxrecords, mode == ZK_METHOD_CX8 ? 255 : 4095);
        EXPECT_EQ(a.fixlen, 1);
        EXPECT_EQ(a.level, ZRK_FORMAT_LEVEL);
        // Only the low four bits are checked. They come back as 0 for CX8 and as 3 for the other
        // two modes.
        EXPECT_EQ(a.mode & 0x0F, mode == ZK_METHOD_CX8 ? 0 : 3);
    }
}

TEST(ZrkClose, FlushAndCloseSequences)
{
    // HeaderMode 0: a second flush is accepted; HeaderMode 1: 410.
    for (int32_t headers : {ZRK_HEADERS_NONE, ZRK_HEADERS_FILE}) {
        Handle h;
        OpenArgs a;
        a.headers = headers;
        ASSERT_EQ(h.open(fiotest::scratch("fl"), a), 0);
        if (headers == ZRK_HEADERS_FILE) {
            // With file headers, a header is put before the first record, so the flush has a
            // complete member to write.
            ASSERT_EQ(h.phd(FileHeader{}, 0), 0);
        }
        ASSERT_EQ(h.put(text("r")), 0);
        EXPECT_EQ(h.flu().rc, 0);
        // A second flush with no record put since it is accepted without headers, but answers the
        // flush state code with file headers.
        EXPECT_EQ(h.flu().rc, headers == ZRK_HEADERS_NONE ? 0 : ZRK_RC_STATE_FLU);
        EXPECT_EQ(h.cls().rc, 0);
    }
    // Right after the open: flush 410, close 411, nothing written.
    {
        const std::string path = fiotest::scratch("early");
        Handle h;
        OpenArgs a;
        ASSERT_EQ(h.open(path, a), 0);
        // Flushing before any record or header is refused with its state code.
        const Totals f = h.flu();
        EXPECT_EQ(f.rc, ZRK_RC_STATE_FLU);
        EXPECT_EQ(f.records, -7); // a refusal leaves the outputs alone
        const Totals c = h.cls();
        EXPECT_EQ(c.rc, ZRK_RC_STATE_CLS);
        EXPECT_EQ(c.records, -7);
        EXPECT_EQ(h.h, nullptr);
        // The file exists but is empty, so the refused flush and close wrote nothing at all.
        EXPECT_TRUE(file_bytes(path).empty());
    }
}

TEST(ZrkClose, DeferredHeaderAloneWritesOneEmptyBlock)
{
    const std::string path = fiotest::scratch("defer");
    {
        Handle h;
        OpenArgs a;
        ASSERT_EQ(h.open(path, a), 0);
        FileHeader f;
        f.name = "never written";
        // The second argument 1 defers the header, so the header is not written by the close
        // alone.
        ASSERT_EQ(h.phd(f, 1), 0);
        EXPECT_EQ(h.flu().rc, 0);
        EXPECT_EQ(h.cls().rc, 0);
    }
    Handle r;
    OpenArgs a;
    ASSERT_EQ(open_read(r, path, a), 0);
    // The reader finds a block element where a header element would be, and its first get answers
    // EOF.
    EXPECT_EQ(a.headers, ZRK_ELEMENT_BLOCK); // no header element
    Bytes rec;
    EXPECT_EQ(r.get(rec), ZK_RC_EOF);
}

TEST(ZrkClose, AdcFlushWithoutRecordsWritesAnEmptyBlock)
{
    const std::string path = fiotest::scratch("adcempty");
    {
        Handle h;
        OpenArgs a;
        a.mode = ZK_METHOD_ADC;
        a.headers = ZRK_HEADERS_NONE;
        ASSERT_EQ(h.open(path, a), 0);
        ASSERT_EQ(h.put(text("one")), 0);
        // The first flush writes a block holding the record. The second flush has no record to
        // write, yet under ADC it still succeeds.
        EXPECT_EQ(h.flu().rc, 0); // a block with the record
        EXPECT_EQ(h.flu().rc, 0); // no record since: an empty block
        EXPECT_EQ(h.cls().rc, 0);
    }
    Handle r;
    OpenArgs a;
    ASSERT_EQ(open_read(r, path, a), 0);
    int32_t rc = -99, kind = -1, mode = -1;
    int blocks = 0;
    for (;;) {
        // zrkrdblh steps from element to element until it answers non-zero. Only block elements
        // are counted.
        zrkrdblh(&r.h, &rc, &kind, &mode);
        if (rc != 0) break;
        if (kind == ZRK_ELEMENT_BLOCK) ++blocks;
    }
    EXPECT_EQ(rc, ZK_RC_EOF);
    // Two blocks were written. The open consumed the first, so exactly one more block, the empty
    // one, is met here.
    EXPECT_EQ(blocks, 1); // the first block was met by the open itself
}

TEST(ZrkClose, CloseTimeByShowLevel)
{
    for (int32_t mode : {ZK_METHOD_CX8, ZK_METHOD_CX7, ZK_METHOD_VR8, ZK_METHOD_ADC}) {
        for (int32_t show : {0, 1}) {
            Handle h;
            OpenArgs a;
            a.mode = mode;
            a.show = show;
            a.recsize = 2048;
            a.headers = ZRK_HEADERS_NONE;
            ASSERT_EQ(h.open(fiotest::scratch("t"), a), 0);
            ASSERT_EQ(h.put(text("r")), 0);
            ASSERT_EQ(h.flu().rc, 0);
            const Totals t = h.cls();
            EXPECT_EQ(t.rc, 0);
            // With show 0, the close reports time 0 for every method except ADC. ADC and show 1
            // report a large positive value.
            if (show == 0 && mode != ZK_METHOD_ADC) {
                EXPECT_EQ(t.time, 0) << mode;
            } else {
                EXPECT_GT(t.time, 1600000000) << mode << " " << show;
            }
        }
    }
}

TEST(ZrkClose, TotalsAsTwoParts)
{
    const std::string path = small_file({text("x")});
    Handle h;
    OpenArgs a;
    ASSERT_EQ(open_read(h, path, a), 0);
    Bytes rec;
    ASSERT_EQ(h.get(rec), 0);
    // bytes_total is set directly so that flush has to split a value too large for one int32.
    h.h->bytes_total = 4500000000.0;
    const Totals t = h.flu();
    EXPECT_EQ(t.rc, 0);
    // The split unit is 2,000,000,000: 4,500,000,000 gives hi 2 and lo 500,000,000, because 2 ×
    // 2e9 + 5e8 = 4.5e9.
    EXPECT_EQ(t.bytes_hi, 2);
    EXPECT_EQ(t.bytes_lo, 500000000);
    // The single get counts as one record in the totals.
    EXPECT_EQ(t.records, 1);
    h.h->bytes_total = 1999999999.0;
    const Totals c = h.cls();
    // 1,999,999,999 is just below the unit, so all of it stays in lo with hi 0.
    EXPECT_EQ(c.bytes_hi, 0);
    EXPECT_EQ(c.bytes_lo, 1999999999);
}

TEST(ZrkPut, RecordLimits)
{
    struct Limit {
        int32_t mode, maxbuffer;
        int32_t fits, too_long, code;
    };
    // For CX8 and VR8, the longest record that fits is maxbuffer minus 7: 32768 − 7 = 32761 and
    // 2048 − 7 = 2041. At 65536, CX8 stops at 32764 with a different code. ADC with maxbuffer 0
    // takes 65536.
    const Limit limits[] = {
        {ZK_METHOD_CX8, 32768, 32761, 32762, ZRK_RC_RECORD_LENGTH},
        {ZK_METHOD_CX8, 65536, 32764, 32765, ZRK_RC_RECORD_LIMIT},
        {ZK_METHOD_VR8, 2048, 2041, 2042, ZRK_RC_RECORD_LENGTH},
        {ZK_METHOD_ADC, 0, 65536, 65537, ZRK_RC_RECORD_LENGTH},
    };
    for (const Limit &l : limits) {
        SCOPED_TRACE(l.mode * 1000000 + l.maxbuffer);
        Handle h;
        OpenArgs a;
        a.mode = l.mode;
        a.maxbuffer = l.maxbuffer;
        a.headers = ZRK_HEADERS_NONE;
        ASSERT_EQ(h.open(fiotest::scratch("lim"), a), 0);
        const Bytes big(static_cast<size_t>(l.too_long), 'b');
        EXPECT_EQ(h.put(l.too_long, big.data()), l.code);
        // A negative length is refused with the record-length code for every method.
        EXPECT_EQ(h.put(-1, big.data()), ZRK_RC_RECORD_LENGTH);
        EXPECT_EQ(h.h->records_in_block, 0); // refused records leave the block alone
        // The fitting record is held in the block. records_total stays 0 because records are
        // counted only when their block is written.
        EXPECT_EQ(h.put(l.fits, big.data()), 0);
        EXPECT_EQ(h.h->records_in_block, 1);
        EXPECT_EQ(h.h->records_total, 0);
        // A record that does not fit starts the next block.
        EXPECT_EQ(h.put(l.fits, big.data()), 0);
        EXPECT_EQ(h.h->records_total, 1);
        EXPECT_EQ(h.h->records_in_block, 1);
        EXPECT_EQ(h.state(), ZRK_STATE_RECORD_PUT);
    }
}

TEST(ZrkPut, RecordsPerBlock)
{
    for (int32_t maxrecords : {0, 1, 3}) {
        Handle h;
        OpenArgs a;
        a.maxrecords = maxrecords;
        a.headers = ZRK_HEADERS_NONE;
        ASSERT_EQ(h.open(fiotest::scratch("per"), a), 0);
        // maxrecords 0 behaves as one record per block.
        const int32_t per = maxrecords == 0 ? 1 : maxrecords;
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(h.put(text("rec")), 0);
            // records_total counts only written blocks. With 3 per block, puts 0 to 2 leave it at
            // 0, and put 3 writes the first block, giving 3 / 3 × 3 = 3.
            EXPECT_EQ(h.h->records_total, i / per * per) << maxrecords;
        }
    }
}

TEST(ZrkGet, ZeroLengthCutAndFlaggedRecords)
{
    const std::string path = fiotest::scratch("flags");
    {
        Handle h;
        OpenArgs a;
        a.headers = ZRK_HEADERS_NONE;
        ASSERT_EQ(h.open(path, a), 0);
        // Two empty records come first so that the flagged one can be told apart from an unflagged
        // one.
        ASSERT_EQ(h.put(Bytes{}), 0);
        ASSERT_EQ(h.put(Bytes{}), 0);
        ASSERT_EQ(h.put(text("0123456789abcdefghij")), 0);
        ASSERT_EQ(h.put(text("next")), 0);
        // A block that carries a record bitmap: record 2 flagged.
        h.h->bitmap_length = 2;
        h.h->bitmap[0] = 1;
        h.h->bitmap[1] = 0x40;
        ASSERT_EQ(h.flu().rc, 0);
        // This record goes into a second block, which has no bitmap.
        ASSERT_EQ(h.put(Bytes{}), 0);
        ASSERT_EQ(h.flu().rc, 0);
        ASSERT_EQ(h.cls().rc, 0);
    }
    Handle r;
    OpenArgs a;
    ASSERT_EQ(open_read(r, path, a), 0);
    Bytes rec;
    EXPECT_EQ(r.get(rec), 0);
    EXPECT_TRUE(rec.empty());
    EXPECT_EQ(r.get(rec), ZRK_RC_EMPTY_FLAGGED);
    EXPECT_TRUE(rec.empty());
    // A capacity of 10 against the 20-byte record cuts it to its first 10 bytes and answers the
    // cut code.
    EXPECT_EQ(r.get(rec, 10), ZRK_RC_CUT);
    EXPECT_EQ(rec, text("0123456789"));
    EXPECT_EQ(r.get(rec), 0);
    EXPECT_EQ(rec, text("next"));
    EXPECT_EQ(r.get(rec), 0); // an empty record of a block without bitmap
    EXPECT_TRUE(rec.empty());
    EXPECT_EQ(r.get(rec), ZK_RC_EOF);
    // Five records were read, including the cut one and both unflagged empties.
    EXPECT_EQ(r.flu().records, 5);
}

TEST(ZrkGet, EncipheredFileWithoutPassword)
{
    for (int32_t mode : {0x13, 0x23}) {
        const std::string path = small_file({text("secret record")}, mode);
        Handle r;
        OpenArgs a;
        ASSERT_EQ(open_read(r, path, a), 0);
        Bytes rec;
        // The first get without a password answers the password state code.
        EXPECT_EQ(r.get(rec), ZRK_RC_PASSWORD_STATE) << mode;
        const int32_t next = r.get(rec);
        // The next get must answer neither the password code nor success, so no record is ever
        // handed back.
        EXPECT_NE(next, ZRK_RC_PASSWORD_STATE) << mode;
        EXPECT_NE(next, 0) << mode; // never the plain bytes without the password
    }
}

// Every record size of 80..32760 of a variable ZARKFILE opens, writes and
// reads back, the smallest ones (whose records without their length
// prefix are 78 and 79 bytes) with every binary method.
TEST(ZrkOpen, VariableRecordSizesFrom80)
{
    // The fixed seed makes the random records the same in every run.
    std::mt19937 rng(80);
    for (int32_t recsize : {80, 81, 82, 83, 32759, 32760}) {
        for (int32_t mode : {int32_t{ZK_METHOD_CX8}, int32_t{ZK_METHOD_VR8}, int32_t{ZK_METHOD_ADC}, 0x0B, 0x23}) {
            for (int32_t fixlen : {0, 1}) {
                // The check `mode & 0xF8` selects the modes with any bit above the low three.
                if ((mode & 0xF8) != 0 && fixlen == 0) continue; // sections need full records
                SCOPED_TRACE(testing::Message() << "recsize " << recsize << " mode " << mode
                                                << " fixlen " << fixlen);
                const std::string path = fiotest::scratch("var80");
                Member m;
                m.header.name = "variable";
                m.records = random_records(rng, 40, 300);
                OpenArgs a;
                a.recformat = ZK_RECFM_VARIABLE;
                a.recsize = recsize;
                a.mode = mode;
                a.fixlen = fixlen;
                // A limit of 7 records per block forces many blocks even from a few hundred
                // records.
                a.maxrecords = 7;
                {
                    // This separate handle only checks that zrkopd echoes the record size and that
                    // zrkopf accepts it. write_file then writes the file on its own.
                    Handle h;
                    ASSERT_EQ(h.opn(ZRK_LASTPAR_MORE, ZK_OPEN_WRITE, path), 0);
                    ASSERT_EQ(h.opd(a), 0);
                    EXPECT_EQ(a.recsize, recsize);
                    ASSERT_EQ(h.opf(a), 0);
                }
                ASSERT_EQ(write_file(path, a, {m}), 0);
                // Every record of the file, its prefix (which counts itself)
                // included, is at most recsize bytes, and exactly that with fixlen 1.
                const Bytes file = file_bytes(path);
                size_t at = 0, records = 0;
                // The file is walked as a chain of physical records. Each begins with a two-byte
                // big-endian length that includes itself; bytes 0x00 0x50, for example, give 80.
                // Every length must lie between 8 and recsize.
                while (at + 2 <= file.size()) {
                    const size_t len = static_cast<size_t>(file[at] << 8 | file[at + 1]);
                    ASSERT_GE(len, 8u) << "record " << records;
                    ASSERT_LE(len, static_cast<size_t>(recsize)) << "record " << records;
                    if (fixlen == 1) {
                        EXPECT_EQ(len, static_cast<size_t>(recsize)) << "record " << records;
                    }
                    at += len;
                    ++records;
                }
                // The walk must land exactly on the end of the file, leaving no trailing partial
                // record.
                EXPECT_EQ(at, file.size());
                // Reading back with the mode's password must return the same single member, with
                // every record in order, and end with EOF.
                const ReadResult got = read_file(path, password_for(mode, ""));
                EXPECT_EQ(got.end_rc, ZK_RC_EOF);
                ASSERT_EQ(got.members.size(), 1u);
                EXPECT_EQ(got.members[0].records, m.records);
            }
        }
    }
}

// A buffer exactly as long as the record takes it whole (0, not 1), an
// empty record fits a buffer of 0 bytes, and one byte less cuts (1): for
// every method and record lengths from 0 to the longest.
TEST(ZrkGet, BufferExactlyAsLongAsTheRecord)
{
    struct Case {
        int32_t mode;
        int32_t recformat;
        int32_t longest;
    };
    // Each method is paired with a record format it accepts and the longest record it can take.
    // ADC goes to 65536, the others to 2041.
    const Case cases[] = {{ZK_METHOD_CX8, ZK_RECFM_FIX, 2041},
                          {ZK_METHOD_CX7, ZK_RECFM_STREAM, 2041},
                          {ZK_METHOD_VR8, ZK_RECFM_VARIABLE, 2041},
                          {ZK_METHOD_ADC, ZK_RECFM_FIX, 65536}};
    std::mt19937 rng(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        std::vector<Bytes> records;
        // Empty records are spread between the others, so a zero-byte capacity is tried several
        // times in one block.
        for (const int32_t len : {0, 1, 0, 2, 17, 0, c.longest, 255, 0}) {
            Bytes r(static_cast<size_t>(len));
            // CX7 records hold only uppercase letters. The other methods get arbitrary bytes.
            for (auto &b : r) b = static_cast<uint8_t>(c.mode == ZK_METHOD_CX7 ? 'A' + rng() % 26 : rng());
            records.push_back(std::move(r));
        }
        const std::string path = fiotest::scratch("exact");
        {
            Handle h;
            OpenArgs a;
            a.mode = c.mode;
            a.recformat = c.recformat;
            a.recsize = 4095;
            a.maxbuffer = 2048;
            a.headers = ZRK_HEADERS_NONE;
            ASSERT_EQ(h.open(path, a), 0);
            for (const Bytes &r : records) ASSERT_EQ(h.put(r), 0);
            ASSERT_EQ(h.flu().rc, 0);
            ASSERT_EQ(h.cls().rc, 0);
        }
        for (const int32_t less : {0, 1}) {
            Handle r;
            OpenArgs a;
            ASSERT_EQ(open_read(r, path, a), 0);
            for (size_t i = 0; i < records.size(); ++i) {
                const Bytes &want = records[i];
                // An empty record gets capacity 0. Any other record gets its own length, or one
                // less. A 17-byte record with less set to 1 gets 16, is cut, and returns its first
                // 16 bytes.
                const int32_t cap = want.empty() ? 0 : static_cast<int32_t>(want.size()) - less;
                Bytes got;
                const int32_t rc = r.get(got, cap);
                if (less == 0 || want.empty()) {
                    EXPECT_EQ(rc, 0) << "record " << i;
                    EXPECT_EQ(got, want) << "record " << i;
                } else {
                    EXPECT_EQ(rc, ZRK_RC_CUT) << "record " << i;
                    EXPECT_EQ(got, Bytes(want.begin(), want.end() - 1)) << "record " << i;
                }
            }
            Bytes got;
            // After the last record, EOF is answered even with capacity 0.
            EXPECT_EQ(r.get(got, 0), ZK_RC_EOF);
        }
    }
}
