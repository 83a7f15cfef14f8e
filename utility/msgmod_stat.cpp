// zark - digit grouping, the statistics lines and the format-name table.
#include <cstdio>
#include <cstring>

#include "common/zk_boundary.h"
#include "msgmod.h"
#include "utility/msgmod_print.h"
#include "utility/zkupmod_run.h"

namespace {

constexpr double kPartUnit = 2000000000.0;  // TwoPartCount: high part unit

// A TwoPartCount byte total from its two parts, read unsigned.
double two_part(int32_t low, int32_t high)
{
    return static_cast<double>(static_cast<uint32_t>(high)) * kPartUnit +
           static_cast<double>(static_cast<uint32_t>(low));
}

bool shows_statistics(const UtilityControl &u)
{
    return u.show == ZK_SHOW_ALL || u.show == ZK_SHOW_STATISTICS;
}

// "%lu" of a count read unsigned, grouped.
void grouped_count(char (&text)[48], int32_t count)
{
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(count)));
    format_num(text);
}

// "%1.0f" of a byte total, cut at a decimal point, grouped.
void grouped_bytes(char (&text)[48], double bytes)
{
    std::snprintf(text, sizeof text, "%1.0f", bytes);
    if (char *point = std::strchr(text, '.')) *point = '\0';
    format_num(text);
}

// A line feed and the two lines of a count triple (records, bytes), when
// the run shows statistics; the run, or nullptr when nothing was shown.
UtilityControl *count_lines(UtilityControl **work, const int32_t *records, const int32_t *bytes_low,
                            const int32_t *bytes_high, int64_t records_msg, int64_t bytes_msg)
{
    if (work == nullptr || *work == nullptr || records == nullptr || bytes_low == nullptr ||
        bytes_high == nullptr || !shows_statistics(**work))
        return nullptr;
    UtilityControl &u = **work;
    char text[48];
    std::fputc('\n', stderr);
    grouped_count(text, *records);
    zark::msg::show(&u.msg_slot, msgbuf, records_msg, {text});
    grouped_bytes(text, two_part(*bytes_low, *bytes_high));
    zark::msg::show(&u.msg_slot, msgbuf, bytes_msg, {text});
    return &u;
}

struct FormatName {
    int16_t code;
    int16_t message;
};

constexpr FormatName kFormatNames[] = {
    {0, 149},   {1, 148},   {2, 147},   {3, 151},   {8, 197},   {9, 199},   {16, 198},
    {17, 200},  {18, 132},  {24, 150},  {32, 230},  {40, 236},  {48, 237},  {56, 235},
    {64, 149},  {72, 230},  {80, 310},  {88, 309},  {96, 311},  {104, 317}, {112, 318},
    {120, 318}, {128, 313}, {136, 315}, {144, 315}, {152, 312}, {160, 319}, {168, 320},
    {176, 310}, {184, 320}, {192, 314}, {200, 316}, {208, 325}, {216, 331}, {224, 332},
};

constexpr int32_t kUnknownFormat = 156;

}  // namespace

extern "C" {

void format_num(char *text)
{
    if (text == nullptr) return;
    const std::size_t len = std::strlen(text);
    if (len == 0) return;
    const std::size_t commas = (len - 1) / 3;
    if (commas == 0) return;
    // From the right: three digits, then a comma, until the source is met.
    std::size_t src = len;
    std::size_t dst = len + commas;
    text[dst] = '\0';
    for (std::size_t c = 0; c < commas; ++c) {
        for (int k = 0; k < 3; ++k) text[--dst] = text[--src];
        text[--dst] = ',';
    }
}

static void stat_komp_body(UtilityControl **work, int32_t *records, int32_t *bytes_low, int32_t *bytes_high)
{
    UtilityControl *u = count_lines(work, records, bytes_low, bytes_high, 120, 121);
    if (u == nullptr) return;
    std::fputc('\n', stderr);
    if (u->direction != 1 || (u->flu_first[1] == 0 && u->flu_first[2] == 0)) return;
    const double in = two_part(u->cls_data[1], u->cls_data[2]);
    if (in <= 0.0) return;  // no data bytes: no ratio
    char text[48];
    std::snprintf(text, sizeof text, "%4.2f", 100.0 - two_part(*bytes_low, *bytes_high) * 100.0 / in);
    zark::msg::show(&u->msg_slot, msgbuf, 124, {text});
}

extern "C" void stat_komp(UtilityControl **work, int32_t *records, int32_t *bytes_low, int32_t *bytes_high)
{
    zark::run::run_step(work, [&] { stat_komp_body(work, records, bytes_low, bytes_high); });
}

static void stat_unkomp_body(UtilityControl **work, int32_t *records, int32_t *bytes_low, int32_t *bytes_high)
{
    count_lines(work, records, bytes_low, bytes_high, 122, 123);
}

extern "C" void stat_unkomp(UtilityControl **work, int32_t *records, int32_t *bytes_low, int32_t *bytes_high)
{
    zark::run::run_step(work, [&] { stat_unkomp_body(work, records, bytes_low, bytes_high); });
}

int32_t msg_format_number(int32_t recformat)
{
    for (const FormatName &f : kFormatNames)
        if (f.code == recformat) return f.message;
    return kUnknownFormat;
}

}  // extern "C"
