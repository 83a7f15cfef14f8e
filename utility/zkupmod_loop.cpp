// The per-file steps of a run: opening an input file and a ZARKFILE, the
// headers of one input file, the record loop of compression, flush and
// close; on the other side opening a ZARKFILE for reading, its file and
// segment headers, the output file, the record loop of decompression and
// the closes. Between file and ZARKFILE sit the translation table and the
// utility-level exits exk10 and exd10. Every routine reports in status.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/zk_boundary.h"
#include "fileio/fiomod_handoff.h"
#include "fileio/fiomod_outformat.h"
#include "fileio/fiomod_user.h"
#include "fiomod.h"
#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "utility/zkupmod_descriptors.h"
#include "utility/zkupmod_internal.h"
#include "utility/zkupmod_outfile.h"
#include "utility/zkupmod_run.h"
#include "zark.h"
#include "zk_cr_pw.h"

namespace {

using zark::run::member_output_file;
using zark::run::from_layer;
using zark::run::no_memory;
using zark::run::state;
using zark::run::zarkfile_output;

constexpr int32_t kOne = 1;
// The record buffer: what one read asks for, and room behind it.
constexpr int32_t kRecbufSlack = 8;
// The longest record any method takes; an exit's record longer than this
// is refused before it is translated or put.
constexpr int32_t kMaxRecord = 65536;
constexpr int32_t kTwoPartBase = 2000000000;
constexpr uint32_t kInputClass = 0xE0000000u;
constexpr uint32_t kOutputClass = 0xA0000000u;
constexpr uint32_t kZarkfileClass = 0xF0000000u;
constexpr int32_t kNameCapacity = ZK_NAME_MAX + 1;
constexpr uint32_t kNotFound = 31;
// Display lines that name a file: ZARKFILE, input file, output file.
constexpr int kZarkfileLine = 129;
constexpr int kInputLine = 130;
constexpr int kOutputLine = 131;
// The line that says why a record of a format that holds its own length
// is never cut (printed before 210).
constexpr int kOwnLengthText = 370;
// The final message of 210 for a record that cut cannot take (in place of
// 210's own words, which offer cut).
constexpr int32_t kNeverCutText = 373;
// The final message of a member read with a DTAUS code that converts,
// restored without outrecformat=: the code that writes it back.
constexpr int32_t kConvertedText = 374;
// The most of an input's name the final message of 105 shows (message
// 105's text leaves room for it in the 79 characters).
constexpr std::size_t kShownEndedName = 46;
// The block size of an asn1_blk input or output file: no keyword sets one,
// and the file header keeps it for the decompression.
constexpr int32_t kAsn1BlockSize = 2048;
// The line that says a given output delimiter is not used: the output
// format has no delimiter.
constexpr int kDelimiterNotUsed = 383;
// The final message of 212 for a record longer than an asn1_blk block.
constexpr int kLongerThanBlock = 384;
// The final message of 16 for a record from exk10 longer than the record
// buffer, which no decompression reads back.
constexpr int kLongerThanReaders = 389;

// A record exk10 hands over (in the run or at the close) longer than what
// a decompression reads (its record buffer): 16, the final message naming
// the record (its number in the input, or none at the close) and the exit.
bool too_long_for_readers(int32_t length, const std::string &record)
{
    if (length <= ZK_RECBUF_BYTES) return false;
    const std::string name = record.empty() ? "from exk10" : record + " from exk10";
    state().token = name;
    zark::run::word_final(ZRK_RC_RECORD_LENGTH, kLongerThanReaders, name);
    return true;
}

// The final message of a record the output format refuses as it stands
// (35 from the file access): a record of var_2b_in, var_4b_in or eaf that
// does not hold its own length (or eaf header).
constexpr int kNoOwnLength = 396;
// ... of an eaf file, input or output, whose last group has no E record
// (50 at the end of the input, at the close of the output).
constexpr int kEafGroupOpen = 397;
// ... of 212 for a record that no asn1_blk block can hold so that it reads
// back (an element would cross a block boundary, or pad would read back
// as end-of-contents octets or take the place of an element).
constexpr int kNotInOneBlock = 398;
// ... of 50 for a record that an ASN.1 output would not read back the
// same (no BER element, or not what its reader delivers next).
constexpr int kNotReadBackBer = 377;
// ... of 50 for an asn1 or asn1_blk output that ends inside an element.
constexpr int kBerOutputOpen = 378;
// ... of 35 for fix records opened without a record size, naming the
// keyword that gives it.
constexpr int kFixNeedsSize = 400;
// ... of 35 for a record a text output does not write (its reader would
// refuse it or give back other records): a zero byte, its delimiter, too
// long, a CR at its end (no delimiter given), or empty behind the
// delimiter 1A.
constexpr int kLineZeroByte = 333;
constexpr int kLineDelimiter = 334;
constexpr int kLineTooLong = 335;
constexpr int kLineTrailingCr = 336;
constexpr int kLineEndMark = 337;
// ... of 50 for a record a DTAUS output refuses: not one of its source
// layout, or not read back as it is by the inverse code of one that
// converts.
constexpr int kDtausNotWritten = 338;
// ... of 50 for a record a DTAUS input refuses: it breaks the order,
// letters or lengths its format reads, or (a code that converts) its
// inverse code would not write it back as it is; of 50 for a DTAUS file,
// input or output, that ends without the E record of its last logical
// file.
constexpr int kDtausBroken = 393;
constexpr int kDtausNotCarried = 339;
constexpr int kDtausNoEnd = 392;
// ... of 50, 51 and 211 for a record an input format refuses, by the
// reader's cause: cut short by the end of the file, a length below its own
// length field, a length digit that is no digit, no eaf group where one
// begins, a BER element longer than the one around it, BER header octets
// too long to read, an asn1_blk element past its block, an element inside
// the record (or one of indefinite length left open) running past the end
// of the one around it, end-of-contents octets where no indefinite length
// ends, a primitive element of indefinite length or nesting deeper than
// the writer follows; of 50 for a BER input that ends inside an element
// (an eaf input inside a group: 397).
constexpr int kCutShort = 302;
constexpr int kBelowField = 303;
constexpr int kNotDigit = 306;
constexpr int kNoGroup = 307;
constexpr int kBerOutside = 308;
constexpr int kBerTooLong = 321;
constexpr int kBerPastBlock = 322;
constexpr int kBerInputOpen = 323;
constexpr int kBerInner = 281;
constexpr int kBerEndOfContents = 282;
constexpr int kBerForm = 283;
// ... of 35 for a record longer than its length prefix counts (var_ascii
// and var_ebcdic above 9995 bytes; cut cuts it).
constexpr int kOverPrefix = 391;
// ... of 99 (text lines to standard output not written), with the system's
// words for why.
constexpr int kStdoutNotWritten = 379;
// The text outputs write only records that a read of the record buffer
// takes whole: a line less its LF and the NUL of the line input, a
// delimited record the whole buffer.
static_assert(zark::fio::kLongestLine == ZK_RECBUF_BYTES - 2);
static_assert(zark::fio::kLongestDelimited == ZK_RECBUF_BYTES);
// ... of 29 for a password or key-management exit given for a ZARKFILE
// of a method that encrypts nothing (cx8, cx7, vr8; its file header does
// not tell cx8 from vr8).
constexpr int kZarkfileTakesNoKey = 305;
// ... of 15 for a record of 32765 bytes or more, which cx8, cx7 and vr8 do
// not take: one for each method (by its MethodCode), naming the record.
constexpr int kOverMethodLimit[] = {247, 248, 249};

// 35 from an open of fix records without a record size: the final message
// names the keyword that gives it.
void fix_needs_size(int32_t status, int32_t recformat, int32_t recsize, const char *keyword)
{
    if ((status & 0x0FFFFFFF) == FIO_RC_BAD_SIZE && recformat == FIO_RECFM_FIX && recsize <= 0)
        zark::run::word_final(status, kFixNeedsSize, keyword);
}

void asn1_block_size(int32_t recformat, int32_t &blksize)
{
    if (recformat == FIO_RECFM_ASN1_BLK && blksize <= 0) blksize = kAsn1BlockSize;
}

int32_t classed(int32_t rc, uint32_t cls)
{
    return static_cast<int32_t>(static_cast<uint32_t>(rc) | cls);
}

UtilityControl *control(UtilityControl **work)
{
    return work != nullptr ? *work : nullptr;
}

// The run of an open routine, or null: no run, or its file is open
// already (status 0 then).
UtilityControl *to_open(UtilityControl **work, uint8_t UtilityControl::*open_flag)
{
    UtilityControl *u = control(work);
    if (u == nullptr) return nullptr;
    if (u->*open_flag == 1) {
        u->status = 0;
        return nullptr;
    }
    return u;
}

// The first failure of a close sequence is the one reported.
void keep_first(UtilityControl &u, int32_t rc)
{
    if (u.status == 0) u.status = rc;
}

bool exit_on(const uint8_t *name)
{
    return name[1] != ' ';
}

// The file of a class (ZARKFILE, input, output) as the messages name it:
// its display line's number, and its name (standard input or output when
// the name is not set). Number 0 for any other class.
int file_of_class(const UtilityControl &u, uint32_t cls, std::string &text)
{
    int number = 0;
    const ZkName *name = nullptr;
    const char *standard = nullptr;
    if (cls == kZarkfileClass) {
        number = kZarkfileLine;
        name = &u.zarkfile_name;
        standard = u.direction == 1 ? "(stdout)" : "(stdin)";
    } else if (cls == kInputClass) {
        number = kInputLine;
        name = &u.zarkin_name;
        standard = "(stdin)";
    } else if (cls == kOutputClass) {
        number = kOutputLine;
        name = &u.zarkout_name;
        standard = "(stdout)";
    } else {
        text.clear();
        return 0;
    }
    text = zark::util::name_or_standard(*name, standard);
    return number;
}

// The file a routine's failure concerns, named for the person reading the
// messages: the class in the code's top nibble picks it (ZARKFILE, input,
// output), a code without one concerns the file the routine works on. The
// display lines of a run name a file only when they come to it (the input
// at its start, a ZARKFILE or an output at its close; with show=error
// never), so a run over several files could end without saying which
// failed:
// - a system error ("No space left on device") gets the name as the token
//   of its final message, unless the routine named the file it concerns
//   (the run's end names the file of the code's class where no routine
//   did, in every loop);
// - any other failure prints the file's display line (129, 130 or 131)
//   before the final message, unless a display of the routine has named
//   it (shown_class) or the final message will (31, "Not found: %s").
void name_failed_file(UtilityControl &u, int32_t code, uint32_t routine_class, uint32_t shown_class)
{
    const auto c = static_cast<uint32_t>(code);
    // -1 keeps no class (every bit is set): the file is the routine's.
    uint32_t cls = (c & ZK_CLASS_MASK) != 0 && code != ZK_RC_FAIL ? c & ZK_CLASS_MASK : routine_class;
    // A record the output format would cut (212) concerns the output,
    // whichever routine stops on it.
    if (code == ZK_RC_OUTPUT_CUT) cls = kOutputClass;
    std::string text;
    const int number = file_of_class(u, cls, text);
    if (number == 0) return;
    constexpr auto kSystem = static_cast<uint32_t>(ZK_RC_SYSTEM_MARK);
    if ((c & kSystem) == kSystem && code != ZK_RC_FAIL) {
        if (state().token.empty()) state().token = text;
        return;
    }
    if (cls == shown_class || (c & 0x00FFFFFFu) == kNotFound || u.show == ZK_SHOW_NONE) return;
    std::fputc('\n', stderr);
    zark::msg::show(&u.msg_slot, msgbuf, number, {text.c_str()});
}

// Whether a routine's status stops the run (not a warning, an end of
// file or the start of the next member).
bool stops(int32_t status)
{
    return status != 0 && status != ZK_RC_EOF && status != ZK_RC_EOF_IN_RECORD &&
           status != ZK_RC_NEXT_MEMBER;
}

bool allocate_recbuf(UtilityControl &u)
{
    if (u.recbuf == nullptr)
        u.recbuf = static_cast<uint8_t *>(std::calloc(1, ZK_RECBUF_BYTES + kRecbufSlack));
    u.recbuf_size = ZK_RECBUF_BYTES;
    if (u.recbuf == nullptr) (void)no_memory();
    return u.recbuf != nullptr;
}

void release_recbuf(UtilityControl &u)
{
    std::free(u.recbuf);
    u.recbuf = nullptr;
}

// One call of a utility-level exit through the run's argument block.
int32_t call_exit(UtilityControl &u, UserExit fn, uint8_t *work, int32_t function, uint8_t *&record,
                  int32_t &length)
{
    int32_t answer = 0;
    u.exit_function = function;
    u.exit_args.count = 5;
    u.exit_args.function = &u.exit_function;
    u.exit_args.answer = &answer;
    u.exit_args.record = &record;
    u.exit_args.length = &length;
    u.exit_args.work = work;
    fn(u.exit_args.function, u.exit_args.answer, u.exit_args.record, u.exit_args.length, u.exit_args.work);
    u.exit_function = ZK_EXIT_RECORD;
    return answer;
}

// The open call of an exit: the work area holds the file name.
int32_t open_exit(UtilityControl &u, UserExit fn, uint8_t *work, const ZkName &name)
{
    std::memset(work, 0, ZK_EXIT_WORK_BYTES);
    const std::string_view text = zark::util::name_text(name);
    std::memcpy(work, text.data(), std::min<std::size_t>(text.size(), ZK_EXIT_WORK_BYTES));
    uint8_t *record = nullptr;
    int32_t length = 0;
    return call_exit(u, fn, work, ZK_EXIT_OPEN, record, length);
}

// A record an exit handed back: a length of 0 or more and, for a length
// above 0, an address; a record in the record buffer or in the exit's
// work area does not run past its end.
bool exit_record_ok(const UtilityControl &u, const uint8_t *work, const uint8_t *record, int32_t length)
{
    return length >= 0 && (length == 0 || record != nullptr) &&
           zark::fio::ends_inside(record, length, u.recbuf, ZK_RECBUF_BYTES) &&
           zark::fio::ends_inside(record, length, work, ZK_EXIT_WORK_BYTES);
}

// Counter triples: records, bytes below 2,000,000,000, multiples of it.
struct TwoPart {
    int32_t low;
    int32_t high;
};

TwoPart difference(const int32_t *now, const int32_t *before)
{
    TwoPart d{now[1] - before[1], now[2] - before[2]};
    if (now[1] < before[1]) {
        d.low += kTwoPartBase;
        d.high -= 1;
    }
    return d;
}

// zrkcls with the counters it fills; rc its answer.
void close_handle(UtilityControl &u, int32_t &rc, int32_t *data, int32_t *phys)
{
    zrkcls(&u.zrk_slot, &rc, &u.end_time, &data[0], &data[1], &data[2], &phys[0], &phys[1], &phys[2]);
    from_layer(rc);
}

// Frees the handle of an open that failed; the code of the open stays.
void release_handle(UtilityControl &u, int32_t rc)
{
    int32_t ignored[6];
    int32_t crc = 0;
    close_handle(u, crc, ignored, ignored + 3);
    u.status = rc;
}

// zrkopn and zrkopd of the ZARKFILE in zarkfile_name for the direction;
// a ZARKFILE written is made under a temporary name beside it.
void open_physical(UtilityControl &u, int32_t &rc)
{
    // A ZARKFILE to read that is a descriptor the caller did not hand the
    // run open for reading (standard input closed when the run began, a
    // name of a descriptor the run opened itself) fails as a read through
    // it would.
    if (u.direction != 1 && u.zf_user_io != 1) {
        rc = zark::run::descriptor_refused(zark::util::name_text(u.zarkfile_name), zark::run::Access::Read);
        if (rc != 0) {
            rc = classed(rc, kZarkfileClass);
            return;
        }
    }
    zrkopn(&u.zrk_slot, &rc, &kOne, &u.direction, u.zarkfile_name.text, &u.show);
    from_layer(rc);
    if (rc != 0 && rc != ZK_RC_EOF) return;
    if (u.zf_user_io == 1) u.zf_access = FIO_ACCESS_USER;
    zark::run::OutputFile &target = zarkfile_output();
    if (u.direction == 1 && u.zf_user_io != 1) {
        rc = target.begin_named(zark::util::name_text(u.zarkfile_name));
        // Compressed data never reaches a terminal, whatever name opens it
        // (/dev/tty, /dev/stdout on one), cx7 included: its blocks carry the
        // input's bytes as they are.
        if (rc == 0 && target.terminal()) rc = ZK_RC_TERMINAL;
        if (rc != 0) {
            rc = classed(rc, kZarkfileClass);
            return;
        }
    }
    char name[kNameCapacity + 1] = {};
    int32_t namelen = kNameCapacity;
    const zark::fio::WriteInto into(u.direction == 1 ? target.descriptor() : -1);
    zrkopd(&u.zrk_slot, &rc, &kOne, &namelen, name, &u.zf_organisation, &u.zf_recformat, &u.zf_recsize,
           reinterpret_cast<DelimiterCode *>(&u.zf_delim), u.zf_extra, &u.zf_blksize, &u.zf_uio_parm2,
           &u.zf_access);
    from_layer(rc);
}

// The segment-header rule of an origin system.
bool has_segment_header(const uint8_t *sysid)
{
    const int a = sysid[0];
    const int b = sysid[1];
    return (a == 18 && b == 4) || (a >= 17 && a <= 31) || a == 12 || a == 15 || (a == 1 && b == 6) ||
           (a == 13 && b > 2) || (a >= 2 && a != 13 && b >= 2);
}

// Names the file of a routine's failure when the routine returns: a status
// that stops the run and that the routine set.
class NameOnFailure {
public:
    NameOnFailure(UtilityControl &u, uint32_t routine_class) : u_(u), cls_(routine_class), entry_(u.status) {}
    ~NameOnFailure()
    {
        if (!on_ || !stops(u_.status) || u_.status == entry_ || (ignore_ != 0 && u_.status == ignore_)) return;
        // -1 keeps no class: the file is the one whose call answered it.
        const uint32_t cls = u_.status == ZK_RC_FAIL && answered_ != 0 ? answered_ : cls_;
        // Without memory for the name the failure goes unnamed (it may be
        // no memory itself).
        zark::c_boundary([this, cls] { name_failed_file(u_, u_.status, cls, shown_); }, [](zark::Thrown) {});
    }
    NameOnFailure(const NameOnFailure &) = delete;
    NameOnFailure &operator=(const NameOnFailure &) = delete;

    // The routine's display names the file of this class (show=all or
    // statistics).
    void shown(uint32_t cls)
    {
        if (u_.show == ZK_SHOW_ALL || u_.show == ZK_SHOW_STATISTICS) shown_ = cls;
    }
    // Failures that do not end the run (a ZARKFILE on standard input
    // without headers).
    void off() { on_ = false; }
    // A status the caller handles (it does not end the run).
    void ignore(int32_t status) { ignore_ = status; }
    // The failure is told already.
    void told() { ignore_ = u_.status; }
    // A call on the file of class cls (another than the routine's) answered
    // rc: a -1 the routine keeps is that file's failure. Called where the
    // first failure of the routine can be that answer.
    void answered(int32_t rc, uint32_t cls)
    {
        if (rc == ZK_RC_FAIL && answered_ == 0) answered_ = cls;
    }

private:
    UtilityControl &u_;
    uint32_t cls_;
    int32_t entry_;
    int32_t ignore_ = 0;
    uint32_t shown_ = 0;
    uint32_t answered_ = 0;
    bool on_ = true;
};

// The formats whose records hold their own length (a length word, or the
// eaf header's digits): cut would keep the length of the whole record in
// front of a part of it, so such a record is never cut. Null for the others.
const char *own_length_format(int32_t format)
{
    switch (format) {
    case FIO_RECFM_VAR_2B_IN: return "var_2b_in";
    case FIO_RECFM_VAR_4B_IN: return "var_4b_in";
    case FIO_RECFM_EAF: return "eaf";
    default: return nullptr;
    }
}

// 210 for a record too long for the run; for a format whose records hold
// their own length, a line first says that cut does not apply.
int32_t too_long(UtilityControl &u, int32_t format)
{
    if (const char *name = own_length_format(format); name != nullptr && u.show != ZK_SHOW_NONE)
        zark::msg::show(&u.msg_slot, msgbuf, kOwnLengthText, {name});
    return ZK_RC_RECORD_TOO_LONG;
}

// The final message of code (210) for a record that cut never cuts says
// so, naming the record (the token set before).
void never_cut(int32_t code)
{
    zark::run::word_final(code, kNeverCutText, state().token);
}

// The keyword of a record format, for the messages (a format read from
// standard input or written to standard output as any other).
const char *format_keyword(int32_t format)
{
    format &= ~FIO_STDIN_FLAG;
    for (int i = 1; i <= ZK_T_ORF_ROWS; ++i)
        if (t_orf[i].value == format) return t_orf[i].name;
    return "?";
}

// A DTAUS file the file access reads or writes (not the user I/O module).
bool dtaus_file(const FioControl *fio)
{
    return fio != nullptr && fio->access_mode != FIO_ACCESS_USER &&
           std::string_view(format_keyword(fio->format)).starts_with("dtaus");
}

// A record of an input file by its number there, and the input format
// where the file access reads it ("3 (stream)"); by its number alone where
// the user I/O module does.
std::string numbered_record(const FioControl *fio, int32_t record)
{
    std::string name = std::to_string(record);
    if (fio != nullptr && fio->access_mode != FIO_ACCESS_USER)
        name += std::string(" (") + format_keyword(fio->format) + ")";
    return name;
}

// The final message of a record an input format refuses (code: 50 or 51
// of the input class, or 211 for a record the end of the file cut short)
// says why, from the cause the reader tells: naming the record (its number
// in the input) and the format, or, where the file ends inside a group, an
// element or a logical file, the file and the format. A refusal without a
// cause (a user I/O module's answer) keeps the words of its code.
void word_input_refusal(const UtilityControl &u, const FioControl *fio, int32_t code, int32_t record)
{
    if (fio == nullptr || fio->access_mode == FIO_ACCESS_USER) return;
    const std::string format = std::string(" (") + format_keyword(fio->format) + ")";
    const std::string numbered = numbered_record(fio, record);
    const std::string file = zark::util::name_or_standard(u.zarkin_name, "(stdin)");
    int message = 0;
    std::string name = numbered;
    switch (fio->fault) {
    case FIO_FAULT_CUT_SHORT: message = kCutShort; break;
    case FIO_FAULT_BELOW_FIELD: message = kBelowField; break;
    case FIO_FAULT_NOT_DIGIT: message = kNotDigit; break;
    case FIO_FAULT_NO_GROUP: message = kNoGroup; break;
    case FIO_FAULT_BER_OUTSIDE: message = kBerOutside; break;
    case FIO_FAULT_BER_TOO_LONG: message = kBerTooLong; break;
    case FIO_FAULT_BER_BLOCK: message = kBerPastBlock; break;
    case FIO_FAULT_BER_INNER: message = kBerInner; break;
    case FIO_FAULT_BER_END_OF_CONTENTS: message = kBerEndOfContents; break;
    case FIO_FAULT_BER_FORM: message = kBerForm; break;
    case FIO_FAULT_DTAUS_LAYOUT: message = kDtausBroken; break;
    case FIO_FAULT_DTAUS_NOT_CARRIED: message = kDtausNotCarried; break;
    case FIO_FAULT_GROUP_OPEN:
        message = kEafGroupOpen;
        name = file;
        break;
    case FIO_FAULT_BER_OPEN:
        message = kBerInputOpen;
        name = file + format;
        break;
    case FIO_FAULT_DTAUS_NO_END:
        message = kDtausNoEnd;
        name = file + format;
        break;
    default: return;
    }
    zark::run::word_final(code, message, name);
}


// 15 from zrkput (a record of 32765 bytes or more for cx8, cx7 or vr8):
// the final message names the method and the record.
void over_method_limit(const UtilityControl &u, int32_t code, const std::string &record)
{
    const int32_t method = u.mode;
    if ((code & 0x00FFFFFF) != ZRK_RC_RECORD_LIMIT || method < ZK_METHOD_CX8 || method > ZK_METHOD_VR8) return;
    zark::run::word_final(code, kOverMethodLimit[method], record);
}

// A delimiter given for the output (outrecdelim=) ends the records of a
// text output (stream, asn1_stream) whatever gave the format: the
// parameters, the ZARKFILE's headers, or the file access's reading of the
// stored attributes. The other formats have no delimiter; the run says
// that it does not use the one given.
void take_given_delimiter(UtilityControl &u, int32_t delim)
{
    const int32_t format = zark::fio::write_format(u.out_recformat, u.attrlen, u.seg_header);
    if (format == FIO_RECFM_STREAM || format == FIO_RECFM_ASN1_STREAM) {
        // A format the open would take from the attributes is given, so
        // that the open keeps this delimiter.
        if (u.out_recformat < 0) u.out_recformat = format;
        u.out_delim = delim;
        return;
    }
    if (u.show != ZK_SHOW_NONE) zark::msg::show(&u.msg_slot, msgbuf, kDelimiterNotUsed, {format_keyword(format)});
}

// An asn1_blk output takes a record of at most one block: its reader takes
// an element from one block only, so a longer record is never written (nor
// cut); the run stops with 212, and its final message names the record.
bool longer_than_block(const UtilityControl &u, int32_t length)
{
    const FioControl *fio = u.fio_slot;
    return fio != nullptr && fio->access_mode != FIO_ACCESS_USER && fio->format == FIO_RECFM_ASN1_BLK &&
           length > fio->blksize;
}

void refuse_longer_than_block(const std::string &record)
{
    zark::run::word_final(ZK_RC_OUTPUT_CUT, kLongerThanBlock, record);
}

// An output in one of the ASN.1 formats that the file access writes (not
// the user I/O module).
bool ber_output(const FioControl *fio)
{
    return fio != nullptr && fio->access_mode != FIO_ACCESS_USER &&
           (fio->format == FIO_RECFM_ASN1 || fio->format == FIO_RECFM_ASN1_BLK ||
            fio->format == FIO_RECFM_ASN1_STREAM);
}

// The final message of a record a text output refuses (35), or 0.
int line_fault_message(const FioControl *fio, const uint8_t *bytes, int32_t length)
{
    using zark::fio::LineFault;
    switch (zark::fio::text_line_fault(fio, bytes, length)) {
    case LineFault::zero_byte: return kLineZeroByte;
    case LineFault::delimiter: return kLineDelimiter;
    case LineFault::too_long: return kLineTooLong;
    case LineFault::trailing_cr: return kLineTrailingCr;
    case LineFault::end_mark: return kLineEndMark;
    case LineFault::none: break;
    }
    return 0;
}

// A text output as the final message of a record it refuses names it
// (behind the record's number; kept short, as the final message shows at
// most 80 characters): the longest record it takes, or its delimiter, the
// one given (outrecdelim=) or the one its member stored.
std::string text_output(const FioControl &fio, int message)
{
    if (message == kLineTooLong) return "over " + std::to_string(zark::fio::longest_text_record(fio)) + " bytes";
    if (fio.text_lines == FIO_TEXT_LINES) return "stream";
    char hex[8];
    if (fio.delim[3] == 2)
        std::snprintf(hex, sizeof hex, "%02x%02x", fio.out_delim[0], fio.out_delim[1]);
    else
        std::snprintf(hex, sizeof hex, "%02x", fio.out_delim[0]);
    return std::string(state().stored_delimiter ? "stored delimiter " : "outrecdelim=") + hex;
}

// The code a failed write of record (its number, or who inserted it; its
// bytes as put) stops the run with. The file access refuses with 35, before
// writing any of it, a record its format cannot frame as it stands: the
// final message then names the record (and for a text output or a format
// whose records hold their own length, the format); a record that no
// asn1_blk block holds so that it reads back is 212, like a record longer
// than a block. A DTAUS output refuses with 50 a record it does not write,
// an ASN.1 output one that would not read back the same; the final message
// names the record and the format.
int32_t write_failure(const UtilityControl &u, int32_t rc, const std::string &record, const uint8_t *bytes,
                      int32_t length)
{
    // The failed write's own error, before anything else can change it.
    const int error = errno;
    const FioControl *fio = u.fio_slot;
    const int32_t code = classed(rc, kOutputClass);
    if (fio == nullptr || fio->access_mode == FIO_ACCESS_USER) return code;
    if (rc == FIO_RC_STDOUT_WRITE) {
        zark::run::word_final(code, kStdoutNotWritten, std::strerror(error != 0 ? error : EIO));
        return code;
    }
    if (rc == FIO_RC_STRUCTURE && ber_output(fio)) {
        // A record that breaks a cut element the output holds: the
        // element's first piece is the first record that would not read
        // back.
        const bool broken = zark::fio::holds_cut_element(fio);
        zark::run::word_final(code, kNotReadBackBer,
                              (broken ? state().ber_cut_began : record) + " (" + format_keyword(fio->format) + ")");
        return code;
    }
    if (rc == FIO_RC_STRUCTURE && dtaus_file(fio)) {
        zark::run::word_final(code, kDtausNotWritten, record + " (" + format_keyword(fio->format) + ")");
        return code;
    }
    if (rc != FIO_RC_BAD_SIZE) return code;
    if (const int message = line_fault_message(fio, bytes, length); message != 0) {
        // The end-of-file mark's message names the delimiter itself.
        zark::run::word_final(code, message,
                              message == kLineEndMark ? record : record + " (" + text_output(*fio, message) + ")");
        return code;
    }
    if (const int32_t longest = zark::fio::longest_record(fio); longest >= 0 && length > longest) {
        zark::run::word_final(code, kOverPrefix,
                              record + " (" + format_keyword(fio->format) + ", over " + std::to_string(longest) +
                                  " bytes)");
        return code;
    }
    if (const char *name = own_length_format(fio->format); name != nullptr) {
        zark::run::word_final(code, kNoOwnLength, record + " (" + name + ")");
        return code;
    }
    if (fio->format == FIO_RECFM_ASN1_BLK) {
        zark::run::word_final(ZK_RC_OUTPUT_CUT, kNotInOneBlock, record);
        return ZK_RC_OUTPUT_CUT;
    }
    return code;
}

// A record a fix output would cut (212 without cut), as its final message
// names it: with the format and the record size it does not fit.
std::string cut_by_output(const UtilityControl &u, const std::string &record)
{
    const FioControl *fio = u.fio_slot;
    if (fio == nullptr || fio->access_mode == FIO_ACCESS_USER || fio->format != FIO_RECFM_FIX) return record;
    return record + " (fix, " + std::to_string(fio->recsize) + " bytes)";
}

// fioput of an output record (named as the final message names it). With
// cut, a record merely too long for its output (a text output: the longest
// line its reader takes; var_ascii and var_ebcdic: what their four length
// digits count) is written cut to that length and answered 1, as a fix
// output answers a record it cuts; what the cut record holds is checked as
// any record's (length then its own). A record that begins a cut element a
// BER output holds is noted, for a refusal of a record that breaks it.
int32_t put_out(UtilityControl &u, const std::string &name, const uint8_t *record, int32_t &length, bool cut)
{
    int32_t rc = 0;
    const bool was = zark::fio::holds_cut_element(u.fio_slot);
    fioput(&u.fio_slot, &rc, &length, record);
    from_layer(rc);
    if (rc == 0 && !was && zark::fio::holds_cut_element(u.fio_slot)) state().ber_cut_began = name;
    const int32_t longest = zark::fio::longest_record(u.fio_slot);
    if (rc != FIO_RC_BAD_SIZE || !cut || longest < 0 || length <= longest) return rc;
    length = longest;
    rc = 0;
    fioput(&u.fio_slot, &rc, &length, record);
    from_layer(rc);
    return rc == 0 ? ZK_RC_TRUNCATED : rc;
}

// A record in a copy of its own (with the slack behind it).
uint8_t *own_copy(std::vector<uint8_t> &copy, const uint8_t *record, int32_t length)
{
    copy.assign(record, record + length);
    copy.resize(static_cast<std::size_t>(length) + kRecbufSlack);
    return copy.data();
}

// The record buffer to translate: a record in recbuf is translated in
// place; any other (an exit's) is copied first.
class Translator {
public:
    explicit Translator(const UtilityControl &u) : table_(u.xlate_table) {}

    // Returns the translated record (in place or in the copy); null when
    // the record is too long to copy.
    uint8_t *apply(uint8_t *record, int32_t length, const uint8_t *own)
    {
        uint8_t *to = record;
        if (record != own) {
            if (length > kMaxRecord) return nullptr;
            to = own_copy(copy_, record, length);
        }
        for (int32_t i = 0; i < length; ++i) to[i] = table_[record[i]];
        return to;
    }

private:
    const uint8_t *table_;
    std::vector<uint8_t> copy_;
};

// The reads of an input file and what the record loop makes of their
// answers. A record is used whole; a record that cannot be used whole stops
// the run with a code of the input class and its number in the final
// message, unless cut is given and it is merely too long:
// - a text line with a zero byte, or longer than 32766 bytes: 98 (the
//   reader delivers the bytes before the zero byte, or the first 32767,
//   at once, and skips the rest of the line with the next read; a line
//   of 32767 bytes whose line end, LF or CR LF, stands right behind is
//   taken whole with cut, the reader leaving nothing of it, in_line 0; a
//   last line of 32767 bytes without line end likewise, with the warning
//   105);
// - a record longer than the record buffer (or the record size of an
//   asn1_stream input): 210; with a delimiter (inrecdelim) the rest of such
//   a record would come as records of its own, so cut cannot take it;
// - a record cut short by the end of the file: 211.
// A last line without line end is used with the warning 105; standard
// input delivers it with 1, and a line longer than the buffer in pieces.
class InputReads {
public:
    InputReads(UtilityControl &u, bool cut, bool relative) : u_(u), cut_(cut), relative_(relative) {}

    // Record: use recbuf[0, length); Gap: an empty record of a relative
    // file; Skip: read on; End: end of the file; Stop: stop with answer.
    enum class Use { Record, Gap, Skip, End, Stop };

    Use next(int32_t &answer, int32_t &length)
    {
        const FioControl *fio = u_.fio_slot;
        int32_t size = ZK_RECBUF_BYTES;
        answer = 0;
        length = 0;
        fioget(&u_.fio_slot, &answer, &length, u_.recbuf, &size);
        from_layer(answer);
        const int32_t format = fio != nullptr && fio->access_mode != FIO_ACCESS_USER ? fio->format : -1;
        if (answer == ZK_RC_EOF) return Use::End;
        if (answer == 3) {
            // An empty record of a relative file, which only a user I/O
            // module answers: from any other file an answer no read of it
            // gives.
            answer = relative_ ? 0 : classed(ZK_RC_EXIT, kInputClass);
            return relative_ ? Use::Gap : Use::Stop;
        }
        if (skip_rest_ && (answer == 0 || answer == ZK_RC_TRUNCATED)) {
            // Standard input: a piece of the line cut before; the piece
            // that ends the line ends the skipping.
            skip_rest_ = answer == ZK_RC_TRUNCATED && length >= kLine;
            answer = 0;
            return Use::Skip;
        }
        ++records_;
        switch (answer) {
        case 0:
            return Use::Record;
        case ZK_RC_EOF_IN_RECORD:
            // A last line that fills the buffer is longer than a line
            // taken without cut, as from standard input.
            if (format == FIO_RECFM_STREAM && length >= kLine && !cut_) return damaged_line(answer, length);
            warning_ = ZK_RC_EOF_IN_RECORD;
            answer = 0;
            return Use::Record;
        case FIO_RC_TEXT_LINE:
            if (cut_ && length == kLine && format == FIO_RECFM_STREAM && fio->in_line == 0) {
                // The line filled the buffer and its line end (LF or CR
                // LF) stood right behind, taken by the reader: cut takes
                // the line whole, as from standard input.
                answer = 0;
                return Use::Record;
            }
            return damaged_line(answer, length);
        case ZK_RC_TRUNCATED:
            if (format == (FIO_RECFM_STREAM | FIO_STDIN_FLAG)) {
                if (length < kLine) {
                    // The last line, without line end.
                    warning_ = ZK_RC_EOF_IN_RECORD;
                    answer = 0;
                    return Use::Record;
                }
                if (cut_) return cut_stdin_line(answer);
                return damaged_line(answer, length);
            }
            if (format == FIO_RECFM_ASN1_STREAM || length >= ZK_RECBUF_BYTES) {
                const bool cuttable = format != FIO_RECFM_DELIMITED && own_length_format(format) == nullptr;
                if (cut_ && cuttable) return cut(answer);
                const Use use = stop(answer, too_long(u_, format));
                if (!cuttable) never_cut(answer);
                return use;
            }
            stop(answer, ZK_RC_ENDS_EARLY);
            word_input_refusal(u_, fio, answer, records_);
            return Use::Stop;
        default:
            answer = classed(answer, kInputClass);
            if ((answer & 0x00FFFFFF) == FIO_RC_STRUCTURE || (answer & 0x00FFFFFF) == FIO_RC_BAD_LINE)
                word_input_refusal(u_, fio, answer, records_);
            return Use::Stop;
        }
    }

    // 105 when a record ended the file without its end, else 0.
    int32_t warning() const { return warning_; }

    // The records read so far (the number of the last one).
    int32_t records() const { return records_; }

private:
    // The longest line a read delivers whole (the buffer less its NUL).
    static constexpr int32_t kLine = ZK_RECBUF_BYTES - 1;

    // A text line not delivered whole: too long (cut takes its first
    // kLine bytes) or holding a zero byte.
    Use damaged_line(int32_t &answer, int32_t length)
    {
        if (cut_ && length >= kLine) return cut(answer);
        return stop(answer, FIO_RC_TEXT_LINE);
    }

    // A line from standard input that filled the buffer, taken with cut:
    // a small read of what follows tells a line that only lost its line
    // end (LF or CR LF: not cut; or the end of the input: the warning 105)
    // from one whose rest is skipped (cut).
    Use cut_stdin_line(int32_t &answer)
    {
        uint8_t rest[4];
        int32_t got = 0;
        int32_t size = sizeof rest;
        int32_t rc = 0;
        fioget(&u_.fio_slot, &rc, &got, rest, &size);
        from_layer(rc);
        answer = 0;
        if (rc == 0 && got == 0) return Use::Record;
        if (rc == ZK_RC_EOF) {
            warning_ = ZK_RC_EOF_IN_RECORD;
            return Use::Record;
        }
        state().warning = ZK_RC_TRUNCATED;
        skip_rest_ = rc == ZK_RC_TRUNCATED && got >= size - 1;
        return Use::Record;
    }

    Use cut(int32_t &answer)
    {
        state().warning = ZK_RC_TRUNCATED;
        answer = 0;
        return Use::Record;
    }

    Use stop(int32_t &answer, int32_t code)
    {
        answer = classed(code, kInputClass);
        state().token = std::to_string(records_);
        return Use::Stop;
    }

    UtilityControl &u_;
    bool cut_;
    bool relative_;
    int32_t records_ = 0;
    int32_t warning_ = 0;
    bool skip_rest_ = false;
};

// The record calls of a utility exit. The record handed to the exit is
// kept aside: after an answer 8 (the exit inserts a record of its own) it
// is presented again in place of the next read.
class RecordExit {
public:
    RecordExit(UtilityControl &u, UserExit fn, uint8_t *work) : u_(u), fn_(fn), work_(work) {}

    bool on() const { return fn_ != nullptr; }
    bool presents_kept() const { return answer_ == 8; }
    void forget() { answer_ = 0; }
    void kept(uint8_t *&record, int32_t &length) const
    {
        record = kept_;
        length = kept_len_;
    }

    // The exit on a record: 0 use it (as the exit left record and length),
    // 4 drop it, or 43 for an answer or record outside the protocol.
    int32_t call(uint8_t *&record, int32_t &length)
    {
        kept_ = record;
        kept_len_ = length;
        answer_ = call_exit(u_, fn_, work_, ZK_EXIT_RECORD, record, length);
        if (answer_ == 4) return 4;
        if ((answer_ != 0 && answer_ != 8) || !exit_record_ok(u_, work_, record, length)) return ZK_RC_EXIT;
        return 0;
    }

private:
    UtilityControl &u_;
    UserExit fn_;
    uint8_t *work_;
    int32_t answer_ = 0;
    uint8_t *kept_ = nullptr;
    int32_t kept_len_ = 0;
};

}  // namespace

namespace zark::run {

std::string system_error_file(const UtilityControl &u, int32_t code)
{
    const auto c = static_cast<uint32_t>(code);
    constexpr auto kSystem = static_cast<uint32_t>(ZK_RC_SYSTEM_MARK);
    std::string text;
    if (code == ZK_RC_FAIL || (c & kSystem) != kSystem) return text;
    if ((c & ZK_CLASS_MASK) == ZK_CLASS_MESSAGES) return zark::msg::file_path(&u.msg_slot);
    (void)file_of_class(u, c & ZK_CLASS_MASK, text);
    return text;
}

}  // namespace zark::run

extern "C" {

// ------------------------------------------------------------------
// Compression
// ------------------------------------------------------------------

static void open_zarkin_body(UtilityControl **work)
{
    UtilityControl *p = to_open(work, &UtilityControl::file_open);
    if (p == nullptr) return;
    UtilityControl &u = *p;
    const NameOnFailure named(u, kInputClass);
    u.in_openmode = ZK_OPEN_READ;
    u.uio_parm1 = 0;
    u.namelen = 254;
    u.attrlen = ZK_SEG_HEADER;
    u.in_uio_parm3[1] = 0;
    if (u.in_user_io == 1) u.in_access = FIO_ACCESS_USER;
    asn1_block_size(u.in_recformat, u.in_blksize);
    // A descriptor the caller did not hand the run open for reading
    // (standard input closed when the run began, a name of a descriptor the
    // run opened itself) fails as a read through it would.
    if (u.in_user_io != 1) {
        if (const int32_t rc = zark::run::descriptor_refused(zark::util::name_text(u.zarkin_name),
                                                             zark::run::Access::Read);
            rc != 0) {
            u.status = classed(rc, kInputClass);
            return;
        }
    }
    PadSpec pad{u.pad[0], u.pad[1]};
    int32_t rc = 0;
    fiopen(&u.fio_slot, &rc, &u.in_openmode, &u.uio_parm1, &u.in_uio_parm2, &pad, "=ZARKIN", &u.namelen,
           u.zarkin_name.text, &u.in_organisation, &u.in_recformat, &u.in_recsize,
           reinterpret_cast<DelimiterCode *>(&u.in_delim), u.in_uio_parm3, &u.in_blksize, &u.uio_parm4,
           &u.in_access, &u.attrlen, u.seg_header, u.sysid);
    from_layer(rc);
    if (rc != 0) {
        u.status = classed(rc, kInputClass);
        fix_needs_size(u.status, u.in_recformat, u.in_recsize, "inrecsize=");
        return;
    }
    u.status = 0;
    u.file_open = 1;
    if (exit_on(u.exk10_name) && u.exk10_fn != nullptr &&
        open_exit(u, u.exk10_fn, u.exk10_work, u.zarkin_name) != 0)
        u.status = ZK_RC_EXIT;
}

extern "C" void open_zarkin(UtilityControl **work)
{
    zark::run::run_step(work, [&] { open_zarkin_body(work); });
}

static void open_komp_zarkfile_body(UtilityControl **work)
{
    UtilityControl *p = to_open(work, &UtilityControl::zf_open);
    if (p == nullptr) return;
    UtilityControl &u = *p;
    const NameOnFailure named(u, kZarkfileClass);
    std::memset(u.file_data, 0, sizeof u.file_data);
    std::memset(u.flu_first, 0, sizeof u.flu_first);
    int32_t rc = 0;
    open_physical(u, rc);
    if (rc != 0) {
        if (u.zrk_slot != nullptr) release_handle(u, rc);
        zarkfile_output().discard();
        u.status = rc;
        return;
    }
    if ((u.mode & 0x0F) == ZK_METHOD_ADC && u.ndc == 1) u.mode |= ZK_MODE_STORE_FLAG;
    int32_t level = 2;
    int32_t headers = u.header;
    // A fix ZARKFILE's records are full anyway: the container fills them
    // with the next elements (fixlen 1) instead of the file access padding
    // each cut record. Other files take the defaults' fixlen.
    int32_t fixlen = u.zf_recformat == ZK_RECFM_FIX ? 1 : u.fixlen;
    zrkopf(&u.zrk_slot, &rc, &level, &u.charset, &u.mode, &u.maxbuffer, &headers, &u.maxrecords, u.in_uio_parm3,
           &fixlen, reinterpret_cast<const char *>(u.exk20_name + 1),
           reinterpret_cast<const char *>(u.exd20_name + 1));
    from_layer(rc);
    if (rc != 0) {
        release_handle(u, rc);
        zarkfile_output().discard();
        return;
    }
    u.zf_open = 1;
    if (u.keylen != 0) {
        zrkpwd(&u.zrk_slot, &rc, &u.keylen, u.key);
        from_layer(rc);
    }
    u.status = rc;
}

extern "C" void open_komp_zarkfile(UtilityControl **work)
{
    zark::run::run_step(work, [&] { open_komp_zarkfile_body(work); });
}

static void put_header_body(UtilityControl **work)
{
    UtilityControl *p = control(work);
    if (p == nullptr) return;
    UtilityControl &u = *p;
    NameOnFailure named(u, kInputClass);
    named.shown(kInputClass);
    if (u.show == ZK_SHOW_ALL || u.show == ZK_SHOW_STATISTICS) {
        // A display without memory ends the run (the header's status
        // below would take its place).
        msg_komp_zarkin(work);
        if (u.status != 0) return;
    }
    if (u.header == 0) {
        u.status = 0;
        return;
    }
    int32_t defer = 1;
    const char *name = u.zarkin_name.text;
    int32_t namelen = u.zarkin_name.len;
    if (u.fileinfo == 0) {
        namelen = 0;
        if (u.user_header == 0) defer = 0;
    }
    if (u.path_flag == 1) {
        if (const char *slash = std::strrchr(name, '/'); slash != nullptr) {
            name = slash + 1;
            namelen = static_cast<int32_t>(std::strlen(name));
        }
    }
    u.namelen = namelen;
    // Records read through the user I/O module have no framing of their
    // own: the member is stored as variable records, whatever format the
    // parameters or the module named (a restore gives them a framing
    // through the module or with outrecformat=).
    int32_t recformat = u.in_user_io == 1 ? ZK_RECFM_VARIABLE : u.in_recformat;
    int32_t rc = 0;
    zrkphd(&u.zrk_slot, &rc, &u.namelen, name, &u.in_organisation, &recformat, &u.in_recsize, &u.in_delim,
           u.in_uio_parm3, &u.in_blksize, &u.uio_parm4, u.sysid, &defer);
    from_layer(rc);
    if (rc == 0 && defer != 0) {
        if (u.user_header == 0) defer = 0;
        zrkpsh(&u.zrk_slot, &rc, &u.attrlen, u.seg_header, &defer);
        from_layer(rc);
        if (rc == 0 && defer != 0) {
            const bool km = u.km_fn != nullptr && u.km_buffer != nullptr;
            const int32_t none = 0;
            zrkpuh(&u.zrk_slot, &rc, km ? &u.infolen : &none, km ? u.km_buffer : u.seg_header);
            from_layer(rc);
        }
    }
    // The headers go into the ZARKFILE.
    named.answered(rc, kZarkfileClass);
    u.status = rc;
}

extern "C" void put_header(UtilityControl **work)
{
    zark::run::run_step(work, [&] { put_header_body(work); });
}

static void komp_file_body(UtilityControl **work)
{
    UtilityControl *p = control(work);
    if (p == nullptr) return;
    UtilityControl &u = *p;
    NameOnFailure named(u, kInputClass);
    named.shown(kInputClass);
    int32_t answer = 0;
    int32_t pending = u.gap;
    if (!allocate_recbuf(u)) {
        u.status = ZK_RC_FAIL;
        return;
    }
    RecordExit exit(u, exit_on(u.exk10_name) ? u.exk10_fn : nullptr, u.exk10_work);
    const bool translate = u.translation == ZK_XLATE_A2E;
    const bool relative = u.in_organisation == 2;
    Translator xlate(u);
    InputReads reads(u, zk_option_cut(u.option) == ZK_OPTION_ON, relative);
    while (answer == 0) {
        uint8_t *record = u.recbuf;
        int32_t length = 0;
        if (!exit.presents_kept()) {
            const InputReads::Use use = reads.next(answer, length);
            if (use == InputReads::Use::End || use == InputReads::Use::Stop) break;
            if (use == InputReads::Use::Skip) continue;
            if (use == InputReads::Use::Gap) {
                ++pending;
                exit.forget();
                continue;
            }
        } else {
            exit.kept(record, length);
        }
        if (exit.on()) {
            const int32_t e = exit.call(record, length);
            if (e == 4) continue;
            if (e != 0) {
                answer = e;
                break;
            }
            if (too_long_for_readers(length, std::to_string(reads.records()))) {
                answer = ZRK_RC_RECORD_LENGTH;
                break;
            }
        }
        if (translate && length > 0) {
            // A record the exit inserts (answer 8) is translated in a copy,
            // even from recbuf: the record read is shown again as read.
            record = xlate.apply(record, length, exit.presents_kept() ? nullptr : u.recbuf);
            if (record == nullptr) {
                answer = ZRK_RC_RECORD_LENGTH;
                break;
            }
        }
        if (relative && pending != 0) {
            zrkpos(&u.zrk_slot, &answer, &pending);
            from_layer(answer);
            named.answered(answer, kZarkfileClass);
            if (answer != 0) break;
            pending = 0;
        }
        zrkput(&u.zrk_slot, &answer, &length, record);
        from_layer(answer);
        named.answered(answer, kZarkfileClass);
    }
    // Longer than the block buffer admits: the message names the record.
    if ((answer & 0x00FFFFFF) == ZRK_RC_RECORD_LENGTH && state().final_message != kLongerThanReaders)
        state().token = std::to_string(reads.records());
    // Longer than the method takes: the record as read (the exit hands on
    // every record it sees), and the method.
    over_method_limit(u, answer,
                      exit.on() ? std::to_string(reads.records()) + " from exk10"
                                : numbered_record(u.fio_slot, reads.records()));
    u.gap = pending;
    u.recbuf_size = ZK_RECBUF_BYTES;
    u.status = answer;
    if (reads.warning() == ZK_RC_EOF_IN_RECORD && (answer == 0 || answer == ZK_RC_EOF)) {
        u.status = ZK_RC_EOF_IN_RECORD;
        // The final message of the warning names the (first) file.
        if (state().warning_name.empty())
            state().warning_name = zark::msg::shown_name(zark::util::name_or_standard(u.zarkin_name, "(stdin)"), kShownEndedName);
    }
}

extern "C" void komp_file(UtilityControl **work)
{
    zark::run::run_step(work, [&] { komp_file_body(work); });
}

static void flush_komp_zarkfile_body(UtilityControl **work)
{
    UtilityControl *p = control(work);
    if (p == nullptr) return;
    UtilityControl &u = *p;
    const NameOnFailure named(u, kZarkfileClass);
    int32_t before[3];
    std::memcpy(before, u.flu_first, sizeof before);
    int32_t rc = 0;
    const auto flush = [&] {
        zrkflu(&u.zrk_slot, &rc, &u.end_time, &u.flu_first[0], &u.flu_first[1], &u.flu_first[2],
               &u.flu_second[0], &u.flu_second[1], &u.flu_second[2]);
        from_layer(rc);
    };
    flush();
    if (rc == ZRK_RC_STATE_FLU && u.header == 0) {
        // Without headers nothing is written before the first record, and
        // the flush of a ZARKFILE whose first input file holds none is out
        // of order. A file header given with defer 1 (never written without
        // a user header) moves the handle on: the ZARKFILE restores an
        // empty file.
        const int32_t none = 0;
        const int32_t defer = 1;
        zrkphd(&u.zrk_slot, &rc, &none, "", &u.in_organisation, &u.in_recformat, &u.in_recsize, &u.in_delim,
               u.in_uio_parm3, &u.in_blksize, &u.uio_parm4, u.sysid, &defer);
        from_layer(rc);
        if (rc == 0) flush();
    }
    if (rc != 0) keep_first(u, rc);
    const TwoPart d = difference(u.flu_first, before);
    u.file_data[0] = u.flu_first[0] - before[0];
    u.file_data[1] = d.low;
    u.file_data[2] = d.high;
}

extern "C" void flush_komp_zarkfile(UtilityControl **work)
{
    zark::run::run_step(work, [&] { flush_komp_zarkfile_body(work); });
}

static void close_zarkin_body(UtilityControl **work)
{
    UtilityControl *p = control(work);
    if (p == nullptr || p->file_open != 1) return;
    UtilityControl &u = *p;
    NameOnFailure named(u, kInputClass);
    named.shown(kInputClass);
    int32_t rc = 0;
    if (u.gap != 0) {
        zrkpos(&u.zrk_slot, &rc, &u.gap);
        from_layer(rc);
        u.gap = 0;
        if (u.status == 0) named.answered(rc, kZarkfileClass);
        if (rc != 0) keep_first(u, rc);
    } else if (exit_on(u.exk10_name) && u.exk10_fn != nullptr) {
        for (;;) {
            uint8_t *record = nullptr;
            int32_t length = 0;
            const int32_t answer = call_exit(u, u.exk10_fn, u.exk10_work, ZK_EXIT_CLOSE, record, length);
            if (answer == 0) break;
            if (answer != 8 || !exit_record_ok(u, u.exk10_work, record, length)) {
                keep_first(u, ZK_RC_EXIT);
                break;
            }
            if (length > ZK_RECBUF_BYTES) {
                if (u.status == 0 && too_long_for_readers(length, {})) u.status = ZRK_RC_RECORD_LENGTH;
                break;
            }
            zrkput(&u.zrk_slot, &rc, &length, record);
            from_layer(rc);
            if (u.status == 0) named.answered(rc, kZarkfileClass);
            if (rc != 0) {
                // A record the exit adds at the close has no number in
                // the input file: the message names the exit.
                if (u.status == 0 && (rc & 0x00FFFFFF) == ZRK_RC_RECORD_LENGTH) state().token = "from exk10";
                if (u.status == 0) over_method_limit(u, rc, "from exk10");
                keep_first(u, rc);
                break;
            }
        }
    }
    fiocls(&u.fio_slot, &rc);
    from_layer(rc);
    if (rc != 0) keep_first(u, classed(rc, kInputClass));
    stat_unkomp(work, &u.file_data[0], &u.file_data[1], &u.file_data[2]);
    release_recbuf(u);
    u.file_open = 0;
}

extern "C" void close_zarkin(UtilityControl **work)
{
    zark::run::run_step(work, [&] { close_zarkin_body(work); });
}

static void close_komp_zarkfile_body(UtilityControl **work)
{
    UtilityControl *p = control(work);
    if (p == nullptr || p->zf_open != 1) return;
    UtilityControl &u = *p;
    NameOnFailure named(u, kZarkfileClass);
    named.shown(kZarkfileClass);
    int32_t rc = 0;
    if (u.gap != 0) {
        zrkpos(&u.zrk_slot, &rc, &u.gap);
        from_layer(rc);
        if (rc != 0) keep_first(u, rc);
    }
    close_handle(u, rc, u.cls_data, u.cls_phys);
    if (rc != 0) keep_first(u, rc);
    zark::run::finish_output(u, zarkfile_output(), kZarkfileClass);
    msg_komp_zarkfile(work);
    stat_komp(work, &u.cls_phys[0], &u.cls_phys[1], &u.cls_phys[2]);
    u.zf_open = 0;
}

extern "C" void close_komp_zarkfile(UtilityControl **work)
{
    zark::run::run_step(work, [&] { close_komp_zarkfile_body(work); });
}

// ------------------------------------------------------------------
// Decompression
// ------------------------------------------------------------------

static void open_deko_zarkfile_body(UtilityControl **work)
{
    UtilityControl *p = to_open(work, &UtilityControl::zf_open);
    if (p == nullptr) return;
    UtilityControl &u = *p;
    NameOnFailure named(u, kZarkfileClass);
    u.out_openmode = ZK_OPEN_WRITE;
    u.uio_parm1 = 0;
    u.namelen = 254;
    u.attrlen = 0;
    u.maxrecords = 0;
    u.zf_extra[1] = 0;
    u.in_uio_parm3[1] = 0;
    std::memset(u.file_data, 0, sizeof u.file_data);
    const auto opened = [](int32_t rc) { return rc == 0 || rc == ZK_RC_EOF; };
    int32_t rc = 0;
    open_physical(u, rc);
    if (!opened(rc)) {
        if (u.zrk_slot == nullptr) {
            u.status = rc;
            return;
        }
        const int32_t n = rc & 0xFFFFFF;
        release_handle(u, rc);
        if (n > 100 && u.show != ZK_SHOW_NONE) {
            zark::msg::show(&u.msg_slot, msgbuf, 129, {std::string(zark::util::name_text(u.zarkfile_name)).c_str()});
            // The words of the code: -1 and the codes above the highest
            // message number have messages of their own, a system error none.
            if (const int words = zark::msg::message_of(rc); words != 0)
                zark::msg::show_code(&u.msg_slot, msgbuf, words, nullptr);
            named.told();
        }
        return;
    }
    int32_t level = 0;
    zrkopf(&u.zrk_slot, &rc, &level, &u.charset, &u.mode, &u.maxbuffer, &u.header, &u.maxrecords, u.out_uio_parm3,
           &u.fixlen, reinterpret_cast<const char *>(u.exk20_name + 1),
           reinterpret_cast<const char *>(u.exd20_name + 1));
    from_layer(rc);
    if (!opened(rc)) return release_handle(u, rc);
    u.zf_open = 1;
    if (rc == 0 && (u.mode & 0x0F) <= ZK_METHOD_VR8 &&
        (u.keylen != 0 || (u.km_fn != nullptr && u.km_buffer != nullptr))) {
        // cx8, cx7 and vr8 encrypt nothing: no key to ask the exit for,
        // and a password would be no more than a wrong one.
        u.status = ZRK_RC_PASSWORD;
        zark::run::word_final(u.status, kZarkfileTakesNoKey, "");
        return;
    }
    if (u.km_fn != nullptr && u.km_buffer != nullptr) {
        u.infolen = zark::run::kKmInfoBytes;
        zrkguh(&u.zrk_slot, &rc, &u.infolen, u.km_buffer);
        from_layer(rc);
        // A user header longer than the exit's information block: the
        // exit is not called with it.
        if (u.infolen > zark::run::kKmInfoBytes) {
            zk_wipe(u.km_buffer, ZK_KM_BUFFER);
            std::free(u.km_buffer);
            u.km_buffer = nullptr;
            u.status = classed(ZK_RC_USER_HEADER, kZarkfileClass);
            return;
        }
        if (zark::run::km_decompress(u, rc) != 0) {
            zk_wipe(u.km_buffer, ZK_KM_BUFFER);
            std::free(u.km_buffer);
            u.km_buffer = nullptr;
            u.status = ZK_RC_EXIT;
            return;
        }
        rc = 0;
    }
    if (u.keylen != 0) {
        zrkpwd(&u.zrk_slot, &rc, &u.keylen, u.key);
        from_layer(rc);
    }
    u.status = rc;
}

extern "C" void open_deko_zarkfile(UtilityControl **work)
{
    zark::run::run_step(work, [&] { open_deko_zarkfile_body(work); });
}

static void rec_form_delim_body(UtilityControl **work)
{
    UtilityControl *p = control(work);
    if (p == nullptr) return;
    UtilityControl &u = *p;
    const int32_t n = u.attrlen;
    const uint8_t *s = u.seg_header;
    if (n <= 0 || n > 5) return;
    if (n == 5) {
        // The four hexadecimal digits of a two-byte delimiter whose second
        // byte is 00; any other five bytes say nothing.
        DelimiterCode d = 0;
        if (!zark::fio::hex_delimiter(s + 1, &d)) return;
        u.in_recformat = s[0];
        u.in_delim = static_cast<int32_t>(d);
        return;
    }
    u.in_recformat = s[0];
    if (n == 1) return;
    if (n == 2) {
        // Two bytes hold the format and one delimiter byte.
        u.in_delim = static_cast<int32_t>(zk_delimiter1(s[1]));
        return;
    }
    if (n == 3) {
        if (u.sysid[1] == 0x80 && s[1] == 1 && s[2] == 10) {
            u.in_delim = static_cast<int32_t>(zk_delimiter1(0x0A));
            return;
        }
        if (s[0] == FIO_RECFM_ASN1_BLK) {
            u.seg_pad[0] = s[1];
            u.seg_pad[1] = 1;
            return;
        }
    }
    // The delimiter bytes in their order: first, then second.
    u.in_delim = static_cast<int32_t>(s[2] == 0 ? zk_delimiter1(s[1]) : zk_delimiter2(s[1], s[2]));
}

extern "C" void rec_form_delim(UtilityControl **work)
{
    zark::run::run_step(work, [&] { rec_form_delim_body(work); });
}

static void get_header_body(UtilityControl **work)
{
    UtilityControl *p = control(work);
    if (p == nullptr) return;
    UtilityControl &u = *p;
    if (!(u.header == ZRK_ELEMENT_HEADER || u.show == ZK_SHOW_ALL || u.show == ZK_SHOW_ATTRIBUTES)) return;
    // No header (and any failure on standard input) is taken as a member
    // without one.
    NameOnFailure named(u, kZarkfileClass);
    named.ignore(ZRK_RC_NO_HEADER);
    if (!zk_name_is_set(&u.zarkfile_name)) named.off();
    int32_t rc = 0;
    for (;;) {
        std::memset(&u.stored_name, 0, sizeof u.stored_name);
        u.in_uio_parm3[1] = 0;
        u.attrlen = 0;
        int32_t namelen = kNameCapacity;
        zrkghd(&u.zrk_slot, &rc, &namelen, u.stored_name.text, &u.in_organisation, &u.in_recformat,
               &u.in_recsize, &u.in_delim, u.in_uio_parm3, &u.in_blksize, &u.uio_parm4, u.sysid);
        from_layer(rc);
        // The name comes from the file: at most 255 characters, ended.
        if (namelen < 0) namelen = 0;
        if (namelen > ZK_NAME_MAX) namelen = ZK_NAME_MAX;
        u.stored_name.text[namelen] = '\0';
        u.stored_name.len = static_cast<uint8_t>(std::strlen(u.stored_name.text));
        u.namelen = u.stored_name.len;
        if (rc == 0 && has_segment_header(u.sysid)) {
            u.attrlen = ZK_SEG_HEADER;
            zrkgsh(&u.zrk_slot, &rc, &u.attrlen, u.seg_header);
            from_layer(rc);
            if (u.attrlen < 0 || u.attrlen > ZK_SEG_HEADER) u.attrlen = 0;
            if (rc == 0) {
                u.in_delim = 0;
                rec_form_delim(work);
            } else if (rc == ZRK_RC_NO_HEADER) {
                u.attrlen = 0;
                rc = 0;
            }
        }
        if ((rc != 0 && rc != ZK_RC_EOF) || u.show != ZK_SHOW_ATTRIBUTES) break;
        // Listing: every member's attributes, skipping its blocks.
        int32_t kind = 0;
        zrkrdblh(&u.zrk_slot, &rc, &kind, &u.mode);
        from_layer(rc);
        if (rc != 0) break;
        u.header = kind;
        msg_deko_zarkin(work);
        if (kind == ZRK_ELEMENT_BLOCK || kind == ZRK_ELEMENT_MARKED_BLOCK) {
            const int32_t next = ZRK_POS_NEXT_FILE;
            zrkpos(&u.zrk_slot, &rc, &next);
            from_layer(rc);
            if (rc != 0) {
                zark::run::word_skipped_member(rc, u.stored_name);
                break;
            }
        }
    }
    u.status = rc;
}

extern "C" void get_header(UtilityControl **work)
{
    zark::run::run_step(work, [&] { get_header_body(work); });
}

static void open_zarkout_body(UtilityControl **work)
{
    UtilityControl *p = control(work);
    if (p == nullptr || p->file_open == 1) return;
    UtilityControl &u = *p;
    const NameOnFailure named(u, kOutputClass);
    if (u.out_user_io == 1) u.out_access = FIO_ACCESS_USER;
    // Each output file starts from the attributes the run was given, so
    // that one member's format and delimiter never carry over to the next.
    if (const zark::run::OutputConfig &c = state().output; c.set) {
        u.out_organisation = c.organisation;
        u.out_recformat = c.recformat;
        u.out_recsize = c.recsize;
        u.out_delim = c.delim;
        u.out_blksize = c.blksize;
    }
    const int32_t given_delim = u.out_delim;
    // A delimiter the output has without one given is its member's.
    state().stored_delimiter = given_delim == 0;
    // No output format given: a member written by this system comes back
    // in the format its file and segment headers stored (the file access's
    // attribute map would turn a stored fix or undefined format into
    // another one), with its stored delimiter unless one is given.
    if (u.out_recformat < 0 && u.in_recformat >= 0 && u.sysid[0] == FIO_SYSID_0 &&
        u.sysid[1] == FIO_SYSID_1) {
        u.out_recformat = u.in_recformat;
        u.out_recsize = u.in_recsize;
        if (given_delim == 0) u.out_delim = u.in_delim;
        if (u.out_blksize <= 0) u.out_blksize = u.in_blksize;
        // A DTAUS code that converts means the same direction on writing:
        // it cannot write back what it read. The run stops before the file
        // is made and names the code that restores it.
        if (const std::string_view back = zark::util::dtaus_inverse(u.in_recformat); !back.empty()) {
            u.status = classed(FIO_RC_STRUCTURE, kOutputClass);
            zark::run::word_final(u.status, kConvertedText, back);
            return;
        }
    }
    if (given_delim != 0 && u.out_user_io != 1) take_given_delimiter(u, given_delim);
    // No output format given: the file access takes it from the segment
    // header.
    asn1_block_size(u.out_recformat >= 0 || u.attrlen <= 0 ? u.out_recformat : u.seg_header[0], u.out_blksize);
    PadSpec pad{u.pad[0], u.pad[1]};
    uint8_t sysid[2] = {};
    u.namelen = u.zarkout_name.len;
    int32_t rc = 0;
    // The file is made under a temporary name beside its own (for a name
    // stored in the ZARKFILE, inside the output directory).
    zark::run::OutputFile &target = member_output_file();
    const std::optional<zark::run::StoredTarget> stored = zark::run::take_stored_target();
    if (u.out_user_io != 1) {
        rc = stored ? target.begin_stored(*stored) : target.begin_named(zark::util::name_text(u.zarkout_name));
        if (rc != 0) {
            u.status = classed(rc, kOutputClass);
            return;
        }
    }
    {
        const zark::fio::WriteInto into(target.descriptor());
        fiopen(&u.fio_slot, &rc, &u.out_openmode, &u.uio_parm1, &u.out_uio_parm2, &pad, "=ZARKOUT", &u.namelen,
               u.zarkout_name.text, &u.out_organisation, &u.out_recformat, &u.out_recsize,
               reinterpret_cast<DelimiterCode *>(&u.out_delim), u.out_uio_parm3, &u.out_blksize, &u.uio_parm4,
               &u.out_access, &u.attrlen, u.seg_header, sysid);
        from_layer(rc);
    }
    if (rc != 0) {
        target.discard();
        u.status = classed(rc, kOutputClass);
        fix_needs_size(u.status, u.out_recformat, u.out_recsize, "outrecsize=");
        return;
    }
    u.file_open = 1;
    if (exit_on(u.exd10_name) && u.exd10_fn != nullptr) open_exit(u, u.exd10_fn, u.exd10_work, u.zarkout_name);
}

extern "C" void open_zarkout(UtilityControl **work)
{
    zark::run::run_step(work, [&] { open_zarkout_body(work); });
}

static void deko_file_body(UtilityControl **work)
{
    UtilityControl *p = control(work);
    if (p == nullptr) return;
    UtilityControl &u = *p;
    NameOnFailure named(u, kZarkfileClass);
    int32_t answer = 0;
    int32_t pending = u.gap;
    const bool cut = zk_option_cut(u.option) == ZK_OPTION_ON;
    if (!allocate_recbuf(u)) {
        answer = ZK_RC_FAIL;
    } else {
        u.got_record = 0;
        const bool translate = u.translation == ZK_XLATE_A2E;
        RecordExit exit(u, exit_on(u.exd10_name) ? u.exd10_fn : nullptr, u.exd10_work);
        const bool suppress = zk_option_suppress(u.option) == ZK_OPTION_ON;
        int32_t records = 0;
        while (answer == 0) {
            uint8_t *record = u.recbuf;
            int32_t length = 0;
            if (!exit.presents_kept()) {
                const int32_t size = ZK_RECBUF_BYTES;
                zrkget(&u.zrk_slot, &answer, &length, u.recbuf, &size);
                from_layer(answer);
                if (u.got_record == 0) {
                    int32_t ignored = 0;
                    zrkrdmod(&u.zrk_slot, &ignored, &u.mode);
                }
                if (answer == ZRK_RC_PASSWORD_STATE) {
                    answer = ZRK_RC_PASSWORD;
                    break;
                }
                if (answer == ZRK_RC_EMPTY_FLAGGED) {
                    ++pending;
                    answer = 0;
                    exit.forget();
                    continue;
                }
                if (answer == ZRK_RC_CUT) {
                    // Longer than the record buffer: with cut its first
                    // 32768 bytes are written and the run warns; without,
                    // or for an output format whose records hold their own
                    // length, the run stops and names the record.
                    if (!cut || own_length_format(u.out_recformat) != nullptr) {
                        answer = too_long(u, u.out_recformat);
                        state().token = std::to_string(records + 1);
                        if (own_length_format(u.out_recformat) != nullptr) never_cut(answer);
                        break;
                    }
                    state().warning = ZK_RC_TRUNCATED;
                    if (length > ZK_RECBUF_BYTES) length = ZK_RECBUF_BYTES;
                    answer = 0;
                } else if (answer != 0) {
                    // The message names the first record the refused
                    // block holds.
                    if (zark::run::chain_refused(answer)) state().token = std::to_string(records + 1);
                    break;
                }
                if (length < 0 || length > ZK_RECBUF_BYTES) {
                    answer = ZRK_RC_RECORD_LENGTH;
                    state().token = std::to_string(records + 1);
                    break;
                }
                ++records;
                u.got_record = 1;
                if (translate) {
                    for (int32_t i = 0; i < length; ++i) u.recbuf[i] = u.xlate_table[u.recbuf[i]];
                }
                if (pending != 0) {
                    fiopos(&u.fio_slot, &answer, &pending);
                    from_layer(answer);
                    if (answer != 0) {
                        named.answered(answer, kOutputClass);
                        answer = classed(answer, kOutputClass);
                        break;
                    }
                    pending = 0;
                }
            } else {
                exit.kept(record, length);
            }
            if (exit.on()) {
                const int32_t e = exit.call(record, length);
                if (e == 4) continue;
                if (e != 0) {
                    answer = e;
                    break;
                }
            }
            if (suppress && u.out_recformat == FIO_RECFM_STREAM) {
                while (length > 0 && record[length - 1] == ' ') --length;
            }
            if (longer_than_block(u, length)) {
                refuse_longer_than_block(std::to_string(records));
                answer = ZK_RC_OUTPUT_CUT;
                break;
            }
            const std::string name = std::to_string(records);
            const int32_t rc = put_out(u, name, record, length, cut);
            named.answered(rc, kOutputClass);
            if (rc > ZK_RC_NEXT_MEMBER || rc == ZK_RC_FAIL) {
                answer = write_failure(u, rc, name, record, length);
            } else if (rc == ZK_RC_TRUNCATED) {
                if (cut) {
                    state().warning = ZK_RC_TRUNCATED;
                } else {
                    answer = ZK_RC_OUTPUT_CUT;
                    state().token = cut_by_output(u, std::to_string(records));
                }
            }
        }
    }
    u.status = answer;
    int32_t rc = 0;
    int32_t before[3];
    std::memcpy(before, u.file_data, sizeof before);
    zrkflu(&u.zrk_slot, &rc, &u.end_time, &u.flu_second[0], &u.flu_second[1], &u.flu_second[2], &u.flu_first[0],
           &u.flu_first[1], &u.flu_first[2]);
    from_layer(rc);
    if (rc != 0) keep_first(u, rc);
    const TwoPart d = difference(u.flu_second, before);
    u.cls_data[0] += u.flu_second[0] - before[0];
    u.cls_data[1] += d.low;
    if (u.cls_data[1] > kTwoPartBase - 1) {
        u.cls_data[1] -= kTwoPartBase;
        u.cls_data[2] += 1;
    }
    u.cls_data[2] += d.high;
    std::memcpy(u.file_data, u.flu_second, sizeof u.file_data);
    u.gap = pending;
}

extern "C" void deko_file(UtilityControl **work)
{
    zark::run::run_step(work, [&] { deko_file_body(work); });
}

static void close_zarkout_body(UtilityControl **work)
{
    UtilityControl *p = control(work);
    if (p == nullptr || p->file_open != 1) return;
    UtilityControl &u = *p;
    NameOnFailure named(u, kOutputClass);
    named.shown(kOutputClass);
    msg_deko_zarkout(work);
    int32_t rc = 0;
    if (u.gap != 0) {
        fiopos(&u.fio_slot, &rc, &u.gap);
        from_layer(rc);
        if (rc != 0) keep_first(u, classed(rc, kOutputClass));
        u.gap = 0;
    }
    if (exit_on(u.exd10_name) && u.exd10_fn != nullptr) {
        const bool cut = zk_option_cut(u.option) == ZK_OPTION_ON;
        for (;;) {
            uint8_t *record = nullptr;
            int32_t length = 0;
            const int32_t answer = call_exit(u, u.exd10_fn, u.exd10_work, ZK_EXIT_CLOSE, record, length);
            if (answer == 0) break;
            if (answer != 8 || !exit_record_ok(u, u.exd10_work, record, length)) {
                keep_first(u, ZK_RC_EXIT);
                break;
            }
            if (longer_than_block(u, length)) {
                if (u.status == 0) refuse_longer_than_block("from exd10");
                keep_first(u, ZK_RC_OUTPUT_CUT);
                break;
            }
            rc = put_out(u, "from exd10", record, length, cut);
            if (rc > ZK_RC_NEXT_MEMBER || rc == ZK_RC_FAIL) {
                if (u.status == 0) keep_first(u, write_failure(u, rc, "from exd10", record, length));
                break;
            }
            if (rc == ZK_RC_TRUNCATED) {
                if (!cut) {
                    if (u.status == 0) state().token = cut_by_output(u, "from exd10");
                    keep_first(u, ZK_RC_OUTPUT_CUT);
                    break;
                }
                state().warning = ZK_RC_TRUNCATED;
            }
        }
    }
    const bool eaf = u.fio_slot != nullptr && u.fio_slot->access_mode != FIO_ACCESS_USER &&
                     u.fio_slot->format == FIO_RECFM_EAF;
    const bool ber = ber_output(u.fio_slot);
    const std::string dtaus = dtaus_file(u.fio_slot) ? format_keyword(u.fio_slot->format) : "";
    // An output whose part of the run failed is discarded (a user I/O
    // module is told so at its close); a member's output of the module
    // that waits for what follows the member stays open.
    if (stops(u.status)) zark::fio::discard_close(&u.fio_slot, &rc);
    else if (!zark::run::hold_member_handle(u)) fiocls(&u.fio_slot, &rc);
    from_layer(rc);
    if (rc != 0 && u.status == 0 && (eaf || ber) && rc == FIO_RC_STRUCTURE)
        zark::run::word_final(classed(rc, kOutputClass), eaf ? kEafGroupOpen : kBerOutputOpen,
                              zark::util::name_text(u.zarkout_name));
    if (rc == FIO_RC_STRUCTURE && u.status == 0 && !dtaus.empty())
        zark::run::word_final(classed(rc, kOutputClass), kDtausNoEnd,
                              zark::util::name_or_standard(u.zarkout_name, "(stdout)") + " (" + dtaus + ")");
    if (rc != 0) keep_first(u, classed(rc, kOutputClass));
    zark::run::finish_member_output(u, kOutputClass);
    stat_unkomp(work, &u.cls_data[0], &u.cls_data[1], &u.cls_data[2]);
    std::memset(u.cls_data, 0, sizeof u.cls_data);
    release_recbuf(u);
    u.file_open = 0;
}

extern "C" void close_zarkout(UtilityControl **work)
{
    zark::run::run_step(work, [&] { close_zarkout_body(work); });
}

static void close_deko_zarkfile_body(UtilityControl **work)
{
    UtilityControl *p = control(work);
    if (p == nullptr || p->zf_open != 1) return;
    UtilityControl &u = *p;
    NameOnFailure named(u, kZarkfileClass);
    named.shown(kZarkfileClass);
    const bool shown = u.show == ZK_SHOW_ALL || u.show == ZK_SHOW_STATISTICS;
    if (shown) msg_deko_zarkfile(work);
    int32_t rc = 0;
    close_handle(u, rc, u.flu_second, u.cls_phys);
    if (rc != 0) keep_first(u, rc);
    if (shown) stat_komp(work, &u.cls_phys[0], &u.cls_phys[1], &u.cls_phys[2]);
    u.zf_open = 0;
}

extern "C" void close_deko_zarkfile(UtilityControl **work)
{
    zark::run::run_step(work, [&] { close_deko_zarkfile_body(work); });
}

static void close_deko_zarkfile_err_body(UtilityControl **work)
{
    UtilityControl *p = control(work);
    if (p == nullptr || p->zf_open != 1) return;
    UtilityControl &u = *p;
    int32_t rc = 0;
    close_handle(u, rc, u.flu_second, u.cls_phys);
    u.zf_open = 0;
}

extern "C" void close_deko_zarkfile_err(UtilityControl **work)
{
    zark::run::run_step(work, [&] { close_deko_zarkfile_err_body(work); });
}

}  // extern "C"
