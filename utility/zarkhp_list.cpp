// zark - the listing of the stored defaults: one block of messages per
// requested item, on standard error. Without its data files it says on
// standard error which one it did not find.
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "fileio/zark_unix_makros.h"
#include "fiomod.h"
#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "utility/zarkhp_args.h"
#include "utility/zkupmod_internal.h"
#include "zarkhp.h"
#include "zkupmod.h"

namespace {

using zark::msg::Arg;

// List item codes.
enum Item : int {
    // Codes 15, 20 and 22 to 29 name no item. kUnknown and kEnd lie above kHighestItem, so the
    // list loop in zark_list_body can stop on kEnd.
    kAsciiEbcdic = 0, kAttributes = 1, kMaxbuffer = 2, kZarkcode = 3, kTranslate = 4,
    kCompress = 5, kOption = 6, kDecompress = 7, kEbcdicAscii = 8, kMode = 9, kZarkfile = 10,
    kFormat = 11, kZarkin = 12, kInFormat = 13, kMessages = 14, kParfile = 16, kZarkout = 17,
    kOutFormat = 18, kMaxrecords = 19, kShow = 21, kEncryption = 30, kHighestItem = 30,
    kUnknown = 255, kEnd = 256
};

// A typed name matches a row when its length lies in [min, max] and it is a prefix of name. For
// example, "comp" has length 4, within 3..8, and is a prefix of "compress".
struct ItemName {
    const char *name;
    int min;
    int max;
    int item;
};

// Searched in this order (the second outrecsize row is never reached).
constexpr ItemName kItemNames[] = {
    {"ascii_ebcdic", 2, 12, kAsciiEbcdic}, {"attributes", 2, 10, kAttributes},
    {"compress", 3, 8, kCompress},         {"decompress", 1, 10, kDecompress},
    {"ebcdic_ascii", 2, 12, kEbcdicAscii}, {"zarkcode", 5, 8, kZarkcode},
    {"zarkin", 5, 6, kZarkin},             {"in_format", 3, 9, kInFormat},
    {"inrecform", 6, 9, kInFormat},        {"inblksize", 6, 9, kInFormat},
    {"inrecsize", 6, 9, kInFormat},        {"inrecdelim", 6, 10, kInFormat},
    {"zarkfile", 2, 8, kZarkfile},         {"format", 2, 6, kFormat},
    {"recform", 4, 7, kFormat},            {"recsize", 4, 7, kFormat},
    {"zarkout", 5, 7, kZarkout},           {"out_format", 4, 10, kOutFormat},
    {"outblkform", 7, 10, kOutFormat},     {"outrecsize", 7, 10, kOutFormat},
    {"outrecsize", 7, 10, kOutFormat},     {"outrecdelim", 7, 11, kOutFormat},
    {"pad_char", 3, 8, kOutFormat},        {"maxbuffer", 4, 9, kMaxbuffer},
    {"maxrecords", 4, 10, kMaxrecords},    {"messages", 2, 8, kMessages},
    {"message_file", 2, 12, kMessages},    {"mode", 3, 4, kMode},
    {"encryption", 3, 10, kEncryption},    {"option", 2, 6, kOption},
    {"parameter_file", 3, 14, kParfile},   {"parfile", 3, 7, kParfile},
    {"show", 2, 4, kShow},                 {"translate", 3, 9, kTranslate},
};

// The items shown when none is named.
constexpr int kDefaultOrder[] = {
    kAttributes, kCompress, kDecompress, kZarkcode, kZarkfile, kFormat, kZarkin,
    kInFormat,   kZarkout,  kOutFormat,  kMaxbuffer, kMaxrecords, kMessages, kMode,
    kEncryption, kOption,   kParfile,    kShow,      kTranslate,  kEnd,
};

// The first matching row in table order wins. "d" is too short for "compress" (min 3) and matches
// no earlier row, so it reaches "decompress" (min 1). "c" matches no row and yields kUnknown. An
// empty name is below every min, so it is always kUnknown.
int item_of(std::string_view name)
{
    for (const ItemName &row : kItemNames) {
        const std::string_view full = row.name;
        if (static_cast<int>(name.size()) >= row.min && static_cast<int>(name.size()) <= row.max &&
            full.substr(0, name.size()) == name)
            return row.item;
    }
    return kUnknown;
}

// Shown in place of a name area whose length is 0.
constexpr const char *kNotSpecified = "(not specified)";

// Writes the listing as numbered messages on the handle in slot_, all through the one buffer buf_.
// Most items begin with a blank line from lf().
class Listing {
public:
    Listing(MsgHandle **slot, const DefaultsRecord &r) : slot_(slot), r_(r) {}

    // The title block carries the three version parts and the operating system name taken from
    // uname.
    void title(const char *system)
    {
        lf();
        show(126, {ZK_VERSION_MAJOR, ZK_VERSION_MINOR, ZK_VERSION_PATCH, system});
        show(127);
        show(137);
        show(136);
        show(137);
    }

    // Reports a requested name that item_of could not match, in the lowered form Items produced.
    void unknown(const std::string &name)
    {
        lf();
        show(90, {name.c_str()});
    }

    // Codes with no case are ignored.
    void item(int code)
    {
        switch (code) {
        case kAsciiEbcdic: table(256, r_.a2e_table); break;
        case kEbcdicAscii: table(257, r_.e2a_table); break;
        case kAttributes:
            lf();
            // header 0 gives "none" whatever fileinfo holds. Otherwise fileinfo 1 gives "all", and
            // any other value gives "common".
            show(253, {r_.header == 0 ? "none" : r_.fileinfo == 1 ? "all" : "common"});
            break;
        case kMaxbuffer: lf(); grouped(134, r_.maxbuffer); break;
        case kZarkcode: lf(); show(162, {r_.charset == ZK_CHARSET_ASCII ? "ASCII" : "EBCDIC"}); break;
        case kTranslate: lf(); name(252, r_.translate_name); break;
        // Only one of compress and decompress prints, depending on direction: 1 shows compress, 0
        // shows decompress.
        case kCompress:
            if (r_.direction == 1) {
                lf();
                show(117);
            }
            break;
        case kDecompress:
            if (r_.direction == 0) {
                lf();
                show(116);
            }
            break;
        case kOption:
            lf();
            show(217, {zk_option_cut(r_.option) == ZK_OPTION_ON ? "cut" : "nocut"});
            show(218, {zk_option_suppress(r_.option) == ZK_OPTION_ON ? "suppress" : "nosuppress"});
            break;
        // Only the low four bits of method pick the name.
        case kMode: lf(); show(166, {method_name(r_.method & 0x0F)}); break;
        case kZarkfile: lf(); name(240, r_.zarkfile_name); break;
        case kFormat: zarkfile_format(); break;
        case kZarkin: lf(); name(239, r_.zarkin_name); break;
        case kInFormat: input_format(); break;
        case kMessages: lf(); name(254, r_.log_name); break;
        case kParfile: lf(); name(255, r_.parfile_name); break;
        case kZarkout: lf(); name(241, r_.zarkout_name); break;
        case kOutFormat: output_format(); break;
        case kMaxrecords: lf(); grouped(133, r_.maxrecords); break;
        case kShow: lf(); show(138, {show_name(r_.show)}); break;
        // This item prints no leading blank line. Security 1 picks message 344, 2 picks 345, and
        // anything else picks 346.
        case kEncryption: show(r_.security == 1 ? 344 : r_.security == 2 ? 345 : 346); break;
        default: break;
        }
    }

private:
    static void lf() { std::fputc('\n', stderr); }

    // Every message of the listing reuses buf_ and the caller's handle.
    void show(int64_t number, std::initializer_list<Arg> args = {})
    {
        zark::msg::show(slot_, buf_, number, args);
    }

    // The value is read as unsigned 32 bits, so -1 prints as 4294967295 before format_num groups
    // its digits. 48 bytes leave room for ten digits plus separators.
    void grouped(int64_t number, int32_t value)
    {
        char text[48];
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(value)));
        format_num(text);
        show(number, {text});
    }

    // The text is built even for an empty area, but length 0 shows kNotSpecified instead.
    void name(int64_t number, const ZkName &area)
    {
        const std::string text(zark::util::name_text(area));
        show(number, {area.len == 0 ? kNotSpecified : text.c_str()});
    }

    // An exit name whose text comes out empty prints nothing.
    void exit_line(int64_t number, const uint8_t (&area)[ZK_EXIT_NAME_RECORD])
    {
        const std::string text(zark::util::exit_name_text(area));
        if (!text.empty()) show(number, {text.c_str()});
    }

    // msg_format_number picks the message from the record format, and the label is its argument.
    void format_line(int32_t recformat, const char *label)
    {
        show(msg_format_number(recformat), {label});
    }

    // A delimiter of 0 prints nothing. A top byte of 1 selects the one-byte message and any other
    // top byte the two-byte one; the argument is the low 16 bits. For example, 0x0100002C shows 44
    // with one_byte.
    void delimiter_line(int32_t delim, int64_t one_byte, int64_t two_bytes)
    {
        if (delim == 0) return;
        const auto d = static_cast<uint32_t>(delim);
        show((d >> 24) == 1 ? one_byte : two_bytes, {static_cast<int32_t>(d & 0xFFFF)});
    }

    // Prints 64 lines of four index/value pairs: 0..3 up to 252..255.
    void table(int64_t heading, const uint8_t (&t)[256])
    {
        lf();
        show(heading);
        for (int i = 0; i < 256; i += 4)
            show(263, {i, t[i], i + 1, t[i + 1], i + 2, t[i + 2], i + 3, t[i + 3]});
    }

    void zarkfile_format()
    {
        // A block size of 0 or less is left out, and the record size prints only for fixed format.
        if (r_.zarkfile_blksize > 0) show(146, {r_.zarkfile_blksize});
        format_line(r_.zarkfile_recformat, "recformat ...");
        if (r_.zarkfile_recformat == ZK_RECFM_FIX) grouped(222, r_.zarkfile_recsize);
        if (r_.zarkfile_flag == 1) show(223);
        if (r_.zarkfile_user_io == 1) show(221);
        exit_line(226, r_.exd20_name);
        exit_line(227, r_.exk20_name);
    }

    void input_format()
    {
        if (r_.in_blksize > 0) show(152, {r_.in_blksize});
        format_line(r_.in_recformat, "inrecformat .");
        // Variable formats print a fixed note with no size. Fixed and undefined formats print the
        // input record size, and stream formats print the delimiter.
        switch (r_.in_recformat) {
        case FIO_RECFM_VAR_2B_IN:
        case FIO_RECFM_VAR_4B_IN: show(304); break;
        case ZK_RECFM_FIX:
        case ZK_RECFM_UNDEFINED: grouped(229, r_.in_recsize); break;
        case ZK_RECFM_STREAM:
        case FIO_RECFM_ASN1_STREAM: delimiter_line(r_.in_delim, 232, 233); break;
        default: break;
        }
        if (r_.in_flag == 1) show(223);
        if (r_.in_user_io == 1) show(221);
        exit_line(226, r_.exk10_name);
    }

    void output_format()
    {
        // A negative format is not given: each member keeps its stored one.
        if (r_.out_recformat >= 0) format_line(r_.out_recformat, "outrecformat ");
        switch (r_.out_recformat) {
        case ZK_RECFM_FIX: grouped(234, r_.out_recsize); break;
        case ZK_RECFM_STREAM:
        case FIO_RECFM_ASN1_STREAM: delimiter_line(r_.out_delim, 259, 260); break;
        case FIO_RECFM_ASN1_BLK: show(153, {r_.out_blksize}); break;
        default: break;
        }
        // The pad character prints only when it was given and the output format is fixed.
        if (r_.pad_given != 0 && r_.out_recformat == ZK_RECFM_FIX) show(165, {r_.pad_char});
        if (r_.out_user_io == 1) show(221);
        exit_line(227, r_.exd10_name);
    }

    // Any value not named here, including one outside the known methods, prints as "cx8".
    static const char *method_name(int32_t method)
    {
        switch (method) {
        case ZK_METHOD_CX7: return "cx7";
        case ZK_METHOD_VR8: return "vr8";
        case ZK_METHOD_ADC: return "adc";
        default: return "cx8";
        }
    }

    // Values not named here print as "none".
    static const char *show_name(int32_t show)
    {
        switch (show) {
        case ZK_SHOW_ALL: return "all";
        case ZK_SHOW_ATTRIBUTES: return "attributes";
        case ZK_SHOW_STATISTICS: return "statistics";
        case ZK_SHOW_ERROR: return "errors";
        default: return "none";
        }
    }

    // The caller's handle and record are held, not copied, so both must outlive the Listing.
    MsgHandle **slot_;
    const DefaultsRecord &r_;
    // Zero-filled before the first message.
    char buf_[ZK_MSG_BUFFER] = {};
};

// The next item of the list: from the default order when the text is
// empty, else the next name (lowered) of the text.
class Items {
public:
    // Only a view is kept, so the text must outlive the Items.
    explicit Items(std::string_view text) : text_(text) {}

    // With empty text, each call returns the next code of kDefaultOrder, and the caller stops at
    // kEnd. Otherwise it cuts the next comma-separated name into name. "Mode,zarkin" gives "mode"
    // (pos_ 5), then "zarkin" (pos_ 11), then kEnd.
    int next(std::string &name)
    {
        if (text_.empty()) return kDefaultOrder[index_++];
        if (pos_ >= text_.size()) return kEnd;
        std::size_t comma = text_.find(',', pos_);
        if (comma == std::string_view::npos) comma = text_.size();
        name.assign(text_.substr(pos_, comma - pos_));
        // Lowered byte by byte through lowertab, so matching against kItemNames ignores case.
        for (char &c : name) c = static_cast<char>(lowertab[static_cast<unsigned char>(c)]);
        // Skipping past the comma means a trailing comma ends the list with no empty item. "a,,b",
        // though, yields an empty name, which item_of reports as unknown.
        pos_ = comma < text_.size() ? comma + 1 : comma;
        return item_of(name);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t index_ = 0;
};

}  // namespace

// The steps run in order: read and check the stored defaults, open the message texts, take the
// system name, print the title and items, then report unread message texts. Each early failure
// returns its own code.
static int zark_list_body(const char *items)
{
    // With nothrow, an allocation failure becomes a message and -1 rather than an exception.
    std::unique_ptr<DefaultsRecord> record(new (std::nothrow) DefaultsRecord{});
    if (!record) {
        std::fputs(zark::front::kOutOfMemory, stderr);
        return -1;
    }
    // The record as zkadef reads it, with words for what it misses: the
    // file, a file that cannot be read or is no regular file (never read:
    // a FIFO would block), one shorter than its record, or a field whose
    // value is none of its own (the listing would show another value than
    // a run takes).
    const zark::util::StoredDefaults stored = zark::util::read_stored_defaults(*record, true);
    // Each failure prints its own text and returns the code StoredDefaults::code gives for it.
    if (stored.trouble == zark::util::StoredDefaults::kNoMemory) {
        std::fputs(zark::front::kOutOfMemory, stderr);
        return stored.code();
    }
    if (stored.trouble == zark::util::StoredDefaults::kMissing) {
        std::fprintf(stderr, "%s\n", zark::fio::missing_text(FIO_DATA_DEFAULTS).c_str());
        return stored.code();
    }
    if (stored.trouble != zark::util::StoredDefaults::kNone) {
        std::fprintf(stderr, "%s\n", stored.text().c_str());
        return stored.code();
    }
    int32_t rc = 0;

    MsgHandle *messages = nullptr;
    int32_t mode = ZK_MSG_MODE_ONCE;
    int32_t highest = ZK_MSG_HIGHEST;
    int32_t lowest = ZK_MSG_LOWEST;
    // The message texts are opened only once the defaults are known good, so a defaults failure
    // never needs msgcls.
    msgopn(&messages, &rc, &mode, nullptr, nullptr, &highest, &lowest);
    if (rc != 0) {
        // A missing file has been named by msgopn; -1 is no memory for it.
        if (rc == ZK_RC_FAIL) std::fputs(zark::front::kOutOfMemory, stderr);
        else if (rc != FIO_RC_DATA_FILE_MISSING) std::fputs("Can't open message text file\n", stderr);
        return rc;
    }

    // If uname fails, the open message handle is closed before its negative result is returned.
    struct utsname system {};
    if (const int u = ::uname(&system); u < 0) {
        msgcls(&messages, &rc);
        return u;
    }
    // Both the record and the handle live until this function returns, which outlasts the listing.
    Listing listing(&messages, *record);
    listing.title(system.sysname);
    // A null list is treated as empty, which selects the default order.
    Items list(items != nullptr ? items : "");
    std::string name;
    for (;;) {
        const int item = list.next(name);
        // An unknown name is reported and the loop goes on with the next one.
        if (item == kUnknown) {
            listing.unknown(name);
            continue;
        }
        // kEnd is 256, above kHighestItem, so it stops the loop.
        if (item < 0 || item > kHighestItem) break;
        listing.item(item);
    }
    // Ends the last block with a newline before the read check and close.
    std::fputc('\n', stderr);
    // A message file that could not be read left texts out: named, and
    // the listing fails as one whose file cannot be opened.
    const bool unread = zark::msg::read_error(&messages) != 0;
    if (unread) zark::msg::tell_unreadable(&messages);
    msgcls(&messages, &rc);
    return unread ? ZK_RC_MSG_READ : 0;
}

// The C entry point runs the body through zark::front::command_call, with items captured by
// reference.
extern "C" int zark_list(const char *items)
{
    return zark::front::command_call([&] { return zark_list_body(items); });
}
