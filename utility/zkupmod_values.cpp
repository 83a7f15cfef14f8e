// zark - values of the parameter language: numbers, delimiters, buffer
// sizes, the option bits, name areas, X'hex' passwords and kmexit values.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fiomod.h"
#include "utility/zkupmod_internal.h"
#include "zk_cr_pw.h"
#include "zkupmod.h"

namespace {

// Only 0 and 1 are named; field_state treats the other two values a two-bit field can hold, 2 and
// 3, as not given.
enum OptionField : uint8_t { kOff = 0, kOn = 1 };

// A stored option byte from the table words (0xF0 and up) holds two
// two-bit fields; the bare keywords store small values.
bool table_form(int32_t option) { return (option & 0xFF) >= 0xF0; }

// Maps one two-bit option field to the three public states.
int field_state(unsigned field)
{
    if (field == kOn) return ZK_OPTION_ON;
    if (field == kOff) return ZK_OPTION_OFF;
    return ZK_OPTION_NOT_GIVEN;
}

// Copies [b, e) into an area of cap bytes with its terminator; false
// when it does not fit.
bool copy_part(char *area, std::size_t cap, const char *b, const char *e)
{
    // The string needs one byte more than its length for the terminator, so a cap of 8 holds at
    // most 7 characters.
    const auto n = static_cast<std::size_t>(e - b);
    if (n + 1 > cap) return false;
    std::memcpy(area, b, n);
    area[n] = '\0';
    return true;
}

}  // namespace

extern "C" {

// Returns 1 for null arguments or an out-of-range number, otherwise 0 with *value set. Base 0 lets
// strtoll take a 0x prefix as hex and a leading 0 as octal.
int zk_read_number(const char *text, int64_t *value)
{
    if (text == nullptr || value == nullptr) return 1;
    // strtoll sets errno only when it fails, so errno is cleared first; otherwise a stale ERANGE
    // would make a good number fail.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    if (errno == ERANGE) return 1;
    *value = v;
    return 0;
}

// Two hex digits give one byte for zk_delimiter1, and four give two bytes for zk_delimiter2, for
// example "0D0A" gives 0x0D and 0x0A. A negative hex_pair result, or any other length, yields
// ZK_RC_VALUE.
int zk_read_delimiter(const char *text, int32_t length, int32_t *delim)
{
    if (text == nullptr || delim == nullptr) return ZK_RC_VALUE;
    const auto *t = reinterpret_cast<const unsigned char *>(text);
    if (length == 2) {
        const int b = zark::util::hex_pair(t[0], t[1]);
        if (b < 0) return ZK_RC_VALUE;
        *delim = static_cast<int32_t>(zk_delimiter1(static_cast<uint8_t>(b)));
        return 0;
    }
    if (length == 4) {
        const int b1 = zark::util::hex_pair(t[0], t[1]);
        const int b2 = zark::util::hex_pair(t[2], t[3]);
        if (b1 < 0 || b2 < 0) return ZK_RC_VALUE;
        *delim = static_cast<int32_t>(zk_delimiter2(static_cast<uint8_t>(b1), static_cast<uint8_t>(b2)));
        return 0;
    }
    return ZK_RC_VALUE;
}

// Up to 2560 the value is taken as KiB, so 64 becomes 65536 bytes; above 2560 it is taken as
// bytes. A negative value, or one above ZK_BUFTAB_LARGEST, returns ZK_BUFTAB_LARGEST directly
// without looking it up in BUFTAB.
int32_t zk_maxbuffer_bytes(int64_t value)
{
    constexpr int64_t kKiBLimit = 2560;
    if (value < 0 || value > ZK_BUFTAB_LARGEST) return ZK_BUFTAB_LARGEST;
    const int64_t bytes = value <= kKiBLimit ? value * 1024 : value;
    return BUFTAB[zk_buftab_index(static_cast<uint32_t>(bytes))];
}

// Reads the low two bits of the table form (0xFC gives field 0, off). The bare values match
// kwtable's cut row (3) and nocut row (1).
int zk_option_cut(int32_t option)
{
    if (table_form(option)) return field_state(static_cast<unsigned>(option) & 3u);
    switch (option & 0xFF) {
    case 3: return ZK_OPTION_ON;   // bare cut
    case 1: return ZK_OPTION_OFF;  // bare nocut
    default: return ZK_OPTION_NOT_GIVEN;
    }
}

// Bits 2-3 hold the suppress field, for example (0xF3 >> 2) & 3 = 0, off. The bare keywords have
// no suppress field, so they always report not given.
int zk_option_suppress(int32_t option)
{
    if (table_form(option)) return field_state((static_cast<unsigned>(option) >> 2) & 3u);
    return ZK_OPTION_NOT_GIVEN;
}

// A name with length 0, or one whose first byte is a space or NUL, counts as unset; that includes
// the name zk_name_clear leaves behind.
int zk_name_is_set(const ZkName *name)
{
    return name != nullptr && name->len > 0 && name->text[0] != ' ' && name->text[0] != '\0';
}

// Zeroes the whole struct first so that no old bytes remain after the new length. A length of 0 is
// accepted and gives a name that zk_name_is_set reports as unset.
int zk_name_set(ZkName *name, const char *text, int32_t length)
{
    if (name == nullptr || length < 0 || length > ZK_NAME_MAX || (length > 0 && text == nullptr))
        return ZK_RC_NAME;
    std::memset(name, 0, sizeof *name);
    name->len = static_cast<uint8_t>(length);
    if (length > 0) std::memcpy(name->text, text, static_cast<std::size_t>(length));
    return 0;
}

void zk_name_clear(ZkName *name)
{
    if (name == nullptr) return;
    std::memset(name, 0, sizeof *name);
    name->text[0] = ' ';
}

// Turns an X'hex' key into its bytes in place. For example, "X'0A1B'" (len 7) gives digits 4,
// bytes 0x0A and 0x1B, and keylen 2. Each write to key[i/2] lands before the next read at
// key[2+i], so the input is never overwritten while it is still needed. A key shorter than 2, or
// whose second byte is not a quote, stays as it is with status 0.
void zk_parse_key(UtilityControl **u)
{
    if (u == nullptr || *u == nullptr) return;
    UtilityControl &c = **u;
    c.status = 0;
    const int32_t len = c.keylen;
    if (len < 0 || len > ZK_KEY_TEXT) {
        c.status = ZK_RC_PASSWORD;
        return;
    }
    auto *key = reinterpret_cast<unsigned char *>(c.key);
    if (len < 2 || key[1] != '\'') return;  // a plain password
    if (key[len - 1] != '\'') {
        c.status = ZK_RC_PASSWORD;
        return;
    }
    if (key[0] != 'X' && key[0] != 'x') {
        c.status = ZK_RC_QUOTED_KEY;
        return;
    }
    // A length of 4 or less leaves no digits ("X''"), and an even length leaves an odd number of
    // digits.
    if (len <= 4 || len % 2 == 0) {
        c.status = ZK_RC_PASSWORD;
        return;
    }
    const int32_t digits = len - 3;
    for (int32_t i = 0; i < digits; i += 2) {
        const int b = zark::util::hex_pair(key[2 + i], key[3 + i]);
        if (b < 0) {
            c.status = ZK_RC_PASSWORD;
            return;
        }
        key[i / 2] = static_cast<unsigned char>(b);
    }
    c.keylen = digits / 2;
    // The bytes behind the key held the text of the password.
    zk_wipe(key + c.keylen, sizeof c.key - static_cast<std::size_t>(c.keylen));
}

// Splits function(library)parameter, up to the first comma, into three areas; the part may be
// wrapped in k opening parens that must close right before the comma or the end. For example,
// "((f(l)p)),x" gives k=2, the part "f(l)p", function f, library l and parameter p. A part without
// '(' fills function only.
int km_parse(char *value, char *function, char *library, char *parameter)
{
    if (value == nullptr || function == nullptr || library == nullptr || parameter == nullptr)
        return ZK_RC_KMEXIT;
    const char *p = value;
    const char *end = value + std::strlen(value);
    std::size_t k = 0;
    while (p + k < end && p[k] == '(') ++k;
    const char *b = p + k;
    const char *e;
    if (k == 0) {
        e = static_cast<const char *>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
        if (e == nullptr) e = end;
    } else {
        std::size_t depth = k;
        const char *q = b;
        for (; q < end && depth > 0; ++q) {
            if (*q == ')') --depth;
            else if (*q == '(') ++depth;
        }
        if (depth > 0) return ZK_RC_KMEXIT;
        if (q < end && *q != ',') return ZK_RC_KMEXIT;
        // Keeps the reads of q[-i] inside the part that was scanned.
        if (static_cast<std::size_t>(q - b) < k) return ZK_RC_KMEXIT;
        for (std::size_t i = 1; i <= k; ++i)
            if (q[-static_cast<std::ptrdiff_t>(i)] != ')') return ZK_RC_KMEXIT;
        e = q - k;
    }
    const char *open = static_cast<const char *>(std::memchr(b, '(', static_cast<std::size_t>(e - b)));
    if (open == nullptr) return copy_part(function, ZK_KM_FUNCTION, b, e) ? 0 : ZK_RC_KMEXIT;
    const char *close =
        static_cast<const char *>(std::memchr(open, ')', static_cast<std::size_t>(e - open)));
    if (close == nullptr) return ZK_RC_KMEXIT;
    if (!copy_part(function, ZK_KM_FUNCTION, b, open) ||
        !copy_part(library, ZK_KM_LIBRARY, open + 1, close) ||
        !copy_part(parameter, ZK_KM_PARAMETER, close + 1, e))
        return ZK_RC_KMEXIT;
    return 0;
}

}  // extern "C"

namespace zark::util {

namespace {

// The DTAUS codes that convert (layout, characters or both) and the codes
// that write back what they read: the layout swapped (dt and td) and the
// translation reversed (ae by ea0 or ea1, as the umlauts were coded;
// ea0 and ea1 by ae).
struct Inverse {
    int32_t code;
    std::string_view back;
};

constexpr Inverse kDtausInverse[] = {
    {FIO_RECFM_DTAUS_D_AE, "dtaus_d_ea0 or dtaus_d_ea1"},
    {FIO_RECFM_DTAUS_D_EA0, "dtaus_d_ae"},
    {FIO_RECFM_DTAUS_D_EA1, "dtaus_d_ae"},
    {FIO_RECFM_DTAUS_DT, "dtaus_td"},
    {FIO_RECFM_DTAUS_DT_AE, "dtaus_td_ea0 or dtaus_td_ea1"},
    {FIO_RECFM_DTAUS_DT_EA0, "dtaus_td_ae"},
    {FIO_RECFM_DTAUS_DT_EA1, "dtaus_td_ae"},
    {FIO_RECFM_DTAUS_T_AE, "dtaus_t_ea0 or dtaus_t_ea1"},
    {FIO_RECFM_DTAUS_T_EA0, "dtaus_t_ae"},
    {FIO_RECFM_DTAUS_T_EA1, "dtaus_t_ae"},
    {FIO_RECFM_DTAUS_TD, "dtaus_dt"},
    {FIO_RECFM_DTAUS_TD_AE, "dtaus_dt_ea0 or dtaus_dt_ea1"},
    {FIO_RECFM_DTAUS_TD_EA0, "dtaus_dt_ae"},
    {FIO_RECFM_DTAUS_TD_EA1, "dtaus_dt_ae"},
};

}  // namespace

// Linear search; it returns an empty view for a code that has no inverse.
std::string_view dtaus_inverse(int32_t recformat)
{
    for (const Inverse &i : kDtausInverse)
        if (i.code == recformat) return i.back;
    return {};
}

// Only the low four bits of mode count, and any value they do not match yields "adc".
const char *method_name(int32_t mode)
{
    switch (mode & 0x0F) {
    case ZK_METHOD_CX8: return "cx8";
    case ZK_METHOD_CX7: return "cx7";
    case ZK_METHOD_VR8: return "vr8";
    default: return "adc";
    }
}

// Compares a lowerCase copy with none, a/e and e/a. The size check keeps the copy within the
// four-byte buffer, and any other length or word gives -1.
int translation_word(std::string_view value)
{
    if (value.size() != 3 && value.size() != 4) return -1;
    char low[4] = {};
    lowerCase(low, value.data(), static_cast<int>(value.size()));
    const std::string_view w(low, value.size());
    if (w == "none") return ZK_XLATE_NONE;
    if (w == "a/e") return ZK_XLATE_A2E;
    if (w == "e/a") return ZK_XLATE_E2A;
    return -1;
}

}  // namespace zark::util
