// zark - the block order a reader follows (module cmpmod): what a mode-3
// block moves on when it is read or passed over, kept where the block
// began so that a block refused (by the container, or by the record
// interface when it does not decode) leaves the order as it was.
#pragma once

#include <cstdint>
#include <cstring>

#include "cmpmod.h"
#include "zk_cr_pw.h"

namespace zark::cmp {

// The order fields a block moves on (ChainValue, ChainRule, CounterKnown,
// NextCounter, CheckStale) and the cipher state it moves (the AES
// BlockChain, the kind-1 check bytes), as they were where it began: a
// record marked 2 met inside the block is none a writer marked, and a
// refused block is not the block read before for the next one.
class OrderState {
public:
    explicit OrderState(const CmpControl &c)
        : chain_value_(c.ChainValue), rule_(c.ChainRule), counter_known_(c.CounterKnown),
          next_counter_(c.NextCounter), check_stale_(c.CheckStale)
    {
        std::memcpy(block_chain_, c.AesKeyArea.BlockChain, sizeof block_chain_);
        std::memcpy(kind1_check_, c.SectionArea + ZK_CMP_KIND1_CHECK_OFFSET, sizeof kind1_check_);
    }
    ~OrderState()
    {
        zk_wipe(block_chain_, sizeof block_chain_);
        zk_wipe(kind1_check_, sizeof kind1_check_);
    }
    OrderState(const OrderState &) = delete;
    OrderState &operator=(const OrderState &) = delete;

    uint32_t chain_value() const { return chain_value_; }
    int32_t check_stale() const { return check_stale_; }

    // The rules in force where the block began.
    void rules_back(CmpControl &c) const
    {
        c.ChainRule = rule_;
        c.CounterKnown = counter_known_;
    }
    // Everything back: the block is refused.
    void all_back(CmpControl &c) const
    {
        rules_back(c);
        c.ChainValue = chain_value_;
        c.NextCounter = next_counter_;
        c.CheckStale = check_stale_;
        std::memcpy(c.AesKeyArea.BlockChain, block_chain_, sizeof block_chain_);
        std::memcpy(c.SectionArea + ZK_CMP_KIND1_CHECK_OFFSET, kind1_check_, sizeof kind1_check_);
    }

private:
    uint32_t chain_value_;
    int32_t rule_;
    int32_t counter_known_;
    uint32_t next_counter_;
    int32_t check_stale_;
    uint8_t block_chain_[sizeof(AesKeyArea::BlockChain)];
    uint8_t kind1_check_[12];
};

} // namespace zark::cmp
