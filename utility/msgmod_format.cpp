// zark - checked formatting of message texts and the message catalogue.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "utility/msgmod_print.h"
#include "zark.h"
#include "zarkup.h"

namespace zark::msg {

namespace {

constexpr std::string_view kFlags = "-+ #0";
constexpr std::size_t kMaxDigits = 3;  // width and precision up to 999
constexpr std::size_t kMaxSpec = 24;   // characters of one conversion

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips up to kMaxDigits digits; false when there are more.
bool digits(std::string_view t, std::size_t &i)
{
    std::size_t n = 0;
    while (i < t.size() && is_digit(t[i])) {
        ++i;
        if (++n > kMaxDigits) return false;
    }
    return true;
}

// Parses the conversion that starts at t[i] == '%'; false when it is not
// one of the allowed forms.
bool parse_one(std::string_view t, std::size_t i, Conversion &c)
{
    c.begin = i++;
    while (i < t.size() && kFlags.find(t[i]) != std::string_view::npos) ++i;
    if (!digits(t, i)) return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits(t, i)) return false;
    }
    uint8_t longs = 0;
    bool shorts = false;
    if (i < t.size() && t[i] == 'h') {
        shorts = true;
        ++i;
        if (i < t.size() && t[i] == 'h') ++i;
    } else if (i < t.size() && t[i] == 'l') {
        longs = 1;
        ++i;
        if (i < t.size() && t[i] == 'l') {
            longs = 2;
            ++i;
        }
    }
    if (i >= t.size()) return false;
    c.type = t[i];
    c.longs = longs;
    c.end = i + 1;
    if (c.end - c.begin > kMaxSpec) return false;
    switch (c.type) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
        c.kind = Kind::Int;
        return true;
    case 'c':
        c.kind = Kind::Int;
        return longs == 0 && !shorts;
    case 's':
        c.kind = Kind::Str;
        return longs == 0 && !shorts;
    default:
        return false;
    }
}

bool fits(std::span<const Conversion> convs, std::span<const Arg> args)
{
    if (convs.size() > args.size()) return false;
    for (std::size_t k = 0; k < convs.size(); ++k)
        if (convs[k].kind != args[k].kind) return false;
    return true;
}

// Appends to out[pos..] (keeping room for the terminator).
void append(std::span<char> out, std::size_t &pos, std::string_view s)
{
    if (out.empty()) return;
    const std::size_t room = out.size() - 1 - pos;
    const std::size_t n = std::min(room, s.size());
    if (n == 0) return;
    std::memcpy(out.data() + pos, s.data(), n);
    pos += n;
}

// One conversion with its argument, through the C library.
std::string_view convert(std::string_view text, const Conversion &c, const Arg &a,
                         std::span<char> tmp)
{
    char form[kMaxSpec + 1];
    const std::size_t len = c.end - c.begin;
    std::memcpy(form, text.data() + c.begin, len);
    form[len] = '\0';
    int n = 0;
    const bool is_signed = c.type == 'd' || c.type == 'i' || c.type == 'c';
    if (c.kind == Kind::Str) {
        const std::string shown = shown_text(a.s);
        n = std::snprintf(tmp.data(), tmp.size(), form, shown.c_str());
    } else if (c.longs == 2) {
        n = is_signed ? std::snprintf(tmp.data(), tmp.size(), form, static_cast<long long>(a.i))
                      : std::snprintf(tmp.data(), tmp.size(), form, static_cast<unsigned long long>(a.i));
    } else if (c.longs == 1) {
        n = is_signed ? std::snprintf(tmp.data(), tmp.size(), form, static_cast<long>(a.i))
                      : std::snprintf(tmp.data(), tmp.size(), form, static_cast<unsigned long>(a.i));
    } else {
        n = is_signed ? std::snprintf(tmp.data(), tmp.size(), form, static_cast<int>(a.i))
                      : std::snprintf(tmp.data(), tmp.size(), form, static_cast<unsigned>(a.i));
    }
    if (n < 0) return {};
    return std::string_view(tmp.data(), std::min<std::size_t>(static_cast<std::size_t>(n), tmp.size() - 1));
}

}  // namespace

std::string shown_text(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out.push_back(ch);
            continue;
        }
        out.push_back('\\');
        switch (c) {
        case '\r': out.push_back('r'); break;
        case '\n': out.push_back('n'); break;
        case '\t': out.push_back('t'); break;
        default:
            out.push_back('x');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string shown_name(std::string_view name, std::size_t most)
{
    if (name.size() <= most) return std::string(name);
    std::string shown("...");
    shown.append(name.substr(name.size() - (most - 3)));
    return shown;
}

bool scan(std::string_view text, std::span<Conversion, kMaxConversions> out, std::size_t &count)
{
    count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        if (count == out.size()) return false;
        Conversion c{};
        if (!parse_one(text, i, c)) return false;
        out[count++] = c;
        i = c.end - 1;
    }
    return true;
}

bool format(std::span<char> out, std::string_view text, std::span<const Arg> args)
{
    if (out.empty()) return false;
    std::size_t pos = 0;
    std::array<Conversion, kMaxConversions> convs{};
    std::size_t count = 0;
    if (!scan(text, convs, count) || !fits(std::span(convs.data(), count), args)) {
        append(out, pos, text);
        out[pos] = '\0';
        return false;
    }
    std::array<char, 512> tmp{};
    std::size_t from = 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        append(out, pos, text.substr(from, i - from));
        if (text[i + 1] == '%') {  // scan() saw only allowed forms
            append(out, pos, "%");
            from = ++i + 1;
            continue;
        }
        append(out, pos, convert(text, convs[k], args[k], tmp));
        from = convs[k].end;
        i = from - 1;
        ++k;
    }
    append(out, pos, text.substr(from));
    out[pos] = '\0';
    return true;
}

void show(MsgHandle **slot, char *buf, int64_t number, std::initializer_list<Arg> args)
{
    int32_t rc = 0;
    msgload(slot, &rc, buf, number);
    if (rc < 0) return;  // no message file open: nothing was loaded
    if (rc != 0 && read_error(slot) != 0) return;  // the file cannot be read
    if (args.size() == 0) {
        std::fputs(buf, stderr);
        return;
    }
    std::array<char, 1024> out{};
    format(out, buf, std::span(args.begin(), args.size()));
    std::fputs(out.data(), stderr);
}

void show_code(MsgHandle **slot, char *buf, int64_t number, const char *token)
{
    show(slot, buf, number, {Arg(token != nullptr ? token : "")});
}

// ------------------------------------------------------------------
// The catalogue
// ------------------------------------------------------------------

namespace {

struct Entry {
    int16_t number;
    Signature sig;
};

constexpr Signature kNone{"", "", true};
constexpr Signature kString{"s", "", false};
constexpr Signature kInt{"d", "", false};
constexpr Signature kToken{"", "s", false};

// Every number the utility prints with fixed arguments.
constexpr Entry kCatalogue[] = {
    {39, kNone}, {90, kString}, {92, kNone},
    {107, kNone}, {108, kNone}, {109, kNone}, {110, kNone}, {112, kNone}, {113, kNone}, {114, kNone},
    {115, kNone}, {116, kNone}, {117, kNone},
    {120, kString}, {121, kString}, {122, kString}, {123, kString}, {124, kString},
    {125, {"d", "d", false}}, {126, {"ddds", "", false}}, {127, kNone},
    {129, kString}, {130, kString}, {131, kString}, {132, kString}, {133, kString},
    {134, kString}, {135, kString}, {136, kNone}, {137, kNone}, {138, kString},
    {146, kInt}, {147, kString}, {148, kString}, {149, kString}, {150, kString}, {151, kString},
    {152, kInt}, {153, kInt}, {156, kString}, {162, kString}, {165, kInt}, {166, kString},
    {170, kNone}, {171, kNone}, {172, kNone}, {173, kNone}, {174, kNone}, {175, kNone},
    {176, kNone}, {177, kNone}, {178, kNone},
    {197, kString}, {198, kString}, {199, kString}, {200, kString},
    {217, kString}, {218, kString}, {219, kNone}, {220, kNone}, {221, kNone}, {222, kString},
    {223, kNone}, {226, kString}, {227, kString}, {229, kString}, {230, kString},
    {232, kInt}, {233, kInt}, {234, kString}, {235, kString}, {236, kString}, {237, kString},
    {239, kString}, {240, kString}, {241, kString},
    {252, kString}, {253, kString}, {254, kString}, {255, kString}, {256, kNone}, {257, kNone},
    {259, kInt}, {260, kInt}, {261, kNone}, {262, kNone}, {263, {"dddddddd", "", false}},
    {270, kNone}, {304, kNone},
    {309, kString}, {310, kString}, {311, kString}, {312, kString}, {313, kString},
    {314, kString}, {315, kString}, {316, kString}, {317, kString}, {318, kString},
    {319, kString}, {320, kString}, {325, kString}, {327, {"dddddd", "", false}},
    {331, kString}, {332, kString}, {344, kNone}, {345, kNone}, {346, kNone}, {361, kString}, {370, kString},
    {277, {"sss", "", false}}, {278, {"ss", "", false}}, {279, {"ss", "", false}}, {280, {"ss", "", false}},
    {243, {"ss", "", false}},
};

// The return codes of every layer (and 348..350, the texts of 900, 998
// and 999), each worded by the message of its number.
constexpr int16_t kReturnCodes[] = {
    1,   2,   3,   4,   5,   6,   7,   9,   10,  11,  12,  13,  14,  15,  16,  17,  20,  22,
    25,  26,  29,  30,  31,  32,  33,  34,  35,  36,  39,  43,  45,  46,  47,  50,  51,  53,
    56,  57,  59,  60,  61,  62,  63,  64,  65,  66,  69,  70,  71,  72,  73,  74,  80,  81,
    82,  85,  86,  90,  92,  96,  97,  98,  99,  105, 106, 271, 272, 348, 349, 350, 351, 352,
    353, 354, 355, 356, 357, 358, 359, 360,
    ZK_RC_LOG_KEPT, ZK_RC_RUNNING, ZK_RC_PARFILE_NUL, ZK_RC_USER_HEADER, ZK_RC_NOT_REGULAR,
    ZK_RC_NEEDS_HEADERS, ZK_RC_RECORD_TOO_LONG, ZK_RC_ENDS_EARLY, ZK_RC_OUTPUT_CUT, ZK_RC_TERMINAL,
    ZK_RC_KM_NO_KEY,
};

// The codes the utility adds to those its layers share (all in the table
// above): the exit status (a code's low 8 bits) of each is one no other code
// of the tables has, and none lies from 124 to 165, where the shell and
// timeout say that a command was ended by a signal (128 + its number), timed
// out (124) or could not be run (125 to 127).
constexpr int16_t kAddedCodes[] = {
    ZK_RC_WRITTEN_BEFORE, ZK_RC_CX7_RECORDS, ZK_RC_LOG_KEPT, ZK_RC_RUNNING, ZK_RC_PARFILE_NUL,
    ZK_RC_USER_HEADER, ZK_RC_NOT_REGULAR, ZK_RC_NEEDS_HEADERS, ZK_RC_RECORD_TOO_LONG, ZK_RC_ENDS_EARLY,
    ZK_RC_OUTPUT_CUT, ZK_RC_TERMINAL, ZK_RC_KM_NO_KEY,
};

// The codes a run can end with that no message number of their own words:
// -1, and the record interface's refusals of a call out of order (401 to
// 412, above the highest message number).
constexpr CodeText kWordedElsewhere[] = {
    {-1, 296},
    {ZRK_RC_STATE_OPD, 284}, {ZRK_RC_STATE_OPF, 285}, {ZRK_RC_STATE_PHD, 286}, {ZRK_RC_STATE_GHD, 287},
    {ZRK_RC_STATE_PUH, 288}, {ZRK_RC_STATE_GUH, 289}, {ZRK_RC_STATE_PUT, 290}, {ZRK_RC_STATE_GET, 291},
    {ZRK_RC_STATE_POS, 292}, {ZRK_RC_STATE_FLU, 293}, {ZRK_RC_STATE_CLS, 294}, {ZRK_RC_STATE_PWD, 295},
};

// Messages that word the final message of a code in place of its own text
// (word_final of the file loops; 390 -1 where the run found no memory),
// named by number.
constexpr int16_t kFinalWordings[] = {247, 248, 249, 273, 274, 275, 276, 281, 282, 283, 302, 303, 306, 307, 308, 321,
                                      322, 323, 340, 341, 342, 343, 376, 381, 389, 390, 395};

// Every code above, as the code and the message that words it.
constexpr auto make_code_table()
{
    std::array<CodeText, std::size(kReturnCodes) + std::size(kWordedElsewhere)> t{};
    std::size_t i = 0;
    for (const int16_t c : kReturnCodes) t[i++] = CodeText{c, c};
    for (const CodeText &c : kWordedElsewhere) t[i++] = c;
    return t;
}

constexpr auto kCodeTable = make_code_table();

// Each added code is in the table and has an exit status of its own,
// outside 124..165.
constexpr bool added_statuses_apart()
{
    for (const int16_t added : kAddedCodes) {
        const int status = added & 0xFF;
        if (status >= 124 && status <= 165) return false;
        bool listed = false;
        for (const CodeText &c : kCodeTable) {
            if (c.code == added) listed = true;
            else if ((c.code & 0xFF) == status) return false;
        }
        if (!listed) return false;
    }
    return true;
}
static_assert(added_statuses_apart(), "an added code shares its exit status or lies in 124..165");

const Entry *find(int number)
{
    for (const Entry &e : kCatalogue)
        if (e.number == number) return &e;
    return nullptr;
}

bool kinds_fit(std::span<const Conversion> convs, const Signature &sig)
{
    const std::size_t need = sig.required.size();
    const std::size_t most = need + sig.optional.size();
    if (convs.size() < need || convs.size() > most) return false;
    const std::string all = std::string(sig.required) + std::string(sig.optional);
    for (std::size_t k = 0; k < convs.size(); ++k) {
        const Kind want = all[k] == 's' ? Kind::Str : Kind::Int;
        if (convs[k].kind != want) return false;
    }
    return true;
}

}  // namespace

Signature signature(int number)
{
    if (const Entry *e = find(number)) return e->sig;
    if (number >= 1 && number <= ZK_MSG_HIGHEST) return kToken;
    return kNone;
}

bool is_return_code(int number)
{
    return std::find(std::begin(kReturnCodes), std::end(kReturnCodes), number) != std::end(kReturnCodes);
}

bool words_a_code(int number)
{
    for (const CodeText &c : kWordedElsewhere)
        if (c.message == number) return true;
    return std::find(std::begin(kFinalWordings), std::end(kFinalWordings), number) != std::end(kFinalWordings);
}

std::span<const CodeText> return_codes() { return kCodeTable; }

std::span<const int16_t> added_codes() { return kAddedCodes; }

int message_of(int32_t code)
{
    const auto c = static_cast<uint32_t>(code);
    // -1 keeps no class (all its bits are set); any other code is looked
    // up by its number, the class dropped.
    const int32_t number = code == -1 ? -1 : static_cast<int32_t>(c & 0x00FFFFFFu);
    if (code != -1 && (c & static_cast<uint32_t>(ZK_RC_SYSTEM_MARK)) != 0) return 0;
    for (const CodeText &t : kCodeTable)
        if (t.code == number) return t.message;
    return 0;
}

bool in_catalogue(int number) { return find(number) != nullptr; }

const char *check_text(int number, std::string_view text)
{
    if (text.size() > ZK_MSG_RECORD) return "longer than 80 bytes";
    if (text.find('\0') != std::string_view::npos) return "holds a zero byte";
    const Signature sig = signature(number);
    if (sig.none) return has_percent(text) ? "is printed without arguments but holds a '%'" : nullptr;
    std::array<Conversion, kMaxConversions> convs{};
    std::size_t count = 0;
    if (!scan(text, convs, count)) return "holds a conversion that is not allowed (%n, '*', ...)";
    if (!kinds_fit(std::span(convs.data(), count), sig))
        return "its conversions do not match the arguments of its number";
    return nullptr;
}

}  // namespace zark::msg
