// The retention's decision (see retention_rule.h).
#include "retention_rule.h"

#include "yb_convert.h"

namespace {

constexpr int64_t kDay = 24 * 3600;

// The duration the text keeps a replaced or deleted version, in seconds, by the smallest unit
// it sets; 0 when it sets none.
int64_t duration_of(const yb_retention& r) {
    if (r.flag & YB_RETENTION_DAY) return r.day * kDay;
    if (r.flag & YB_RETENTION_WEEK) return r.week * 7 * kDay;
    if (r.flag & YB_RETENTION_MONTH) return r.month * 30 * kDay;
    if (r.flag & YB_RETENTION_YEAR) return r.year * 365 * kDay;
    return 0;
}

}  // namespace

bool retention_rule_read(const std::string& text, RetentionRule* out) {
    yb_retention r{};
    *out = RetentionRule();
    if (text.empty() || !yb_convert_strtoretention(text.c_str(), &r)) return false;
    if ((r.flag & YB_RETENTION_VERSION) && r.version > 0) out->versions = r.version;
    out->duration = duration_of(r);
    if (out->duration < 0) out->duration = 0;
    return out->versions > 0 || out->duration > 0;
}

std::vector<int64_t> retention_decide(const RetentionRule& rule,
                                      const std::vector<RetentionBlock>& blocks,
                                      const std::map<std::string, int64_t>& gone, int64_t now) {
    std::vector<int64_t> out;
    if (rule.versions <= 0 && rule.duration <= 0) return out;
    const std::string* name = nullptr;
    int64_t flag = -1, index = 0, successor_time = 0;
    bool gone_long_ago = false;
    for (const RetentionBlock& b : blocks) {
        if (!name || b.cpntname != *name) {
            name = &b.cpntname;
            flag = -1;
            const auto it = gone.find(b.cpntname);
            gone_long_ago = rule.duration && it != gone.end() && now - it->second > rule.duration;
        }
        if (b.flag != flag) {
            flag = b.flag;
            index = 0;
        } else {
            ++index;
        }
        bool keep;
        if (gone_long_ago) {
            keep = false;
        } else if (index == 0) {
            keep = true;
        } else {
            // An older version: kept while within the count, or while it was replaced less than
            // the duration ago.
            keep = (rule.versions && index < rule.versions) ||
                   (rule.duration && (successor_time == 0 || now - successor_time <= rule.duration));
        }
        if (!keep) out.push_back(b.snid);
        successor_time = b.ended;
    }
    return out;
}
