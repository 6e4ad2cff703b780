// The record list in memory: property order, element numbering, search, copies, sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "listsupport.h"
#include "yb_list.h"

namespace {

using kt::List;
using kt::new_list;

// Property chain as "name=value" texts, first to last.
std::vector<std::string> props(const yb_prop* p) {
    // An empty chain gives an empty vector, so a wrong property count fails the comparison in the
    // tests instead of reading past the end.
    std::vector<std::string> out;
    for (; p; p = p->pnext) out.push_back(std::string(p->propnom) + "=" + p->propval);
    return out;
}
using V = std::vector<std::string>;

// Returns each element's val in chain order. The numbers identify elements rather than positions,
// so after removals or front insertions they may have gaps or run out of order.
std::vector<int> numbers(PLIST l) {
    std::vector<int> out;
    for (PELEM e = l->phead; e; e = e->pnext) out.push_back(e->val);
    return out;
}

// Both directions of the element chain agree and the ends are right.
void expect_consistent(PLIST l) {
    // prev trails one element behind e. On an empty list it stays null, so the final check then
    // demands that ptail is null too.
    PELEM prev = nullptr;
    for (PELEM e = l->phead; e; e = e->pnext) {
        EXPECT_EQ(e->pprev, prev);
        prev = e;
    }
    EXPECT_EQ(l->ptail, prev);
}

// Appends, because a null second argument to addelem means the end of the list. The list owns the
// element; the returned pointer is only for looking at it or adding further properties.
PELEM add(PLIST l, const char* name, const char* value) {
    PELEM e = yb_list_addelem(l, nullptr);
    yb_list_addprop(e, name, value);
    return e;
}

}  // namespace

TEST(List, PropertiesGoInFrontAndCopiesReverseThem) {
    List l = new_list();
    PELEM e = yb_list_addelem(l.get(), nullptr);
    ASSERT_TRUE(yb_list_addprop(e, "A", "1"));
    ASSERT_TRUE(yb_list_addprop(e, "B", "2"));
    EXPECT_EQ(props(e->pprop), (V{"B=2", "A=1"}));
    EXPECT_EQ(e->pprop->pnext->pprev, e->pprop);

    // The copy reads the source from front to back and puts each property in front of the ones
    // already copied. Reading B=2 and then A=1 therefore leaves A=1 first.
    List copy(yb_list_copylist(l.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(props(copy->phead->pprop), (V{"A=1", "B=2"}));
    // A is first in the copy but second in the original, hence the extra pnext. This compares
    // pointers, not texts: equal addresses would mean both lists share one name buffer.
    EXPECT_NE(copy->phead->pprop->propnom, e->pprop->pnext->propnom) << "names are copied";

    // modprop keeps an existing property's place and puts a new one in front.
    ASSERT_TRUE(yb_list_modprop(e, "A", "9"));
    EXPECT_EQ(props(e->pprop), (V{"B=2", "A=9"}));
    ASSERT_TRUE(yb_list_modprop(e, "C", "3"));
    EXPECT_EQ(props(e->pprop), (V{"C=3", "B=2", "A=9"}));
    EXPECT_STREQ(yb_list_getprop(e, "B"), "2");
    EXPECT_EQ(yb_list_getprop(e, "b"), nullptr) << "names compare exactly";

    // delprop with a value removes only the matching property.
    ASSERT_TRUE(yb_list_addprop(e, "B", "7"));
    // The chain is now B=7, C=3, B=2, A=9. No B has the value 8, so nothing goes; the next call
    // has to pass over B=7 to reach B=2.
    EXPECT_FALSE(yb_list_delprop(e, "B", "8"));
    EXPECT_TRUE(yb_list_delprop(e, "B", "2"));
    EXPECT_EQ(props(e->pprop), (V{"B=7", "C=3", "A=9"}));
    EXPECT_TRUE(yb_list_delprop(e, "B", nullptr));
    EXPECT_TRUE(yb_list_delprop(e, "A", nullptr));
    EXPECT_EQ(props(e->pprop), (V{"C=3"}));
    // C=3 became the head when B=7 in front of it was removed, so its back link must have been
    // cleared.
    EXPECT_EQ(e->pprop->pprev, nullptr);
    EXPECT_FALSE(yb_list_delprop(e, "A", nullptr));

    // The list-level twins behave the same.
    ASSERT_TRUE(yb_list_addlprop(l.get(), "X", "1"));
    ASSERT_TRUE(yb_list_addlprop(l.get(), "Y", "2"));
    ASSERT_TRUE(yb_list_modlprop(l.get(), "X", "3"));
    EXPECT_EQ(props(l->pprop), (V{"Y=2", "X=3"}));
    EXPECT_STREQ(yb_list_getlprop(l.get(), "X"), "3");
    EXPECT_TRUE(yb_list_dellprop(l.get(), "Y", nullptr));
    EXPECT_EQ(props(l->pprop), (V{"X=3"}));

    // Empty names and values are texts like any other; NULL ones are refused.
    EXPECT_TRUE(yb_list_addprop(e, "", ""));
    EXPECT_STREQ(yb_list_getprop(e, ""), "");
    EXPECT_FALSE(yb_list_addprop(e, "N", nullptr));
    EXPECT_FALSE(yb_list_addprop(e, nullptr, "v"));
    EXPECT_FALSE(yb_list_addlprop(nullptr, "N", "v"));
}

TEST(List, FindPropContinuesAfterThePreviousResult) {
    // newelem makes an element that belongs to no list, so the test has to release it itself at
    // the end.
    PELEM e = yb_list_newelem();
    yb_list_addprop(e, "T", "x");
    yb_list_addprop(e, "U", "y");
    yb_list_addprop(e, "T", "y");  // chain: T=y, U=y, T=x
    // A null second argument starts the search at the head. Passing the previous result starts
    // behind it, so feeding each result back in visits every match once and ends with null.
    yb_prop* p = yb_list_findprop(e, nullptr, "T", nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->propval, "y");
    p = yb_list_findprop(e, p, "T", nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->propval, "x");
    EXPECT_EQ(yb_list_findprop(e, p, "T", nullptr), nullptr);
    // Value only; both; neither (the starting property itself).
    p = yb_list_findprop(e, nullptr, nullptr, "y");
    EXPECT_STREQ(p->propnom, "T");
    EXPECT_STREQ(yb_list_findprop(e, p, nullptr, "y")->propnom, "U");
    // T=y comes first in the chain but is passed over, since name and value must both match on one
    // property.
    EXPECT_STREQ(yb_list_findprop(e, nullptr, "T", "x")->propval, "x");
    EXPECT_EQ(yb_list_findprop(e, nullptr, nullptr, nullptr), e->pprop);
    EXPECT_EQ(yb_list_findprop(e, e->pprop, nullptr, nullptr), e->pprop->pnext);
    yb_list_free_elem(e);
}

TEST(List, ElementNumbersAreACounterNotACount) {
    List l = new_list();
    PELEM e0 = yb_list_addelem(l.get(), nullptr);
    PELEM e1 = yb_list_addelem(l.get(), nullptr);
    PELEM e2 = yb_list_addelem(l.get(), nullptr);
    EXPECT_EQ(numbers(l.get()), (std::vector<int>{0, 1, 2}));
    // delelem returns the element that follows the deleted one, which lets a caller delete while
    // walking forward.
    EXPECT_EQ(yb_list_delelem(l.get(), e1), e2);
    yb_list_addelem(l.get(), nullptr);
    EXPECT_EQ(numbers(l.get()), (std::vector<int>{0, 2, 3}));
    // nbitem is the next number to hand out. Four elements were created and one deleted, so it is
    // 4 while three remain; yb_list_count gives the real size.
    EXPECT_EQ(l->nbitem, 4);
    EXPECT_EQ(yb_list_count(l.get()), 3);
    expect_consistent(l.get());

    // addelem after a given element, addelem2 with NULL at the front.
    PELEM mid = yb_list_addelem(l.get(), e0);
    PELEM front = yb_list_addelem2(l.get(), nullptr);
    EXPECT_EQ(numbers(l.get()), (std::vector<int>{5, 0, 4, 2, 3}));
    EXPECT_EQ(l->phead, front);
    // Positions count from 0 along the chain and have nothing to do with val: mid carries number 4
    // but stands at position 2. With five elements the last valid position is 4.
    EXPECT_EQ(yb_list_elem_pos(l.get(), mid), 2);
    EXPECT_EQ(yb_list_elem_at(l.get(), 2), mid);
    EXPECT_EQ(yb_list_elem_at(l.get(), 5), nullptr);
    EXPECT_EQ(yb_list_elem_at(l.get(), -1), nullptr);
    EXPECT_EQ(yb_list_elem_prev(l.get(), mid), e0);
    EXPECT_EQ(yb_list_elem_prev(l.get(), front), front) << "the first element is its own previous";
    expect_consistent(l.get());

    // removelem unlinks without releasing; insertelem appends it back with its number.
    PELEM next = yb_list_removelem(l.get(), mid);
    EXPECT_EQ(next, e2);
    EXPECT_EQ(yb_list_is_member(l.get(), mid), 0);
    EXPECT_EQ(yb_list_elem_pos(l.get(), mid), -1);
    EXPECT_EQ(yb_list_elem_prev(l.get(), mid), nullptr);
    ASSERT_TRUE(yb_list_insertelem(l.get(), mid));
    EXPECT_EQ(numbers(l.get()), (std::vector<int>{5, 0, 2, 3, 4}));
    EXPECT_FALSE(yb_list_insertelem(l.get(), mid)) << "already in the list";
    expect_consistent(l.get());

    // Elements of another list are no members of this one, whether linked or alone there.
    kt::List other(yb_list_newlist());
    // As the sole element of its list, alone has null links on both sides, just like an element in
    // no list. Its links therefore cannot tell whether it is a member.
    PELEM alone = yb_list_addelem(other.get(), nullptr);
    EXPECT_EQ(yb_list_is_member(l.get(), alone), 0);
    EXPECT_EQ(yb_list_removelem(l.get(), alone), nullptr);
    PELEM linked = yb_list_addelem(other.get(), alone);
    EXPECT_EQ(yb_list_removelem(l.get(), linked), nullptr);
    EXPECT_FALSE(yb_list_insertelem(other.get(), linked)) << "already in the other list";

    // delelem2 returns the element before; deleting the last one moves ptail.
    EXPECT_EQ(yb_list_delelem2(l.get(), mid), l->phead->pnext->pnext->pnext);
    EXPECT_EQ(l->ptail->val, 3);
    expect_consistent(l.get());

    // yb_list_raz empties the list and restarts the numbering, keeping pname.
    char name[] = "rows";
    l->pname = name;
    yb_list_addlprop(l.get(), "P", "v");
    EXPECT_TRUE(yb_list_raz(l.get()));
    EXPECT_EQ(l->phead, nullptr);
    EXPECT_EQ(l->ptail, nullptr);
    EXPECT_EQ(l->pprop, nullptr);
    EXPECT_EQ(l->pname, name);
    // name is declared after l and so ends its life first; the pointer is taken out before l is
    // destroyed.
    l->pname = nullptr;
    EXPECT_EQ(yb_list_addelem(l.get(), nullptr)->val, 0);
}

TEST(List, ForeignElementsAreRefusedAndNothingIsReleased) {
    List a = new_list();
    List b = new_list();
    PELEM ea = add(a.get(), "K", "a");
    PELEM eb = add(b.get(), "K", "b");
    EXPECT_EQ(yb_list_delelem(a.get(), eb), nullptr);
    EXPECT_EQ(yb_list_delelem2(a.get(), eb), nullptr);
    EXPECT_EQ(yb_list_removelem(a.get(), eb), nullptr);
    EXPECT_STREQ(yb_list_getprop(eb, "K"), "b") << "the element of the other list is intact";
    EXPECT_EQ(yb_list_addelem(a.get(), eb), nullptr) << "cannot link after another list's element";
    EXPECT_EQ(yb_list_count(b.get()), 1);
    // The last element: delelem returns NULL as there is no next one.
    EXPECT_EQ(yb_list_delelem(a.get(), ea), nullptr);
    EXPECT_EQ(yb_list_count(a.get()), 0);
    EXPECT_EQ(a->phead, nullptr);
    EXPECT_EQ(a->ptail, nullptr);

    EXPECT_EQ(yb_list_count(nullptr), 0);
    EXPECT_EQ(yb_list_is_member(nullptr, eb), 0);
    EXPECT_EQ(yb_list_is_member(b.get(), nullptr), 0);
    EXPECT_EQ(yb_list_del(nullptr), 0);
    EXPECT_EQ(yb_list_free_elem(nullptr), 0);
    EXPECT_EQ(yb_list_raz(nullptr), 0);
}

TEST(List, FindItemByNameValueOrBoth) {
    List l = new_list();
    PELEM a = add(l.get(), "TYPE", "file");
    PELEM b = add(l.get(), "SIZE", "10");
    PELEM c = add(l.get(), "TYPE", "dir");
    yb_list_addprop(c, "SIZE", "file");

    EXPECT_EQ(yb_list_finditem(l.get(), nullptr, "TYPE", nullptr), a);
    // The search starts behind the given element, so passing the last match finds the next one,
    // and passing the last element finds nothing.
    EXPECT_EQ(yb_list_finditem(l.get(), a, "TYPE", nullptr), c);
    EXPECT_EQ(yb_list_finditem(l.get(), c, "TYPE", nullptr), nullptr);
    EXPECT_EQ(yb_list_finditem(l.get(), nullptr, "TYPE", "dir"), c);
    // a has the value under TYPE and b has the name with 10, so neither qualifies. Only c holds
    // SIZE=file as one property.
    EXPECT_EQ(yb_list_finditem(l.get(), nullptr, "SIZE", "file"), c)
        << "name and value must belong to the same property";
    EXPECT_EQ(yb_list_finditem(l.get(), nullptr, nullptr, "file"), a);
    EXPECT_EQ(yb_list_finditem(l.get(), a, nullptr, "file"), c);
    EXPECT_EQ(yb_list_finditem(l.get(), nullptr, nullptr, nullptr), a);
    // With neither name nor value every element matches, which turns finditem into a plain step to
    // the next element.
    EXPECT_EQ(yb_list_finditem(l.get(), a, nullptr, nullptr), b);
    EXPECT_EQ(yb_list_finditem(l.get(), nullptr, "NONE", nullptr), nullptr);
}

TEST(List, CopiesAndMerges) {
    PELEM src = yb_list_newelem();
    yb_list_addprop(src, "A", "1");
    yb_list_addprop(src, "B", "2");  // B, A
    PELEM dst = yb_list_newelem();
    yb_list_addprop(dst, "A", "old");

    EXPECT_TRUE(yb_list_copy_elem2elem(dst, src));
    // Copying never looks for existing names, so the old A stays behind the new one and the chain
    // holds A twice.
    EXPECT_EQ(props(dst->pprop), (V{"A=1", "B=2", "A=old"}));

    PELEM m = yb_list_newelem();
    yb_list_addprop(m, "A", "old");
    yb_list_addprop(m, "C", "3");
    EXPECT_TRUE(yb_list_merge_elem2elem(m, src));
    // Merging replaces by name. B is new and goes in front, while A exists and gets the value 1 in
    // its old place behind C.
    EXPECT_EQ(props(m->pprop), (V{"B=2", "C=3", "A=1"}));
    // With 1 as the last argument the properties are added as in a plain copy, duplicates
    // included.
    EXPECT_TRUE(yb_list_merge_elem(m, src, 1));
    EXPECT_EQ(props(m->pprop), (V{"A=1", "B=2", "B=2", "C=3", "A=1"}));
    EXPECT_FALSE(yb_list_copy_elem2elem(nullptr, src));
    EXPECT_FALSE(yb_list_copy_elem2elem(dst, nullptr));

    // A copy into itself terminates and doubles the chain.
    EXPECT_TRUE(yb_list_copy_elem2elem(src, src));
    EXPECT_EQ(props(src->pprop), (V{"A=1", "B=2", "B=2", "A=1"}));

    List l = new_list();
    yb_list_addlprop(l.get(), "L1", "x");
    yb_list_addlprop(l.get(), "L2", "y");
    PELEM e = yb_list_newelem();
    yb_list_addprop(e, "L1", "old");
    EXPECT_TRUE(yb_list_copy_list2elem(e, l.get()));
    // Despite its name, copy_list2elem replaces like a merge: L1 changes from old to x in place. A
    // plain copy would have given L1=x, L2=y, L1=old.
    EXPECT_EQ(props(e->pprop), (V{"L2=y", "L1=x"}));
    EXPECT_TRUE(yb_list_copy_elem2list(l.get(), m));
    // m holds A=1, B=2, B=2, C=3, A=1. The second B and the second A only overwrite the first
    // ones, so five properties become three.
    EXPECT_EQ(props(l->pprop), (V{"C=3", "B=2", "A=1", "L2=y", "L1=x"}));

    // None of these four was ever linked into a list, so no list releases them.
    for (PELEM x : {src, dst, m, e}) yb_list_free_elem(x);
}

TEST(List, MergeListsAppendsCopiesWithNewNumbers) {
    List a = new_list();
    add(a.get(), "N", "a0");
    List b = new_list();
    yb_list_addlprop(b.get(), "P", "1");
    yb_list_addlprop(b.get(), "Q", "2");
    PELEM b0 = add(b.get(), "N", "b0");
    yb_list_addprop(b0, "M", "x");
    add(b.get(), "N", "b1");

    ASSERT_TRUE(yb_list_merge(a.get(), b.get()));
    EXPECT_EQ(props(a->pprop), (V{"P=1", "Q=2"}));
    EXPECT_EQ(numbers(a.get()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(props(a->phead->pnext->pprop), (V{"N=b0", "M=x"}));
    EXPECT_EQ(yb_list_count(b.get()), 2) << "the source is untouched";

    // Merging a list into itself doubles it and stops.
    ASSERT_TRUE(yb_list_merge(b.get(), b.get()));
    EXPECT_EQ(yb_list_count(b.get()), 4);
    EXPECT_EQ(props(b->pprop), (V{"P=1", "Q=2", "Q=2", "P=1"}));
    expect_consistent(b.get());

    ASSERT_TRUE(yb_list_copy_elem(a.get(), b0));
    EXPECT_EQ(props(a->ptail->pprop), (V{"N=b0", "M=x"}));
    EXPECT_EQ(a->ptail->val, 3);
}

namespace {
// The neighbour-swapping sort of the record list, as reference: a pass swaps a and b when
// cmp(a, b) < 0 and keeps comparing a with its new successor; passes repeat until none swaps.
std::vector<PELEM> reference_sort(std::vector<PELEM> v, yb_list_cmp_func cmp) {
    // Only a strictly negative result swaps. Elements that compare equal keep their order, and the
    // passes are sure to end.
    bool swapped = true;
    while (swapped) {
        swapped = false;
        // Writing i + 1 < size, not i < size - 1, keeps the empty vector out of the loop, as the
        // unsigned 0 - 1 would wrap to a huge number.
        for (size_t i = 0; i + 1 < v.size(); ++i) {
            if (cmp(v[i], v[i + 1]) < 0) {
                std::swap(v[i], v[i + 1]);
                swapped = true;
            }
        }
    }
    return v;
}

// The element must have a K property: getprop returns null for a missing name, and atoi cannot
// take that.
int key(PELEM e) {
    return atoi(yb_list_getprop(e, "K"));
}
// A negative result means that b belongs before a, the reverse of the qsort convention. For keys 5
// and 1 it gives 1 - 5 = -4, so they swap and the smaller comes first.
int ascending(PELEM a, PELEM b) {
    return key(b) - key(a);
}
int descending(PELEM a, PELEM b) {
    return key(a) - key(b);
}
// Puts even keys before odd ones: for 3 and 4 it gives 0 - 1 = -1, a swap. Keys 3 and 1 give 0 and
// stay as they are, which makes many ties.
int by_parity(PELEM a, PELEM b) {
    return (key(b) % 2) - (key(a) % 2);
}
}  // namespace

TEST(List, SortMatchesTheNeighbourSwappingOrder) {
    // The fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (yb_list_cmp_func cmp : {ascending, descending, by_parity}) {
        for (int n : {0, 1, 2, 3, 7, 16, 33, 200}) {
            List l = new_list();
            // Only the keys 0 to 4 occur, so lists of seven or more must contain equal ones, whose
            // order the sort has to keep.
            for (int i = 0; i < n; ++i)
                add(l.get(), "K", std::to_string(static_cast<int>(rng() % 5)).c_str());
            std::vector<PELEM> before;
            for (PELEM e = l->phead; e; e = e->pnext) before.push_back(e);
            std::vector<PELEM> expected = reference_sort(before, cmp);

            ASSERT_TRUE(yb_list_sort(l.get(), cmp));
            std::vector<PELEM> after;
            for (PELEM e = l->phead; e; e = e->pnext) after.push_back(e);
            // Compares element pointers, not keys. Two equal keys in the wrong order would look
            // right by key but fail here, and so would a sort that moved properties instead of
            // relinking elements.
            ASSERT_EQ(after, expected) << "n=" << n;
            expect_consistent(l.get());
            for (size_t i = 0; i + 1 < after.size(); ++i) EXPECT_GE(cmp(after[i], after[i + 1]), 0);
        }
    }
    EXPECT_FALSE(yb_list_sort(nullptr, ascending));
}

TEST(List, AddAfterSortAppendsAfterTheNewLast) {
    List l = new_list();
    PELEM big = add(l.get(), "K", "9");
    add(l.get(), "K", "1");
    add(l.get(), "K", "5");
    ASSERT_TRUE(yb_list_sort(l.get(), ascending));
    // big was added first and must now be last. If ptail still pointed at the element with 5, the
    // next append would link in the wrong place.
    EXPECT_EQ(l->ptail, big);
    PELEM e = yb_list_addelem(l.get(), nullptr);
    EXPECT_EQ(e->pprev, big);
    EXPECT_EQ(l->ptail, e);
    expect_consistent(l.get());
}

TEST(List, DisplayShowsEveryPropertyOnStandardOutput) {
    List l = new_list();
    yb_list_addlprop(l.get(), "TITLE", "t");
    add(l.get(), "NAME", "a");
    testing::internal::CaptureStdout();
    yb_list_display(l.get(), "demo", 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Local properties of the list: demo\n"
              "List Property: 'TITLE', value: 't'\n\n"
              "\tElem number 0:\n"
              "\t\tElem Property: 'NAME', value: 'a'\n");
}

// Appending n new elements costs about n steps, not n*n/2: 200,000 of them take well under a
// second (a walk of the list before each append took minutes).
TEST(List, InsertingManyElementsTakesLinearTime) {
    kt::List l(yb_list_newlist());
    const int n = 200000;
    const auto start = std::chrono::steady_clock::now();
    // An ASSERT ends the test at the first refusal, so a broken insert does not report 200,000
    // failures.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(yb_list_insertelem(l.get(), yb_list_newelem()));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(yb_list_count(l.get()), n);
    // The first element has no pprev and the last has no pnext, so a membership check that looks
    // at just one link would accept one of them again. The middle one has both.
    EXPECT_FALSE(yb_list_insertelem(l.get(), l->phead)) << "the first element";
    EXPECT_FALSE(yb_list_insertelem(l.get(), yb_list_elem_at(l.get(), n / 2))) << "a middle one";
    EXPECT_FALSE(yb_list_insertelem(l.get(), l->ptail)) << "the last one";
}
