// Title and attribute displays of a run: fixed sequences of numbered
// messages on standard error, shaped by the show level and the attributes
// held in UtilityControl.
#include <sys/utsname.h>

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/zk_boundary.h"
#include "common/zk_local_time.h"
#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "utility/zkupmod_internal.h"
#include "utility/zkupmod_run.h"
#include "zarkup.h"

namespace {

using zark::msg::Arg;

// Labels of the format lines: 13 characters each.
constexpr const char *kLabelZarkfile = "recformat ...";
constexpr const char *kLabelIn = "inrecformat .";
constexpr const char *kLabelOut = "outrecformat ";

// Binds one UtilityControl so that each line helper prints through its message slot. It holds only
// a reference, so a Display must not outlive the control it was built from.
class Display {
public:
    explicit Display(UtilityControl &u) : u_(u) {}

    // Loads the numbered message into msgbuf through u_.msg_slot and writes it to standard error
    // with args. An empty list prints the loaded text as it stands, and nothing is printed when
    // the message cannot be loaded.
    void say(int number, std::initializer_list<Arg> args = {}) const
    {
        zark::msg::show(&u_.msg_slot, msgbuf, number, args);
    }

    static void line_feed() { std::fputs("\n", stderr); }

    // The message number comes from the record format through msg_format_number, and the label is
    // its only argument.
    void format_line(int32_t recformat, const char *label) const
    {
        say(msg_format_number(recformat), {label});
    }

    // A size printed "%lu" and grouped with commas.
    void grouped(int number, int32_t value) const
    {
        char text[32];
        // Going through uint32_t first makes a negative value print as its unsigned 32-bit form.
        // For example, -1 prints as 4294967295 and is not sign-extended to a 64-bit unsigned long.
        // format_num then groups the digits in place.
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(value)));
        format_num(text);
        say(number, {text});
    }

    void delimiter_line(int32_t delim, int one_byte, int two_bytes) const
    {
        // Zero means no delimiter and prints nothing. A top byte of 1 selects one_byte and any
        // other top byte selects two_bytes. The low 16 bits are the argument, so 0x0100000A prints
        // one_byte with 10.
        if (delim == 0) return;
        const auto d = static_cast<uint32_t>(delim);
        say((d >> 24) == 1 ? one_byte : two_bytes, {static_cast<int32_t>(d & 0xFFFF)});
    }

    void uio_line(int32_t parm2) const
    {
        // Only positive values print: 2 gives 220, and any other positive value gives 219.
        if (parm2 > 0) say(parm2 == 2 ? 220 : 219);
    }

    // An exit-name area: a length byte, then the text; off when its first
    // text byte is a blank.
    void exit_line(const uint8_t *area, int number) const
    {
        // area[1] is the first text byte. The length byte area[0] is capped at ZK_EXIT_NAME_RUN -
        // 2 before the name is copied into a string.
        if (area[1] == ' ') return;
        std::size_t len = area[0];
        if (len > ZK_EXIT_NAME_RUN - 2) len = ZK_EXIT_NAME_RUN - 2;
        const std::string name(reinterpret_cast<const char *>(area + 1), len);
        say(number, {name.c_str()});
    }

    // Any mode value other than 0, 1 or 2 is reported as adc, because the full value is switched
    // on here with no masking.
    static const char *method_name(int32_t mode)
    {
        switch (mode) {
        case 0: return "cx8";
        case 1: return "cx7";
        case 2: return "vr8";
        default: return "adc";
        }
    }

    void encryption_line() const
    {
        // Printed only when the low four bits of mode select ZK_METHOD_ADC and a key length is
        // set. The security level then picks 345 for ZK_SECURITY_AES and 344 for anything else.
        if ((u_.mode & 0x0F) == ZK_METHOD_ADC && u_.keylen != 0)
            say(zk_mode_security(u_.mode) == ZK_SECURITY_AES ? 345 : 344);
    }

    // Any charset value other than ZK_CHARSET_ASCII is shown as EBCDIC.
    void charset_line() const { say(162, {u_.charset == ZK_CHARSET_ASCII ? "ASCII" : "EBCDIC"}); }

private:
    UtilityControl &u_;
};

// A null work pointer yields null, which every body function treats as nothing to print.
UtilityControl *control(UtilityControl **work)
{
    return work != nullptr ? *work : nullptr;
}

// True when the show level equals one of the listed levels; an empty list always gives false.
bool shows(const UtilityControl &u, std::initializer_list<int32_t> levels)
{
    for (const int32_t l : levels)
        if (u.show == l) return true;
    return false;
}

}  // namespace

extern "C" {

// Joins the first two bytes of sysid, first byte high, and maps each listed pair to its system
// message. A null sysid or an unlisted pair gives 170.
int32_t msg_system_number(const uint8_t *sysid)
{
    if (sysid == nullptr) return 170;
    switch (sysid[0] << 8 | sysid[1]) {
    case 0x5A4B: return 178;
    case 0x1204: return 171;
    case 0x0901: return 177;
    case 0x0301: return 176;
    case 0x0103: return 175;
    case 0x0102: return 174;
    case 0x0101: return 173;
    case 0x000E: return 172;
    default: return 170;
    }
}

// Prints only at ZK_SHOW_ALL. When uname fails, its return code is stored in u->status and no
// title line is printed, so a partial title never appears.
static void msg_title_body(UtilityControl **work)
{
    UtilityControl *u = control(work);
    if (u == nullptr || u->show != ZK_SHOW_ALL) return;
    struct utsname sys {};
    const int rc = ::uname(&sys);
    if (rc < 0) {
        u->status = rc;
        return;
    }
    const Display d(*u);
    Display::line_feed();
    d.say(126, {ZK_VERSION_MAJOR, ZK_VERSION_MINOR, ZK_VERSION_PATCH, sys.sysname});
    d.say(127);
    const std::tm t = zark::local_time(std::time(nullptr));
    // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900 that give the calendar
    // month and year.
    d.say(327, {t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec});
}

// Each exported entry point passes its body to run_step with the same work pointer, and the body
// reads the control from it again.
extern "C" void msg_title(UtilityControl **work)
{
    zark::run::run_step(work, [&] { msg_title_body(work); });
}

// At the statistics level only the 107, 117, 107 banner appears. ZK_SHOW_ALL goes on to the
// method, encryption, size, translation, charset and header lines.
static void msg_komp_attr_body(UtilityControl **work)
{
    UtilityControl *u = control(work);
    if (u == nullptr || !shows(*u, {ZK_SHOW_ALL, ZK_SHOW_STATISTICS})) return;
    const Display d(*u);
    Display::line_feed();
    d.say(107);
    d.say(117);
    d.say(107);
    if (u->show == ZK_SHOW_STATISTICS) return;
    d.say(166, {Display::method_name(u->mode)});
    d.encryption_line();
    d.grouped(134, u->maxbuffer);
    d.grouped(133, u->maxrecords);
    if (u->translation != ZK_XLATE_NONE) d.say(135, {u->translate_name.text});
    d.charset_line();
    // A header of 0 prints none. Otherwise a fileinfo of 1 prints all, and any other fileinfo
    // prints common.
    d.say(253, {u->header == 0 ? "none" : u->fileinfo == 1 ? "all" : "common"});
}

extern "C" void msg_komp_attr(UtilityControl **work)
{
    zark::run::run_step(work, [&] { msg_komp_attr_body(work); });
}

// Also shown at ZK_SHOW_ATTRIBUTES, which is the only level that adds message 138. At the
// statistics level only the banner is printed.
static void msg_deko_attr_body(UtilityControl **work)
{
    UtilityControl *u = control(work);
    if (u == nullptr || !shows(*u, {ZK_SHOW_ALL, ZK_SHOW_ATTRIBUTES, ZK_SHOW_STATISTICS})) return;
    const Display d(*u);
    Display::line_feed();
    d.say(108);
    d.say(116);
    d.say(108);
    if (u->show == ZK_SHOW_STATISTICS) return;
    if (u->translation != ZK_XLATE_NONE) d.say(135, {u->translate_name.text});
    if (u->show == ZK_SHOW_ATTRIBUTES) d.say(138, {"attributes"});
}

extern "C" void msg_deko_attr(UtilityControl **work)
{
    zark::run::run_step(work, [&] { msg_deko_attr_body(work); });
}

// When compressing, the zarkfile name falls back to (stdout). The decompression display falls back
// to (stdin) instead.
static void msg_komp_zarkfile_body(UtilityControl **work)
{
    UtilityControl *u = control(work);
    if (u == nullptr || !shows(*u, {ZK_SHOW_ALL, ZK_SHOW_STATISTICS})) return;
    const Display d(*u);
    Display::line_feed();
    d.say(129, {zark::util::name_or_standard(u->zarkfile_name, "(stdout)").c_str()});
    if (u->show == ZK_SHOW_STATISTICS) return;
    if (u->zf_blksize > 0) d.say(146, {u->zf_blksize});
    d.format_line(u->zf_recformat, kLabelZarkfile);
    // The record size is shown only for record formats 0 to 3.
    if (u->zf_recformat >= 0 && u->zf_recformat <= 3) d.grouped(222, u->zf_recsize);
    d.uio_line(u->zf_uio_parm2);
    if (u->zf_user_io == 1) d.say(221);
    d.exit_line(u->exk20_name, 227);
}

extern "C" void msg_komp_zarkfile(UtilityControl **work)
{
    zark::run::run_step(work, [&] { msg_komp_zarkfile_body(work); });
}

static void msg_komp_zarkin_body(UtilityControl **work)
{
    UtilityControl *u = control(work);
    if (u == nullptr || !shows(*u, {ZK_SHOW_ALL, ZK_SHOW_STATISTICS})) return;
    const Display d(*u);
    Display::line_feed();
    d.say(130, {zark::util::name_or_standard(u->zarkin_name, "(stdin)").c_str()});
    // Given the guard above, this stops exactly at the statistics level.
    if (u->show != ZK_SHOW_ALL) return;
    if (u->in_recformat >= 0) d.format_line(u->in_recformat, kLabelIn);
    switch (u->in_recformat) {
    case 64:
    case 72: d.say(304); break;
    case 1:
    case 2: d.grouped(229, u->in_recsize); break;
    case 3:
    case 224: d.delimiter_line(u->in_delim, 232, 233); break;
    default: break;
    }
    // When pad[1] is 1 and the input format is 216, pad[0] is printed as a number through message
    // 165.
    if (u->pad[1] == 1 && u->in_recformat == 216) d.say(165, {static_cast<int32_t>(u->pad[0])});
    d.uio_line(u->in_uio_parm2);
    if (u->in_user_io == 1) d.say(221);
    d.exit_line(u->exk10_name, 226);
}

extern "C" void msg_komp_zarkin(UtilityControl **work)
{
    zark::run::run_step(work, [&] { msg_komp_zarkin_body(work); });
}

// When decompressing, the zarkfile is read, so its name falls back to (stdin). Unlike the
// compression side, no block size or uio line is printed.
static void msg_deko_zarkfile_body(UtilityControl **work)
{
    UtilityControl *u = control(work);
    if (u == nullptr || !shows(*u, {ZK_SHOW_ALL, ZK_SHOW_STATISTICS})) return;
    const Display d(*u);
    Display::line_feed();
    d.say(129, {zark::util::name_or_standard(u->zarkfile_name, "(stdin)").c_str()});
    if (u->show == ZK_SHOW_STATISTICS) return;
    d.format_line(u->zf_recformat, kLabelZarkfile);
    if (u->zf_recformat >= 0 && u->zf_recformat <= 3) d.grouped(222, u->zf_recsize);
    if (u->zf_user_io == 1) d.say(221);
    d.exit_line(u->exd20_name, 226);
}

extern "C" void msg_deko_zarkfile(UtilityControl **work)
{
    zark::run::run_step(work, [&] { msg_deko_zarkfile_body(work); });
}

// Shown at the all or attributes level but not at statistics. An empty stored name is shown as
// (stdin).
static void msg_deko_zarkin_body(UtilityControl **work)
{
    UtilityControl *u = control(work);
    if (u == nullptr || !shows(*u, {ZK_SHOW_ALL, ZK_SHOW_ATTRIBUTES})) return;
    const Display d(*u);
    Display::line_feed();
    const std::string stored =
        u->stored_name.text[0] == '\0' ? std::string("(stdin)") : std::string(zark::util::name_text(u->stored_name));
    d.say(130, {stored.c_str()});
    if (u->in_recformat >= 0) d.format_line(u->in_recformat, kLabelIn);
    Display::line_feed();
    d.say(166, {Display::method_name(u->mode)});
    d.encryption_line();
    d.charset_line();
    // The system message is chosen from the two-byte system id through msg_system_number.
    d.say(msg_system_number(u->sysid));
}

extern "C" void msg_deko_zarkin(UtilityControl **work)
{
    zark::run::run_step(work, [&] { msg_deko_zarkin_body(work); });
}

// Format 1 adds the record size and whether cut is on (262) or off (261). Formats 3 and 224 add
// the delimiter and, only when a delimiter is set, the suppress option.
static void msg_deko_zarkout_body(UtilityControl **work)
{
    UtilityControl *u = control(work);
    if (u == nullptr || !shows(*u, {ZK_SHOW_ALL, ZK_SHOW_STATISTICS})) return;
    const Display d(*u);
    Display::line_feed();
    d.say(131, {zark::util::name_or_standard(u->zarkout_name, "(stdout)").c_str()});
    if (u->show == ZK_SHOW_STATISTICS) return;
    if (u->out_recformat >= 0) d.format_line(u->out_recformat, kLabelOut);
    switch (u->out_recformat) {
    case 64:
    case 72: d.say(304); break;
    case 1:
        d.grouped(234, u->out_recsize);
        d.say(zk_option_cut(u->option) == ZK_OPTION_ON ? 262 : 261);
        break;
    case 3:
    case 224:
        d.delimiter_line(u->out_delim, 259, 260);
        if (u->out_delim != 0 && zk_option_suppress(u->option) == ZK_OPTION_ON) d.say(218, {"suppress"});
        break;
    default: break;
    }
    // The block size is printed only when the output format is known (not negative) and the size
    // is positive.
    if (u->out_recformat >= 0 && u->out_blksize > 0) d.say(146, {u->out_blksize});
    if (u->pad[1] == 1 && (u->out_recformat == 1 || u->out_recformat == 216))
        d.say(165, {static_cast<int32_t>(u->pad[0])});
    d.uio_line(u->out_uio_parm2);
    if (u->out_user_io == 1) d.say(221);
    d.exit_line(u->exd10_name, 227);
}

extern "C" void msg_deko_zarkout(UtilityControl **work)
{
    zark::run::run_step(work, [&] { msg_deko_zarkout_body(work); });
}

// Printed at every show level; only a null work pointer skips it. The temporary std::string keeps
// c_str valid until say returns.
static void msg_deko_norepl_body(UtilityControl **work)
{
    UtilityControl *u = control(work);
    if (u == nullptr) return;
    const Display d(*u);
    d.say(129, {std::string(zark::util::name_text(u->zarkfile_name)).c_str()});
    d.say(92);
}

extern "C" void msg_deko_norepl(UtilityControl **work)
{
    zark::run::run_step(work, [&] { msg_deko_norepl_body(work); });
}

// Follows the same pattern as the no-replace message, using the zarkout name with message 39.
static void msg_deko_inv_fn_body(UtilityControl **work)
{
    UtilityControl *u = control(work);
    if (u == nullptr) return;
    const Display d(*u);
    d.say(131, {std::string(zark::util::name_text(u->zarkout_name)).c_str()});
    d.say(39);
}

extern "C" void msg_deko_inv_fn(UtilityControl **work)
{
    zark::run::run_step(work, [&] { msg_deko_inv_fn_body(work); });
}

}  // extern "C"
