// AES trailer tags: make and verify in step, the result bits for edited
// words and for chains out of step, what enters the trailer block, and
// golden vectors.
#include <gtest/gtest.h>

#include <cstring>

#include "zk_crypto_testing.h"

namespace {

using namespace zk_test;

using Tag = std::array<uint8_t, 12>;

std::array<uint8_t, 45> trailer(uint8_t first)
{
    std::array<uint8_t, 45> t{};
    t[0] = first;
    for (size_t i = 1; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 3);
    return t;
}

using TagFn = void (*)(CmpControl *, int32_t, int32_t *, const uint8_t *, int32_t, uint8_t *);

// Makes a tag with faestm or faestf; the area starts as 0xEE, so that every
// byte written (the zero word of a final tag too) shows.
Tag make_tag(TagFn fn, CmpControl *c, const std::array<uint8_t, 45> &t)
{
    Tag tag{};
    tag.fill(0xEE);
    int32_t rc = -1;
    fn(c, 1, &rc, t.data(), 45, tag.data());
    EXPECT_EQ(rc, 0);
    return tag;
}

int32_t verify_tag(TagFn fn, CmpControl *c, const std::array<uint8_t, 45> &t, Tag tag)
{
    int32_t rc = -1;
    fn(c, 0, &rc, t.data(), 45, tag.data());
    return rc;
}

TEST(AesTags, MemberTagsInStep)
{
    for_each_aes_impl([](const char *) {
        Control w = keyed_control("tags", 1), r = keyed_control("tags", 1);
        const auto t = trailer(0x17);
        for (int member = 0; member < 3; ++member) {
            const Tag tag = make_tag(faestm, w.get(), t);
            EXPECT_EQ(verify_tag(faestm, r.get(), t, tag), 0) << member;
            EXPECT_EQ(0, std::memcmp(w->AesKeyArea.MemberChain, r->AesKeyArea.MemberChain, 16));
        }
        const Tag fin = make_tag(faestf, w.get(), t);
        EXPECT_EQ(fin[0] | fin[1] | fin[2] | fin[3], 0);
        EXPECT_EQ(verify_tag(faestf, r.get(), t, fin), 0);
    });
}

TEST(AesTags, MemberResultBits)
{
    struct Case {
        const char *what;
        int32_t want;
        void (*fault)(Tag &, CmpControl *reader);
    };
    const Case cases[] = {
        {"word 2", 4, [](Tag &t, CmpControl *) { t[9] ^= 1; }},
        {"word 1", 6, [](Tag &t, CmpControl *) { t[4] ^= 1; }},
        {"word 0", 5, [](Tag &t, CmpControl *) { t[3] ^= 0x40; }},
        {"member chain one trailer behind", 2,
         [](Tag &, CmpControl *r) { std::memcpy(r->AesKeyArea.MemberChain, r->AesKeyArea.MemberChainStart, 16); }},
        {"block chain missed a block", 1, [](Tag &, CmpControl *r) { r->AesKeyArea.BlockChain[5] ^= 1; }},
    };
    for (const auto &c : cases) {
        Control w = keyed_control("bits", 4), r = keyed_control("bits", 4);
        const auto t = trailer(0x17);
        // One member trailer in step first, so that "behind" means behind.
        EXPECT_EQ(verify_tag(faestm, r.get(), t, make_tag(faestm, w.get(), t)), 0);
        Tag tag = make_tag(faestm, w.get(), t);
        c.fault(tag, r.get());
        EXPECT_EQ(verify_tag(faestm, r.get(), t, tag), c.want) << c.what;
    }
    // A member chain one trailer ahead.
    Control w = keyed_control("bits", 4), r = keyed_control("bits", 4);
    const auto t = trailer(0x17);
    make_tag(faestm, r.get(), t); // moves the reader's member chain on
    EXPECT_EQ(verify_tag(faestm, r.get(), t, make_tag(faestm, w.get(), t)), 2);
}

TEST(AesTags, FinalResultBits)
{
    Control w = keyed_control("final", 2), r = keyed_control("final", 2);
    const auto t = trailer(0x1F);
    const Tag good = make_tag(faestf, w.get(), t);
    Tag any = good;
    any[0] = 0xAB; // bytes 0..3 are not examined
    EXPECT_EQ(verify_tag(faestf, r.get(), t, any), 0);
    Tag w1 = good, w2 = good;
    w1[7] ^= 1;
    w2[8] ^= 1;
    EXPECT_EQ(verify_tag(faestf, r.get(), t, w1), 6);
    EXPECT_EQ(verify_tag(faestf, r.get(), t, w2), 4);
    // Word 1 alone depends on the member chain reached (word 2 is checked
    // from the stored word 1).
    make_tag(faestm, r.get(), t);
    EXPECT_EQ(verify_tag(faestf, r.get(), t, good), 2);
}

TEST(AesTags, OnlyTheFirstTrailerByteEntersAndChainsMove)
{
    Control a = keyed_control("body", 1), b = keyed_control("body", 1);
    auto t1 = trailer(0x17), t2 = t1;
    for (size_t i = 1; i < 45; ++i) t2[i] ^= 0xFF;
    EXPECT_EQ(make_tag(faestm, a.get(), t1), make_tag(faestm, b.get(), t2));
    EXPECT_EQ(make_tag(faestf, a.get(), t1), make_tag(faestf, b.get(), t2));

    Control c = keyed_control("body", 1), d = keyed_control("body", 1);
    const Tag x = make_tag(faestm, c.get(), trailer(0x17)), y = make_tag(faestm, d.get(), trailer(0x16));
    for (int word = 0; word < 3; ++word)
        EXPECT_NE(0, std::memcmp(x.data() + 4 * word, y.data() + 4 * word, 4)) << word;
    const Tag fx = make_tag(faestf, c.get(), trailer(0x1F)), fy = make_tag(faestf, c.get(), trailer(0x1E));
    for (int word = 1; word < 3; ++word)
        EXPECT_NE(0, std::memcmp(fx.data() + 4 * word, fy.data() + 4 * word, 4)) << word;

    // faestm moves the member chain on even after a mismatch; faestf
    // changes nothing.
    Control e = keyed_control("body", 1);
    const AesKeyArea before = e->AesKeyArea;
    Tag bad{};
    EXPECT_NE(verify_tag(faestm, e.get(), trailer(0x17), bad), 0);
    EXPECT_NE(0, std::memcmp(before.MemberChain, e->AesKeyArea.MemberChain, 16));
    const AesKeyArea after = e->AesKeyArea;
    verify_tag(faestf, e.get(), trailer(0x1F), bad);
    make_tag(faestf, e.get(), trailer(0x1F));
    EXPECT_EQ(0, std::memcmp(&after, &e->AesKeyArea, sizeof after));
}

// Golden vectors (cross-checked against an independent model of the tag
// algorithms when they were fixed).
TEST(AesTags, GoldenVectors)
{
    for_each_aes_impl([](const char *) {
        Control c = keyed_control("zark", 1);
        EXPECT_EQ(to_hex(make_tag(faestm, c.get(), trailer(0x17)).data(), 12), "be4e35d71e0e617b81cf9301");
        EXPECT_EQ(to_hex(c->AesKeyArea.MemberChain, 16), "8d953bdd18e023759f69b5d9f14ae869");
        EXPECT_EQ(to_hex(make_tag(faestm, c.get(), trailer(0x17)).data(), 12), "be4e35d7e6d9a1e38908de9b");
        EXPECT_EQ(to_hex(make_tag(faestf, c.get(), trailer(0x1F)).data(), 12), "000000005c7f4deece50eabd");
    });
}

} // namespace
