// What a backup's retention keeps, decided from its RETENTION text and the stored versions alone
// (no database, no disk): the retention's order (retention.cpp) reads the records and applies it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A RETENTION text as the retention applies it.
struct RetentionRule {
    int64_t versions = 0;  // older versions kept by count (V), 0: none by count
    int64_t duration = 0;  // seconds a replaced or deleted version is kept (the smallest of D,
                           // W, M, Y set, as the backup window shows it), 0: none by time
};

// Reads text: true when it sets a rule (a count of versions or a duration); false when it keeps
// everything (empty, unreadable, neither set). The one place that decides whether a backup has
// a retention.
bool retention_rule_read(const std::string& text, RetentionRule* out);

// One stored block of a component of a host's backups.
struct RetentionBlock {
    int64_t snid = 0;
    std::string cpntname;
    int64_t flag = 0;   // 1 cosmetic, 2 content
    int64_t ended = 0;  // when the backup run that stored it ended (0: unknown)
};

// The numbers of the blocks the rule no longer keeps at time now. blocks: by component, then
// flag, newest first. gone: the components that the backup's runs no longer find, with the time
// since when. Kept: the newest block of each component and flag while the component is there
// or gone no longer than the duration, and older ones within the count of versions or whose
// successor was stored no longer than the duration ago; a component gone longer than the
// duration loses every block (kept for ever without a duration).
std::vector<int64_t> retention_decide(const RetentionRule& rule,
                                      const std::vector<RetentionBlock>& blocks,
                                      const std::map<std::string, int64_t>& gone, int64_t now);
