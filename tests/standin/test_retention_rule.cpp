// What the retention keeps: the RETENTION texts that set a rule (the one place that decides
// whether a backup has one), then a table of stored versions, rules, times and deleted
// components against the blocks dropped.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "retention_rule.h"

namespace {

constexpr int64_t kDay = 24 * 3600;
constexpr int64_t kNow = 1000 * kDay;

TEST(RetentionRule, TextsThatSetARule) {
    struct Case {
        const char* text;
        bool rule;
        int64_t versions, duration;
    };
    const Case cases[] = {
        {"", false, 0, 0},        {"V0", false, 0, 0},          {"nothing", false, 0, 0},
        {"V2", true, 2, 0},       {"D1", true, 0, kDay},        {"W2V5", true, 5, 14 * kDay},
        {"M1", true, 0, 30 * kDay}, {"Y1", true, 0, 365 * kDay}, {"D3W1", true, 0, 3 * kDay},
    };
    for (const Case& c : cases) {
        RetentionRule r;
        EXPECT_EQ(retention_rule_read(c.text, &r), c.rule) << c.text;
        EXPECT_EQ(r.versions, c.versions) << c.text;
        EXPECT_EQ(r.duration, c.duration) << c.text;
    }
}

// A component's versions as the records list them (cosmetic blocks, then content blocks, each
// newest first): run i stored content first + 2i and cosmetic first + 2i + 1, and ended ago[i]
// seconds before now.
std::vector<RetentionBlock> versions(const std::string& name, int first_snid,
                                     const std::vector<int64_t>& ago) {
    std::vector<RetentionBlock> out;
    for (int64_t flag : {1, 2})
        for (size_t i = ago.size(); i-- > 0;)
            out.push_back({first_snid + 2 * static_cast<int>(i) + (flag == 1 ? 1 : 0), name, flag,
                           kNow - ago[i]});
    return out;
}

TEST(RetentionRule, WhatIsDropped) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<int64_t> ago;  // when each run ended, oldest first
        int64_t gone_ago;          // -1: the component is there
        std::vector<int64_t> dropped;
    };
    // Run i stores content 100 + 2i and cosmetic 101 + 2i.
    const Case cases[] = {
        {"no rule keeps every version", "", {9 * kDay, 5 * kDay, kDay}, -1, {}},
        {"one version: the newest only", "V1", {9 * kDay, 5 * kDay, kDay}, -1,
         {103, 101, 102, 100}},
        {"two versions: the oldest goes", "V2", {9 * kDay, 5 * kDay, kDay}, -1, {101, 100}},
        {"more versions than stored: all kept", "V5", {9 * kDay, kDay}, -1, {}},
        {"a day: versions replaced more than a day ago go", "D1", {9 * kDay, 5 * kDay, 2 * kDay},
         -1, {103, 101, 102, 100}},
        {"a day: a version replaced less than a day ago stays", "D1",
         {9 * kDay, 2 * kDay, kDay / 2}, -1, {101, 100}},
        {"a week keeps what a day drops", "W1", {9 * kDay, 5 * kDay, 2 * kDay}, -1, {}},
        {"count or duration: either keeps", "D1V2", {9 * kDay, 5 * kDay, kDay}, -1, {101, 100}},
        {"deleted within the duration: its newest kept", "D1", {9 * kDay, 3 * kDay}, kDay / 2,
         {101, 100}},
        {"deleted longer ago than the duration: every block", "D1", {9 * kDay, 3 * kDay},
         2 * kDay, {103, 101, 102, 100}},
        {"deleted, versions only: the newest kept for ever", "V1", {9 * kDay, 3 * kDay},
         400 * kDay, {101, 100}},
    };
    for (const Case& c : cases) {
        RetentionRule rule;
        retention_rule_read(c.text, &rule);
        std::map<std::string, int64_t> gone;
        if (c.gone_ago >= 0) gone["/d/f"] = kNow - c.gone_ago;
        // Another component, there and stored once: never dropped.
        std::vector<RetentionBlock> blocks = versions("/d/e", 10, {kDay});
        for (const RetentionBlock& b : versions("/d/f", 100, c.ago)) blocks.push_back(b);
        EXPECT_EQ(retention_decide(rule, blocks, gone, kNow), c.dropped) << c.name;
    }
}

}  // namespace
