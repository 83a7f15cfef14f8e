// parse_cmd on arbitrary text, in both modes, with the helpers that read
// what it stored (pool texts, kmexit values, passwords, delimiters,
// numbers) and the masking of the text for messages.
//
// byte 0: bit 0 set: parameter-file lines (the rest split at line feeds,
//         each line parsed into the same block); clear: one parameter
//         string ('C').
// rest:   the text, each piece in a buffer of exactly its size.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "utility/zkupmod_internal.h"
#include "zkupmod.h"

namespace {

void require(bool ok)
{
    if (!ok) __builtin_trap();
}

int parse_piece(const char *data, size_t size, ParamBlock &block, char mode)
{
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    if (size) std::memcpy(text.get(), data, size);
    const int32_t len = static_cast<int32_t>(size);
    char *token = nullptr;
    const int rc = parse_cmd(text.get(), &len, &block, &token, mode);
    require(token != nullptr && std::strlen(token) < ZK_PARAM_TOKEN);
    require(rc == 0 || rc == 81 || rc == 82 || rc == 90 || rc == 360);
    // The items the messages name lie in the text, one where the parse
    // stopped, and none but a password's value unmasked.
    const auto inside = [&](std::string_view item) {
        return item.empty() || (item.data() >= text.get() && item.data() + item.size() <= text.get() + size);
    };
    require(inside(zark::util::failed_item()) && (rc != 0 || zark::util::failed_item().empty()));
    for (int32_t slot = 1; slot < ZK_PARAM_SLOTS; ++slot) {
        require(inside(zark::util::typed_item(slot)));
        if (slot == ZK_SLOT_PASSWORD && !zark::util::typed_item(slot).empty())
            require(zark::util::shown_item(zark::util::typed_item(slot)).find('*') != std::string::npos);
    }
    (void)zark::util::shown_item(zark::util::failed_item());
    return rc;
}

// What the run reads of the values.
void read_values(const ParamBlock &block)
{
    require(block.slot[0].length == 0xFFFF || block.slot[0].value <= ZK_PARAM_POOL);
    for (int32_t slot = 1; slot < ZK_PARAM_SLOTS; ++slot) {
        const ParamSlot s = block.slot[slot];
        if (s.value == 0xFFFF || s.length == 0xFFFF) continue;
        int32_t len = -1;
        const char *text = zk_param_text(&block, slot, &len);
        require(text != nullptr && len == s.length);
        require(static_cast<uint32_t>(s.value) + s.length < ZK_PARAM_POOL);
        std::string value(text, static_cast<size_t>(len));
        int64_t number = 0;
        zk_read_number(value.c_str(), &number);
        int32_t delim = 0;
        zk_read_delimiter(value.data(), len, &delim);
        if (slot == ZK_SLOT_KMEXIT) {
            char function[ZK_KM_FUNCTION], library[ZK_KM_LIBRARY], parameter[ZK_KM_PARAMETER];
            if (km_parse(value.data(), function, library, parameter) == 0)
                require(std::strlen(function) < ZK_KM_FUNCTION);
        }
        if (slot == ZK_SLOT_PASSWORD && len <= ZK_KEY_TEXT) {
            auto u = std::make_unique<UtilityControl>();
            std::memcpy(u->key, value.data(), value.size());
            u->keylen = len;
            UtilityControl *cell = u.get();
            zk_parse_key(&cell);
            require(u->keylen >= 0 && u->keylen <= ZK_KEY_TEXT);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 16384) return 0;
    const auto *text = reinterpret_cast<const char *>(data + 1);
    const size_t len = size - 1;
    ParamBlock block;
    zk_param_clear(&block);
    if ((data[0] & 1) == 0) {
        parse_piece(text, len, block, 'C');
    } else {
        size_t start = 0;
        while (start <= len) {
            const void *nl = std::memchr(text + start, '\n', len - start);
            const size_t end = nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - text) : len;
            if (parse_piece(text + start, end - start, block, 'P') != 0) break;
            start = end + 1;
        }
    }
    read_values(block);
    const std::string masked = zark::util::mask_secrets(std::string_view(text, len));
    require(masked.size() <= len + 8 * (len / 4 + 1));
    std::unique_ptr<char[]> line(new char[len ? len : 1]);
    if (len) std::memcpy(line.get(), text, len);
    const char *end = find_end(line.get(), static_cast<int32_t>(len));
    require(end == nullptr || (end >= line.get() && end <= line.get() + len));
    return 0;
}
