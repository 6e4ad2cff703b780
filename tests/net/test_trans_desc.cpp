// Transaction descriptions: the argument check that the handlers run answers by the
// description (count range, kinds of the required values, binary kinds), and a sender's values
// that do not match a description do not compile.
#include <gtest/gtest.h>

#include <vector>

#include "yb_trans_desc.h"

namespace {

constexpr yb_trans_desc kTwo{.name = "TWO",
                             .version = 1,
                             .args = {YB_UINT4, YB_UINT4},
                             .answer = {YB_INT4, YB_PCHAR}};
// A text, a number and an optional text.
constexpr yb_trans_desc kOptional{.name = "OPTIONAL",
                                  .version = 1,
                                  .args = {YB_PCHAR, YB_UINT4, YB_PCHAR},
                                  .required = 2,
                                  .answer = {YB_INT4}};
constexpr yb_trans_desc kList{.name = "LIST", .version = 2, .args = {YB_LIST}, .answer = {}};
constexpr yb_trans_desc kNone{.name = "NONE", .version = 1, .args = {}, .answer = {YB_INT4}};
constexpr yb_trans_desc kMixed{.name = "MIXED",
                               .version = 1,
                               .args = {YB_UINT4, YB_PCHAR, YB_UINT4, YB_UINT2, YB_ELEM},
                               .answer = {}};
constexpr yb_trans_desc kBlock{.name = "BLOCK", .version = 1, .args = {YB_KIND_BIN}, .answer = {}};

using yb_trans_detail::fits;
static_assert(fits<kTwo, uint32_t, uint32_t>());
static_assert(!fits<kTwo, uint32_t>(), "a value short");
static_assert(!fits<kTwo, uint32_t, uint32_t, uint32_t>(), "one more");
static_assert(!fits<kTwo, uint32_t, int32_t>(), "a signed number");
static_assert(!fits<kTwo, uint32_t, uint16_t>(), "a narrower one");
// (A wider one has no kind at all: it does not compile, tests/net/refusal/wire_kind.cpp.)
static_assert(!fits<kTwo, uint32_t, uint8_t>(), "a byte");
static_assert(fits<kOptional, const char*, uint32_t>(), "the optional one left off");
static_assert(fits<kOptional, char*, uint32_t, const char*>(), "texts const or not");
static_assert(fits<kOptional, char[4], uint32_t>(), "an array of text");
static_assert(!fits<kOptional, const char*>(), "a required one left off");
static_assert(fits<kList, yb_list*>());
static_assert(!fits<kList, const char*>(), "a text for a list");
static_assert(!fits<kList, yb_elem*>(), "an element for a list");
static_assert(fits<kNone>(), "no value at all");
static_assert(fits<kMixed, uint32_t, const char*, uint32_t, uint16_t, yb_elem*>());

TEST(TransDesc, ArgumentCheckAnswersByTheDescription) {
    uint32_t u = 1;
    uint16_t u2 = 1;
    char text[] = "x";
    int bin = 7;
    yb_elem* elem = reinterpret_cast<yb_elem*>(&bin);  // never read: the check looks at types
    struct Case {
        const char* what;
        const yb_trans_desc* desc;
        std::vector<void*> values;
        std::vector<int> types;
        int want;
    };
    const Case cases[] = {
        {"all as described", &kMixed, {&u, text, &u, &u2, elem},
         {YB_UINT4, YB_PCHAR, YB_UINT4, YB_UINT2, YB_ELEM}, TRANS_OK},
        {"one out of place", &kMixed, {&u, text, &u, &u, elem},
         {YB_UINT4, YB_PCHAR, YB_UINT4, YB_UINT4, YB_ELEM}, TRANS_BAD_TYP},
        {"one short", &kTwo, {&u}, {YB_UINT4}, TRANS_BAD_NB},
        {"one more", &kTwo, {&u, &u, &u}, {YB_UINT4, YB_UINT4, YB_UINT4}, TRANS_BAD_NB},
        {"none for one", &kList, {}, {}, TRANS_BAD_NB},
        {"a value where none is taken", &kNone, {&u}, {YB_UINT4}, TRANS_BAD_NB},
        {"none taken, none given", &kNone, {}, {}, TRANS_OK},
        {"another kind", &kTwo, {&u, text}, {YB_UINT4, YB_PCHAR}, TRANS_BAD_TYP},
        {"a binary for a number", &kTwo, {&u, &bin}, {YB_UINT4, -4}, TRANS_BAD_TYP},
        {"a missing value", &kList, {nullptr}, {YB_LIST}, TRANS_BAD_TYP},
        {"the optional one left off", &kOptional, {text, &u}, {YB_PCHAR, YB_UINT4}, TRANS_OK},
        // Its kind is the handler's to judge (one ignores a wrong one, another refuses it).
        {"the optional one of another kind", &kOptional, {text, &u, &u},
         {YB_PCHAR, YB_UINT4, YB_UINT4}, TRANS_OK},
        {"one past the optional one", &kOptional, {text, &u, text, text},
         {YB_PCHAR, YB_UINT4, YB_PCHAR, YB_PCHAR}, TRANS_BAD_NB},
        {"a required one left off", &kOptional, {text}, {YB_PCHAR}, TRANS_BAD_NB},
        // A binary kind takes any binary value, the empty one (a null pointer) too.
        {"an empty binary", &kBlock, {nullptr}, {YB_BIN_EMPTY}, TRANS_OK},
        {"a binary of 3 bytes", &kBlock, {&bin}, {-3}, TRANS_OK},
        {"a number for a binary", &kBlock, {&u}, {YB_UINT4}, TRANS_BAD_TYP},
    };
    for (const Case& c : cases)
        EXPECT_EQ(yb_trans_check_args(c.desc, static_cast<int>(c.values.size()), c.values.data(),
                                      c.types.data()),
                  c.want)
            << c.desc->name << ": " << c.what;
}

}  // namespace
