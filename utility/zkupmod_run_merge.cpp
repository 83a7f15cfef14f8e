// The merge of a run: the settings of the parameter string (command block)
// and of the parameter file (file block) applied to UtilityControl slot by
// slot; the command block wins where both give a slot.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "utility/zkupmod_internal.h"
#include "utility/zkupmod_run.h"
#include "zk_cr_pw.h"

namespace zark::run {

namespace {

enum Direction : uint8_t { kBoth, kCompress, kDecompress };

struct SlotRule {
    Direction direction;
    const char *name;  // shown by message 361 when ignored
};

// The direction a slot applies to, by slot number.
constexpr SlotRule kRules[ZK_PARAM_SLOTS] = {
    {kBoth, ""},            {kBoth, "compress"},     {kCompress, "attributes"}, {kBoth, ""},
    {kBoth, "exd10"},       {kBoth, "exd20"},        {kBoth, "exk10"},          {kBoth, "exk20"},
    {kCompress, "fileinfo"}, {kBoth, "zarkfile"},    {kCompress, "zarkin"},     {kDecompress, "zarkout"},
    {kCompress, "zkcode"},  {kCompress, "header"},   {kBoth, ""},               {kCompress, "inrecdel"},
    {kCompress, "inrecformat"}, {kCompress, "inrecsize"}, {kBoth, "inuser_io"}, {kBoth, "kmexit"},
    {kBoth, "log"},         {kCompress, "maxbuffer"}, {kCompress, "maxrecords"}, {kCompress, "mode"},
    {kCompress, "ndc"},     {kDecompress, "notest"}, {kBoth, "option"},   {kDecompress, "outrecdel"},
    {kDecompress, "outrecformat"}, {kDecompress, "outrecsize"}, {kBoth, "outuser_io"}, {kBoth, "pad_char"},
    {kBoth, "parfile"},     {kBoth, "password"},     {kBoth, "recdelim"},       {kBoth, "recformat"},
    {kBoth, "recsize"},     {kBoth, "show"},         {kBoth, "translate"},      {kBoth, "user_io"},
    {kBoth, "ascii_ebcdic"}, {kBoth, "ebcdic_ascii"}, {kDecompress, "outpath"}, {kCompress, "nopath"},
};

constexpr int32_t kMaxRecordSize = 32760;
constexpr int32_t kMaxCx7RecordSize = 4095;
constexpr int32_t kMinRecordSize = 80;
constexpr int32_t kEmptyPasswordText = 109;  // the line that says why 29
// Final messages that word a code better: 82 for maxrecords (its range),
// 29 for a password or key-management exit with a method that encrypts
// nothing (cx8, cx7, vr8).
constexpr int32_t kMaxrecordsRange = 369;
constexpr int32_t kMethodTakesNoKey = 399;

class Merge {
public:
    Merge(UtilityControl &u, const ParamBlock &cmd, const ParamBlock &file, const char *&token)
        : u_(u), cmd_(cmd), file_(file), token_(token)
    {
    }

    bool at_once() const { return at_once_; }

    int32_t run()
    {
        RunState &st = state();
        st.in_list = ListCursor{};
        st.out_list = ListCursor{};
        for (int32_t slot = 1; slot < ZK_PARAM_SLOTS; ++slot) {
            if (!zk_param_given(&cmd_, slot) && !zk_param_given(&file_, slot)) continue;
            const SlotRule &rule = kRules[slot];
            if ((rule.direction == kCompress && u_.direction != 1) ||
                (rule.direction == kDecompress && u_.direction != 0)) {
                if (u_.show != ZK_SHOW_NONE) zark::msg::show(&u_.msg_slot, msgbuf, 361, {rule.name});
                continue;
            }
            const int32_t rc = apply(slot);
            if (rc != 0) return rc;
        }
        if (u_.direction != 1) return 0;
        if (const int32_t rc = key_for_mode(); rc != 0) return rc;
        if (const int32_t rc = headers_for_sections(); rc != 0) return rc;
        return printable_records();
    }

private:
    const ParamBlock &block(int32_t slot) const { return zk_param_given(&cmd_, slot) ? cmd_ : file_; }
    int32_t value(int32_t slot) const { return block(slot).slot[slot].value; }

    // The text of a text slot (never null: an empty text when none).
    const char *text(int32_t slot, int32_t &len) const
    {
        const char *t = zk_param_text(&block(slot), slot, &len);
        if (t == nullptr) {
            len = 0;
            return "";
        }
        return t;
    }

    // The text of the first block that gives the slot a non-empty text
    // (from: that block).
    const char *nonempty_text(int32_t slot, int32_t &len, const ParamBlock **from = nullptr) const
    {
        for (const ParamBlock *b : {&cmd_, &file_}) {
            const char *t = zk_param_text(b, slot, &len);
            if (t != nullptr && len > 0) {
                if (from != nullptr) *from = b;
                return t;
            }
        }
        len = 0;
        return nullptr;
    }

    // The token of a value refused: its item as typed in the block it came
    // from (keyword=value, never a character the user did not type).
    const char *typed(int32_t slot, const ParamBlock &from)
    {
        RunState &st = state();
        st.token = (&from == &cmd_ ? st.typed_cmd : st.typed_file)[static_cast<std::size_t>(slot)];
        token_ = st.token.c_str();
        return token_;
    }

    // A number of slot; false on a read failure. The token names it.
    bool number(int32_t slot, int64_t &v)
    {
        int32_t len = 0;
        const char *t = text(slot, len);
        token_ = t;
        return zk_read_number(t, &v) == 0;
    }

    int32_t record_size(int32_t slot, int32_t &into)
    {
        int64_t v = 0;
        if (!number(slot, v)) return ZK_RC_RECSIZE;
        into = static_cast<int32_t>(v);
        return v > kMaxRecordSize ? ZK_RC_RECSIZE : 0;
    }

    int32_t delimiter(int32_t slot, int32_t &into)
    {
        token_ = nullptr;
        int32_t len = 0;
        const ParamBlock *from = &cmd_;
        const char *t = nonempty_text(slot, len, &from);
        if (t == nullptr) {
            into = 0;
            return 0;
        }
        int32_t d = 0;
        if (zk_read_delimiter(t, len, &d) != 0) {
            typed(slot, *from);
            at_once_ = true;
            return ZK_RC_VALUE;
        }
        into = d;
        return 0;
    }

    static void exit_name(uint8_t *area, const char *name)
    {
        area[0] = 5;
        std::memcpy(area + 1, name, 6);
    }

    // A name area from a text value; 39 when it is longer than 255.
    // A name longer than a name area holds is refused (39), the final
    // message naming it.
    static int32_t name(ZkName &area, const char *t, int32_t len)
    {
        if (zk_name_set(&area, t, len) == 0) return 0;
        return name_refused(0, kMsgLongName, std::string_view(t, static_cast<std::size_t>(std::max(len, 0))));
    }

    int32_t kmexit()
    {
        if (u_.km_buffer == nullptr) {
            u_.km_buffer = static_cast<uint8_t *>(std::calloc(1, ZK_KM_BUFFER));
            if (u_.km_buffer == nullptr) {
                if (u_.show != ZK_SHOW_NONE) std::fputs("Out of memory for kmexit\n", stderr);
                return no_memory();
            }
        }
        int32_t len = 0;
        const char *t = text(ZK_SLOT_KMEXIT, len);
        token_ = t;
        char *function = reinterpret_cast<char *>(u_.km_buffer);
        char *library = function + ZK_KM_FUNCTION;
        char *parameter = library + ZK_KM_LIBRARY;
        // km_parse only reads the value; it works on a copy all the same.
        char value[ZK_PARAM_POOL];
        std::memcpy(value, t, static_cast<std::size_t>(len) + 1);
        const int rc = km_parse(value, function, library, parameter);
        zk_wipe(value, sizeof value);
        if (rc != 0 || std::strchr(library, '/') != nullptr) return ZK_RC_KMEXIT;
        if (library[0] == '\0') std::memcpy(library, "libzarkkm", 10);
        return km_check_names(function, library);
    }

    // A mode that encrypts needs a password or a key-management exit,
    // whichever source (parameters or the stored defaults) chose it: 29
    // before anything is opened.
    int32_t key_for_mode()
    {
        const bool key = u_.keylen != 0 || u_.km_buffer != nullptr;
        if ((u_.mode & 0x0F) <= ZK_METHOD_VR8 && key) {
            // cx8, cx7 and vr8 encrypt nothing: refused before the
            // key-management exit is loaded or anything is written.
            token_ = nullptr;
            word_final(ZK_RC_PASSWORD, kMethodTakesNoKey, zark::util::method_name(u_.mode));
            return ZK_RC_PASSWORD;
        }
        if (zk_mode_security(u_.mode) == 0 || key) return 0;
        token_ = nullptr;
        return ZK_RC_PASSWORD;
    }

    // A password, an encrypting mode, a key-management exit and ndc write
    // members with sections, whose records follow a member header (and a
    // key-management exit's information travels in it): header=no (or
    // attributes=none, from whichever source) cannot go with them, 193
    // naming what needs the headers.
    int32_t headers_for_sections()
    {
        if (u_.header != 0) return 0;
        const int32_t security = zk_mode_security(u_.mode);
        if (u_.keylen != 0) token_ = "password=";
        else if (u_.km_buffer != nullptr) token_ = "kmexit=";
        else if (security == ZK_SECURITY_AES) token_ = "mode=aes";
        else if (security != ZK_SECURITY_NONE) token_ = "mode=zarkenc";
        else if (u_.ndc == 1) token_ = "ndc";
        else return 0;
        return ZK_RC_NEEDS_HEADERS;
    }

    // 82 for maxrecords, its final message giving the range.
    int32_t maxrecords_range()
    {
        int32_t len = 0;
        const char *t = text(ZK_SLOT_MAXRECORDS, len);
        word_final(ZK_RC_VALUE, kMaxrecordsRange, std::string_view(t, static_cast<std::size_t>(len)));
        return ZK_RC_VALUE;
    }

    // cx7 writes its blocks as printable records of 80 to 4095 bytes, fix
    // or stream. When neither recformat nor recsize is given, a ZARKFILE
    // format of the stored defaults that cx7 cannot write becomes stream
    // with 4095-byte records; when one is given, the other comes from the
    // stored defaults, and a pair cx7 cannot write is refused, naming the
    // format and size it took ("variable, 32760").
    int32_t printable_records()
    {
        if ((u_.mode & 0x0F) != ZK_METHOD_CX7) return 0;
        const bool format_ok = u_.zf_recformat == ZK_RECFM_FIX || u_.zf_recformat == ZK_RECFM_STREAM;
        if (format_ok && u_.zf_recsize >= kMinRecordSize && u_.zf_recsize <= kMaxCx7RecordSize) return 0;
        if (parprio(ZK_SLOT_RECFORMAT, &cmd_, &file_) != 0 || parprio(ZK_SLOT_RECSIZE, &cmd_, &file_) != 0) {
            std::string took = std::to_string(u_.zf_recformat);
            for (int32_t i = 1; i <= ZK_T_RFM_ROWS; ++i)
                if (t_rfm[i].value == u_.zf_recformat) took = t_rfm[i].name;
            state().token = took + ", " + std::to_string(u_.zf_recsize);
            token_ = state().token.c_str();
            return ZK_RC_CX7_RECORDS;
        }
        u_.zf_recformat = ZK_RECFM_STREAM;
        u_.zf_recsize = kMaxCx7RecordSize;
        return 0;
    }

    int32_t password()
    {
        token_ = nullptr;
        int32_t len = 0;
        const char *t = nonempty_text(ZK_SLOT_PASSWORD, len);
        if (t == nullptr) {
            // password= with nothing behind it: a compression would write
            // no key (or no encryption at all) where one was asked for.
            if (u_.direction != 1) return 0;
            if (u_.show != ZK_SHOW_NONE) zark::msg::show(&u_.msg_slot, msgbuf, kEmptyPasswordText);
            return ZK_RC_PASSWORD;
        }
        if (len > ZK_KEY_TEXT) return ZK_RC_PASSWORD;
        zk_wipe(u_.key, sizeof u_.key);
        std::memcpy(u_.key, t, static_cast<std::size_t>(len));
        u_.keylen = len;
        UtilityControl *cell = &u_;
        zk_parse_key(&cell);
        if (u_.keylen > ZK_KEY_MAX || u_.status != 0) {
            // A quoted password with another prefix than X is told so (80);
            // any other refusal is 29, worded as 80 where the text was taken
            // for the quoted form (an apostrophe its second character).
            const int32_t rc = u_.status == ZK_RC_QUOTED_KEY ? ZK_RC_QUOTED_KEY : ZK_RC_PASSWORD;
            if (u_.status == ZK_RC_PASSWORD) word_final(ZK_RC_PASSWORD, ZK_RC_QUOTED_KEY, "");
            u_.status = 0;
            return rc;
        }
        if (u_.keylen != 0 && u_.mode == ZK_METHOD_ADC) u_.mode = 0x13;
        return 0;
    }

    int32_t pad_char()
    {
        int32_t len = 0;
        const char *t = text(ZK_SLOT_PAD_CHAR, len);
        token_ = t;
        if (len != 2) {
            typed(ZK_SLOT_PAD_CHAR, block(ZK_SLOT_PAD_CHAR));
            return ZK_RC_VALUE;
        }
        const int b = zark::util::hex_pair(static_cast<unsigned char>(t[0]), static_cast<unsigned char>(t[1]));
        if (b < 0) {
            typed(ZK_SLOT_PAD_CHAR, block(ZK_SLOT_PAD_CHAR));
            at_once_ = true;
            return ZK_RC_VALUE;
        }
        u_.pad[0] = static_cast<uint8_t>(b);
        u_.pad[1] = 1;
        return 0;
    }

    // Only the whole value none, a/e or e/a (in either case) is that word;
    // any other value names a table file, which must then be there.
    int32_t translate()
    {
        token_ = nullptr;
        int32_t len = 0;
        const char *t = text(ZK_SLOT_TRANSLATE, len);
        const int word = zark::util::translation_word(std::string_view(t, static_cast<std::size_t>(len)));
        if (word < 0) {
            const int32_t rc = name(u_.translate_name, t, len);
            if (rc != 0) return rc;
            u_.translation = ZK_XLATE_A2E;
            return 0;
        }
        u_.translation = word;
        zk_name_clear(&u_.translate_name);
        return 0;
    }

    int32_t mode()
    {
        u_.mode = value(ZK_SLOT_MODE);
        if (u_.mode > ZK_METHOD_ADC && parprio(ZK_SLOT_PASSWORD, &cmd_, &file_) == 0 &&
            parprio(ZK_SLOT_KMEXIT, &cmd_, &file_) == 0)
            return ZK_RC_PASSWORD;
        if (u_.mode <= ZK_METHOD_VR8 && u_.maxrecords > ZK_MAX_MATRIX_RECORDS) {
            if (parprio(ZK_SLOT_MAXRECORDS, &cmd_, &file_) < parprio(ZK_SLOT_MODE, &cmd_, &file_))
                u_.maxrecords = ZK_MAX_MATRIX_RECORDS;
            else
                return maxrecords_range();
        }
        return 0;
    }

    int32_t apply(int32_t slot)
    {
        RunState &st = state();
        int32_t len = 0;
        switch (slot) {
        case ZK_SLOT_DIRECTION:
            u_.direction = value(slot);
            return 0;
        case ZK_SLOT_ATTRIBUTES:
            switch (value(slot)) {
            case 11: u_.header = 1; u_.fileinfo = 1; break;
            case 1: u_.header = 1; u_.fileinfo = 0; break;
            case 0: u_.header = 0; u_.fileinfo = 0; break;
            default: break;
            }
            return 0;
        case ZK_SLOT_EXD10: exit_name(u_.exd10_name, "exd10"); return 0;
        case ZK_SLOT_EXD20: exit_name(u_.exd20_name, "exd20"); return 0;
        case ZK_SLOT_EXK10: exit_name(u_.exk10_name, "exk10"); return 0;
        case ZK_SLOT_EXK20: exit_name(u_.exk20_name, "exk20"); return 0;
        case ZK_SLOT_FILEINFO:
            u_.fileinfo = value(slot);
            return 0;
        case ZK_SLOT_ZARKFILE: {
            const char *t = text(slot, len);
            zk_name_set(&u_.zarkfile_name, t, std::min<int32_t>(len, ZK_NAME_MAX));
            (u_.direction == 0 ? st.in_list : st.out_list).set(t, len);
            return 0;
        }
        case ZK_SLOT_ZARKIN: {
            const char *t = text(slot, len);
            st.in_list.set(t, len);
            return 0;
        }
        case ZK_SLOT_ZARKOUT: {
            const char *t = text(slot, len);
            st.out_list.set(t, len);
            return 0;
        }
        case ZK_SLOT_CHARSET:
            u_.charset = value(slot);
            return 0;
        case ZK_SLOT_HEADER:
            u_.header = value(slot);
            if (u_.header == 0) u_.fileinfo = 0;
            return 0;
        case ZK_SLOT_INDELIM: return delimiter(slot, u_.in_delim);
        case ZK_SLOT_INFORMAT:
            u_.in_recformat = value(slot);
            return 0;
        case ZK_SLOT_INSIZE: return record_size(slot, u_.in_recsize);
        case ZK_SLOT_INUSER_IO:
            u_.in_user_io = 1;
            return 0;
        case ZK_SLOT_KMEXIT: return kmexit();
        case ZK_SLOT_LOG: {
            token_ = nullptr;
            const char *t = text(slot, len);
            if (zark::util::names_none(std::string_view(t, static_cast<std::size_t>(len)))) {
                zk_name_clear(&u_.log_name);
                return 0;
            }
            return name(u_.log_name, t, len);
        }
        case ZK_SLOT_MAXBUFFER: {
            int64_t v = 0;
            if (!number(slot, v)) {
                typed(slot, block(slot));
                return ZK_RC_VALUE;
            }
            u_.maxbuffer = zk_maxbuffer_bytes(v);
            return 0;
        }
        case ZK_SLOT_MAXRECORDS: {
            int64_t v = 0;
            if (!number(slot, v) || v < 1 || v > ZK_MAX_ADC_RECORDS) return maxrecords_range();
            u_.maxrecords = static_cast<int32_t>(v);
            return 0;
        }
        case ZK_SLOT_MODE: return mode();
        case ZK_SLOT_NDC:
            if (u_.mode <= ZK_METHOD_VR8) return ZK_RC_NDC_MODE;
            u_.ndc = 1;
            return 0;
        case ZK_SLOT_NOTEST:
            u_.notest = 1;
            return 0;
        case ZK_SLOT_OPTION:
            u_.option = value(slot);
            return 0;
        case ZK_SLOT_OUTDELIM: return delimiter(slot, u_.out_delim);
        case ZK_SLOT_OUTFORMAT:
            u_.out_recformat = value(slot);
            return 0;
        case ZK_SLOT_OUTSIZE: return record_size(slot, u_.out_recsize);
        case ZK_SLOT_OUTUSER_IO:
            u_.out_user_io = 1;
            return 0;
        case ZK_SLOT_PAD_CHAR: return pad_char();
        case ZK_SLOT_PARFILE:
        case ZK_SLOT_SHOW:
            // Both are read from the parameter string before the merge.
            return zk_param_given(&cmd_, slot) ? 0 : ZK_RC_NOT_HERE;
        case ZK_SLOT_PASSWORD: return password();
        case ZK_SLOT_RECDELIM: return delimiter(slot, u_.zf_delim);
        case ZK_SLOT_RECFORMAT:
            u_.zf_recformat = value(slot);
            return 0;
        case ZK_SLOT_RECSIZE: {
            int64_t v = 0;
            if (!number(slot, v)) return ZK_RC_RECSIZE;
            u_.zf_recsize = static_cast<int32_t>(v);
            const int64_t most = u_.mode == ZK_METHOD_CX7 ? kMaxCx7RecordSize : kMaxRecordSize;
            return v < kMinRecordSize || v > most ? ZK_RC_RECSIZE : 0;
        }
        case ZK_SLOT_TRANSLATE: return translate();
        case ZK_SLOT_USER_IO:
            u_.zf_user_io = 1;
            return 0;
        case ZK_SLOT_OUTPATH: {
            token_ = nullptr;
            const char *t = text(slot, len);
            u_.path_flag = 1;
            return name(u_.outpath_name, t, len);
        }
        case ZK_SLOT_NOPATH:
            u_.path_flag = 1;
            return 0;
        default:
            return ZK_RC_KEYWORD;
        }
    }

    UtilityControl &u_;
    const ParamBlock &cmd_;
    const ParamBlock &file_;
    const char *&token_;
    bool at_once_ = false;
};

}  // namespace

int32_t merge_params(UtilityControl &u, const ParamBlock &cmd, const ParamBlock &file, const char *&token,
                     bool &at_once)
{
    Merge m(u, cmd, file, token);
    const int32_t rc = m.run();
    at_once = m.at_once();
    return rc;
}

}  // namespace zark::run
