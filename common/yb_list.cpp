/*
 * Holds ordered, doubly linked lists whose elements carry chains of name/value texts, and turns
 * them into a tagged byte stream and back. The public calls check their arguments and pass the
 * work to small helpers on the chains, which elements and lists share for their properties.
 * Writing goes from the encoder through an emit callback into a string or a block buffer; reading
 * feeds pieces of any size to a state machine that adds elements and properties as they complete.
 * A reader must be fed first and then finished, since the finishing call decides whether a stream
 * without its end tag is whole. The copy and decode calls add to the list they are given and do
 * not empty it first.
 */
#include "yb_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "yb_file.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

// ---- properties -----------------------------------------------------------------------------

yb_prop* new_prop(const char* name, const char* value) {
    auto* p = static_cast<yb_prop*>(yb_malloc(sizeof(yb_prop)));
    if (!p) return nullptr;
    p->pnext = p->pprev = nullptr;
    p->propnom = yb_mem_copy(name);
    p->propval = yb_mem_copy(value);
    // Either text copy can fail by itself, so whichever one exists is released along with the
    // property. Callers thus get a complete property or NULL, and the other helpers may read both
    // texts without a check.
    if (!p->propnom || !p->propval) {
        if (p->propnom) yb_free(p->propnom);
        if (p->propval) yb_free(p->propval);
        yb_free(p);
        return nullptr;
    }
    return p;
}

void free_prop(yb_prop* p) {
    yb_free(p->propnom);
    yb_free(p->propval);
    yb_free(p);
}

// The successor is read before the property is freed, because the link lies in the memory being
// released. A NULL chain is accepted and does nothing.
void free_props(yb_prop* p) {
    while (p) {
        yb_prop* next = p->pnext;
        free_prop(p);
        p = next;
    }
}

// New properties go to the head, so a chain runs from newest to oldest. Names are not checked for
// duplicates: after A=1 and then A=2 the chain is A=2, A=1, a lookup of A gives 2, and deleting A
// by name alone uncovers 1 again.
int add_front(yb_prop** head, const char* name, const char* value) {
    yb_prop* p = new_prop(name, value);
    if (!p) return 0;
    p->pnext = *head;
    if (*head) (*head)->pprev = p;
    *head = p;
    return 1;
}

// Changes the first property with this name in place, keeping its position, and leaves older ones
// of the same name alone. A name not found is added at the front, so the call also serves to
// create a property.
int mod_prop(yb_prop** head, const char* name, const char* value) {
    for (yb_prop* p = *head; p; p = p->pnext) {
        if (strcmp(p->propnom, name) != 0) continue;
        // The new text is copied before the old one is freed. This lets value point into the very
        // text being replaced, and keeps the old value when memory runs out.
        char* copy = yb_mem_copy(value);
        if (!copy) return 0;
        yb_free(p->propval);
        p->propval = copy;
        return 1;
    }
    return add_front(head, name, value);
}

// The result is the property's own text, not a copy. It stays valid until that property is changed
// or deleted, or its owner is released.
char* get_prop(yb_prop* p, const char* name) {
    for (; p; p = p->pnext)
        if (strcmp(p->propnom, name) == 0) return p->propval;
    return nullptr;
}

// Both given: that name with that value; one given: that name, or that value; none: any.
bool prop_matches(const yb_prop* p, const char* name, const char* value) {
    if (name && strcmp(p->propnom, name) != 0) return false;
    if (value && strcmp(p->propval, value) != 0) return false;
    return true;
}

// The search starts behind `after` when one is given, so passing each result back in visits all
// matches, duplicates included. `after` must still be linked in this chain: take its successor
// before deleting it.
yb_prop* find_prop(yb_prop* first, yb_prop* after, const char* name, const char* value) {
    for (yb_prop* p = after ? after->pnext : first; p; p = p->pnext)
        if (prop_matches(p, name, value)) return p;
    return nullptr;
}

// Removes one property, the first that matches. With a NULL value the name alone decides; with a
// value, a property of the same name but another text is passed over.
int del_prop(yb_prop** head, const char* name, const char* value) {
    for (yb_prop* p = *head; p; p = p->pnext) {
        if (strcmp(p->propnom, name) != 0) continue;
        if (value && strcmp(p->propval, value) != 0) continue;
        if (p->pprev)
            p->pprev->pnext = p->pnext;
        else
            *head = p->pnext;
        if (p->pnext) p->pnext->pprev = p->pprev;
        free_prop(p);
        return 1;
    }
    return 0;
}

// Log lines must not carry secrets: values of properties named like one are masked.
std::string shown_value(const yb_prop* p) {
    return yb_log_shown_value(p->propnom, p->propval);
}

// ---- elements -------------------------------------------------------------------------------

// Whether elem is in list. An element outside every list has no neighbour, so it is a member
// only as the list's single element; a linked one is a member when its chain leads back to the
// list's head. Appending a new element thus costs no walk of the list.
bool member(PLIST list, PELEM elem) {
    if (!elem->pprev && !elem->pnext) return list->phead == elem;
    // The walk back to the head takes as many steps as the element has predecessors, so checks
    // near the end of a long list cost the most. The element is read here and must therefore still
    // be allocated.
    PELEM head = elem;
    while (head->pprev) head = head->pprev;
    return head == list->phead;
}

void unlink_elem(PLIST list, PELEM elem) {
    if (elem->pprev)
        elem->pprev->pnext = elem->pnext;
    else
        list->phead = elem->pnext;
    if (elem->pnext)
        elem->pnext->pprev = elem->pprev;
    else
        list->ptail = elem->pprev;
    // Cleared links mark the element as being outside every list, which the shortcut at the top of
    // member() relies on. Stale neighbours would lead its walk into a chain the element has left.
    elem->pnext = elem->pprev = nullptr;
}

// Links elem right after `after`, or at the front when after is NULL.
void link_after(PLIST list, PELEM after, PELEM elem) {
    // The element's own links are set first, because after->pnext and list->phead still name the
    // successor at this point and are overwritten below. An empty list needs no case of its own:
    // both ends then become elem.
    elem->pprev = after;
    elem->pnext = after ? after->pnext : list->phead;
    if (elem->pnext)
        elem->pnext->pprev = elem;
    else
        list->ptail = elem;
    if (after)
        after->pnext = elem;
    else
        list->phead = elem;
}

PELEM new_numbered(PLIST list) {
    PELEM e = yb_list_newelem();
    if (!e) return nullptr;
    // nbitem is the next number to hand out, not the current size: removing an element does not
    // lower it. After adding three elements (0, 1, 2) and deleting number 1, the next one gets 3,
    // so numbers are not reused until the list is wiped.
    e->val = list->nbitem++;
    return e;
}

// Stable merge of two runs linked through pnext: an element of the second run goes first only
// when cmp(first-run element, second-run element) is negative, which is exactly when the
// neighbour-swapping sort would move it ahead.
PELEM merge_runs(PELEM a, PELEM b, yb_list_cmp_func cmp) {
    // A dummy head on the stack spares a special case for the first link. With a cmp returning
    // left minus right, the runs 5, 2 and 4 merge so: cmp(5,4)=1 takes 5, cmp(2,4)=-2 takes 4,
    // then the remaining 2 is attached, giving 5, 4, 2. Such a cmp therefore sorts downwards, and
    // a result of 0 keeps the earlier element first.
    yb_elem head{};
    PELEM tail = &head;
    while (a && b) {
        if (cmp(a, b) < 0) {
            tail->pnext = b;
            b = b->pnext;
        } else {
            tail->pnext = a;
            a = a->pnext;
        }
        tail = tail->pnext;
    }
    tail->pnext = a ? a : b;
    return head.pnext;
}

// Sorts the n elements starting at first and returns the new first one, its chain ended by NULL.
// The halves are split by count, not by a terminator: n = 5 gives runs of 2 and 3. The recursion
// depth grows with the logarithm of n, so long lists need little stack.
PELEM sort_run(PELEM first, size_t n, yb_list_cmp_func cmp) {
    if (n < 2) {
        // A run of one still points at its old neighbour. Cutting that link is what lets the merge
        // above see where the run ends.
        if (first) first->pnext = nullptr;
        return first;
    }
    size_t half = n / 2;
    PELEM second = first;
    // The start of the second half has to be found before the first half is sorted, since sorting
    // rewrites the pnext links followed here.
    for (size_t i = 0; i < half; ++i) second = second->pnext;
    PELEM a = sort_run(first, half, cmp);
    PELEM b = sort_run(second, n - half, cmp);
    return merge_runs(a, b, cmp);
}

}  // namespace

// ---- creating and releasing ---------------------------------------------------------------------

PLIST yb_list_newlist(void) {
    auto* l = static_cast<PLIST>(yb_malloc(sizeof(yb_list)));
    if (!l) {
        YB_BADEND(1);
        return nullptr;
    }
    // All zero is the valid empty list: no ends, no properties, and numbering that starts at 0.
    memset(l, 0, sizeof *l);
    return l;
}

// The element belongs to no list and to the caller, until yb_list_insertelem links it or
// yb_list_free_elem releases it. Its number is 0 and insertion leaves that as it is.
PELEM yb_list_newelem(void) {
    auto* e = static_cast<PELEM>(yb_malloc(sizeof(yb_elem)));
    if (!e) {
        YB_BADEND(1);
        return nullptr;
    }
    memset(e, 0, sizeof *e);
    return e;
}

// Empties the list but keeps the list record itself, which can be filled again with numbers
// starting from 0. Every element and property pointer a caller still holds into it is dead
// afterwards.
int yb_list_raz(PLIST list) {
    if (!list) {
        YB_FAILLINE();
        return 0;
    }
    PELEM e = list->phead;
    while (e) {
        PELEM next = e->pnext;
        yb_list_free_elem(e);
        e = next;
    }
    free_props(list->pprop);
    list->nbitem = 0;
    list->phead = list->ptail = nullptr;
    list->pprop = nullptr;
    return 1;
}

int yb_list_del(PLIST list) {
    if (!list) {
        YB_FAILLINE();
        YB_LOG(1, "Trying to free a null list");
        return 0;
    }
    yb_list_raz(list);
    yb_free(list);
    return 1;
}

// Frees the element and its properties without touching any neighbour. An element still in a list
// must be unlinked first, as yb_list_delelem does; yb_list_raz can skip that because it drops the
// whole chain.
int yb_list_free_elem(PELEM elem) {
    if (!elem) {
        YB_FAILLINE();
        YB_LOG(1, "Trying to free a null element");
        return 0;
    }
    free_props(elem->pprop);
    yb_free(elem);
    return 1;
}

// ---- elements -------------------------------------------------------------------------------

PELEM yb_list_addelem(PLIST list, PELEM after) {
    // Linking after an element of another list would corrupt both chains.
    if (!list || (after && after != list->ptail && !member(list, after))) {
        YB_BADEND(1);
        return nullptr;
    }
    // A NULL `after` means the end of the list here, whereas yb_list_addelem2 takes it as the
    // front. Comparing with ptail in the check above comes before member(), so appending behind
    // the last element avoids the walk back.
    PELEM e = new_numbered(list);
    if (!e) {
        YB_BADEND(1);
        return nullptr;
    }
    link_after(list, after ? after : list->ptail, e);
    return e;
}

PELEM yb_list_addelem2(PLIST list, PELEM after) {
    if (!list || (after && after != list->ptail && !member(list, after))) {
        YB_BADEND(1);
        return nullptr;
    }
    PELEM e = new_numbered(list);
    if (!e) {
        YB_BADEND(1);
        return nullptr;
    }
    // `after` is passed on as it came, so NULL puts the new element at the head. On the list 0, 1
    // that gives the order 2, 0, 1: numbers tell the order of creation, not the position.
    link_after(list, after, e);
    return e;
}

// Appends an existing element, whose ownership passes to the list. It must be outside every list,
// because its links are overwritten and only membership of this list is checked. It keeps its own
// number, and nbitem does not move.
int yb_list_insertelem(PLIST list, PELEM elem) {
    if (!list || !elem || member(list, elem)) {
        YB_BADEND(1);
        return 0;
    }
    link_after(list, list->ptail, elem);
    return 1;
}

// Takes the element out without freeing it, so the caller owns it from then on and may insert it
// elsewhere. The result is the element that followed, which lets a loop go on; NULL stands both
// for the end of the list and for refused arguments.
PELEM yb_list_removelem(PLIST list, PELEM elem) {
    if (!list || !elem || !member(list, elem)) {
        YB_BADEND(1);
        return nullptr;
    }
    PELEM next = elem->pnext;
    unlink_elem(list, elem);
    return next;
}

PELEM yb_list_delelem(PLIST list, PELEM elem) {
    if (!list || !elem || !member(list, elem)) {
        YB_BADEND(1);
        return nullptr;
    }
    // The neighbour is saved before unlinking, which clears the element's links, and before the
    // element is freed. A loop that deletes while walking forward should continue from this
    // result.
    PELEM next = elem->pnext;
    unlink_elem(list, elem);
    yb_list_free_elem(elem);
    return next;
}

PELEM yb_list_delelem2(PLIST list, PELEM elem) {
    if (!list || !elem || !member(list, elem)) {
        YB_BADEND_AS("yb_list_delelem", 1);
        return nullptr;
    }
    // The predecessor is returned, so a loop can step forward from it as if the element had never
    // been there. It is NULL when the first element was deleted, and the loop must then start
    // again at the list's head.
    PELEM prev = elem->pprev;
    unlink_elem(list, elem);
    yb_list_free_elem(elem);
    return prev;
}

int yb_list_copy_elem(PLIST list, PELEM elem) {
    if (!list || !elem) {
        YB_BADEND(1);
        return 0;
    }
    PELEM e = yb_list_addelem(list, nullptr);
    if (!e) {
        YB_BADEND(1);
        return 0;
    }
    // The new element is already linked when its properties are copied. If a copy fails, it stays
    // in the list with the properties it has received so far.
    return yb_list_copy_elem2elem(e, elem);
}

int yb_list_count(PLIST list) {
    if (!list) {
        YB_FAILLINE();
        YB_LOG(1, "Trying to count a null list");
        return 0;
    }
    int n = 0;
    // The elements are counted one by one, because nbitem also includes those removed since.
    // Calling this in a loop condition makes the loop quadratic.
    for (PELEM e = list->phead; e; e = e->pnext) ++n;
    return n;
}

// Gives the position from 0, or -1 when the element is not in the list. Pointers are only compared
// and elem itself is not read, unlike in yb_list_is_member.
int yb_list_elem_pos(PLIST list, PELEM elem) {
    if (!list || !elem) {
        YB_FAILLINE();
        return -1;
    }
    int pos = 0;
    for (PELEM e = list->phead; e; e = e->pnext, ++pos)
        if (e == elem) return pos;
    return -1;
}

int yb_list_is_member(PLIST list, PELEM elem) {
    if (!list) {
        YB_FAILLINE();
        YB_LOG(1, "Trying to analyze a null list");
        return 0;
    }
    if (!elem) {
        YB_FAILLINE();
        YB_LOG(1, "Trying to process a null elem");
        return 0;
    }
    return member(list, elem) ? 1 : 0;
}

PELEM yb_list_elem_at(PLIST list, int index) {
    if (!list || index < 0) {
        YB_BADEND(1);
        return nullptr;
    }
    // An index past the end gives NULL without an error line, so callers may count upwards until
    // NULL. Each call walks from the head.
    PELEM e = list->phead;
    for (int i = 0; e && i < index; ++i) e = e->pnext;
    return e;
}

PELEM yb_list_elem_prev(PLIST list, PELEM elem) {
    if (!list || !elem || !member(list, elem)) {
        YB_FAILLINE();
        return nullptr;
    }
    // The first element is its own predecessor here, so a backward loop has to stop when the
    // result equals its argument; NULL means refused arguments or an element of another list.
    return elem->pprev ? elem->pprev : elem;
}

PELEM yb_list_finditem(PLIST list, PELEM after, const char* name, const char* value) {
    YB_LOG(9, "Entering");
    if (!list) {
        YB_BADEND(1);
        return nullptr;
    }
    for (PELEM e = after ? after->pnext : list->phead; e; e = e->pnext) {
        // With neither name nor value the next element matches even when it has no properties.
        // Without this line find_prop would pass over such elements, since it needs at least one
        // property to match.
        if (!name && !value) return e;
        if (find_prop(e->pprop, nullptr, name, value)) return e;
    }
    YB_LOG(7, "Normal end");
    return nullptr;
}

int yb_list_sort(PLIST list, yb_list_cmp_func cmp) {
    YB_LOG(3, "Enterring");
    if (!list || !cmp) {
        YB_BADEND(1);
        return 0;
    }
    // The count is taken from the chain, since sort_run follows exactly n links and nbitem may be
    // larger after removals.
    size_t n = 0;
    for (PELEM e = list->phead; e; e = e->pnext) ++n;
    PELEM first = sort_run(list->phead, n, cmp);
    // The runs were merged through pnext only: rebuild the back links and the ends.
    PELEM prev = nullptr;
    for (PELEM e = first; e; e = e->pnext) {
        e->pprev = prev;
        prev = e;
    }
    list->phead = first;
    list->ptail = prev;
    YB_LOG(3, "Normal end");
    return 1;
}

// ---- properties -----------------------------------------------------------------------------

int yb_list_addprop(PELEM elem, const char* name, const char* value) {
    if (!elem || !name || !value || !add_front(&elem->pprop, name, value)) {
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

int yb_list_modprop(PELEM elem, const char* name, const char* value) {
    if (!elem || !name || !value || !mod_prop(&elem->pprop, name, value)) {
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

char* yb_list_getprop(PELEM elem, const char* name) {
    if (!elem || !name) {
        YB_FAILLINE();
        return nullptr;
    }
    return get_prop(elem->pprop, name);
}

yb_prop* yb_list_findprop(PELEM elem, yb_prop* after, const char* name, const char* value) {
    if (!elem) {
        YB_BADEND(1);
        return nullptr;
    }
    return find_prop(elem->pprop, after, name, value);
}

// A property that is not there counts as a failure and is logged as one. Callers that do not know
// whether it exists can ask yb_list_findprop first.
int yb_list_delprop(PELEM elem, const char* name, const char* value) {
    if (!elem || !name || !del_prop(&elem->pprop, name, value)) {
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

// The list's own properties are a separate chain with the same rules as an element's: newest
// first, duplicates allowed. Elements do not inherit them; yb_list_copy_list2elem copies them over
// when that is wanted.
int yb_list_addlprop(PLIST list, const char* name, const char* value) {
    if (!list || !name || !value || !add_front(&list->pprop, name, value)) {
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

int yb_list_modlprop(PLIST list, const char* name, const char* value) {
    if (!list || !name || !value || !mod_prop(&list->pprop, name, value)) {
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

char* yb_list_getlprop(PLIST list, const char* name) {
    if (!list || !name) {
        YB_FAILLINE();
        return nullptr;
    }
    return get_prop(list->pprop, name);
}

yb_prop* yb_list_findlprop(PLIST list, yb_prop* after, const char* name, const char* value) {
    if (!list) {
        YB_BADEND_AS("yb_list_findprop", 1);
        return nullptr;
    }
    return find_prop(list->pprop, after, name, value);
}

int yb_list_dellprop(PLIST list, const char* name, const char* value) {
    if (!list || !name || !del_prop(&list->pprop, name, value)) {
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

// ---- copies and merges --------------------------------------------------------------------

namespace {
// The two messages of the element copies name the arguments the other way round; callers'
// log readers know them as they are.
bool check_copy_args(const char* trace_name, PELEM dst, PELEM src) {
    if (!dst) {
        YB_FAILLINE();
        YB_LOG_AS(trace_name, 1, "Trying to copy from null element");
        return false;
    }
    if (!src) {
        YB_FAILLINE();
        YB_LOG_AS(trace_name, 1, "Trying to copy to element");
        return false;
    }
    return true;
}

// Walks a chain from its first property: copying a chain into itself adds in front of that
// first property, so the walk never meets the new ones.
template <typename F>
int each_prop(yb_prop* first, F&& f) {
    // The first property that f refuses ends the walk with 0, and what f has done for the earlier
    // ones stays. An empty chain counts as success.
    for (yb_prop* p = first; p; p = p->pnext)
        if (!f(p)) return 0;
    return 1;
}
}  // namespace

int yb_list_copy_elem2elem(PELEM dst, PELEM src) {
    if (!check_copy_args("yb_list_copy_elem2elem", dst, src)) return 0;
    // Properties are added even where dst already has the name, and each goes to the front, so the
    // copy lists them in the reverse order of src: B, A in the source becomes A, B.
    return each_prop(src->pprop,
                     [&](yb_prop* p) { return yb_list_addprop(dst, p->propnom, p->propval); });
}

int yb_list_merge_elem2elem(PELEM dst, PELEM src) {
    if (!check_copy_args("yb_list_copy_elem2elem", dst, src)) return 0;
    // Merging an element into itself would only rewrite every value with a copy of itself.
    if (dst == src) return 1;
    return each_prop(src->pprop,
                     [&](yb_prop* p) { return yb_list_modprop(dst, p->propnom, p->propval); });
}

// With add set, every property of src is added beside what dst has, duplicates included; otherwise
// values of the same name are replaced. Adding an element to itself doubles its properties, while
// replacing in that case has nothing to do and returns early.
int yb_list_merge_elem(PELEM dst, PELEM src, int add) {
    if (!dst || !src) {
        YB_FAILLINE();
        return 0;
    }
    if (!add && dst == src) return 1;
    return each_prop(src->pprop, [&](yb_prop* p) {
        return add ? yb_list_addprop(dst, p->propnom, p->propval)
                   : yb_list_modprop(dst, p->propnom, p->propval);
    });
}

int yb_list_copy_list2elem(PELEM elem, PLIST list) {
    if (!elem || !list) {
        YB_BADEND(1);
        return 0;
    }
    return each_prop(list->pprop,
                     [&](yb_prop* p) { return yb_list_modprop(elem, p->propnom, p->propval); });
}

int yb_list_copy_elem2list(PLIST list, PELEM elem) {
    if (!list || !elem) {
        YB_FAILLINE();
        return 0;
    }
    return each_prop(elem->pprop,
                     [&](yb_prop* p) { return yb_list_modlprop(list, p->propnom, p->propval); });
}

int yb_list_merge(PLIST dst, PLIST src) {
    if (!dst || !src) {
        YB_FAILLINE();
        return 0;
    }
    if (!each_prop(src->pprop,
                   [&](yb_prop* p) { return yb_list_addlprop(dst, p->propnom, p->propval); }))
        return 0;
    // Stop at the source's last element as it is now: merging a list into itself appends to
    // the very chain being walked.
    PELEM last = src->ptail;
    for (PELEM e = src->phead; e; e = e->pnext) {
        if (!yb_list_copy_elem(dst, e)) return 0;
        if (e == last) break;
    }
    return 1;
}

PLIST yb_list_copylist(PLIST list) {
    if (!list) {
        YB_BADEND(1);
        return nullptr;
    }
    PLIST copy = yb_list_newlist();
    if (!copy) return nullptr;
    bool ok = each_prop(list->pprop,
                        [&](yb_prop* p) { return yb_list_addlprop(copy, p->propnom, p->propval); });
    for (PELEM e = list->phead; ok && e; e = e->pnext) {
        // The copy numbers its elements afresh from 0 in list order, so they can differ from the
        // source's numbers once elements have been removed or sorted there.
        PELEM c = yb_list_addelem(copy, nullptr);
        ok = c && yb_list_copy_elem2elem(c, e);
    }
    // A partial copy is thrown away whole, so the caller gets a full list or NULL.
    if (!ok) {
        yb_list_del(copy);
        YB_BADEND(1);
        return nullptr;
    }
    return copy;
}

// ---- display --------------------------------------------------------------------------------

int yb_list_displayelem_with_level(PELEM elem, int to_stdout, int level) {
    if (!elem) {
        YB_FAILLINE();
        if (to_stdout) printf("\t\tNULL ITEM\n");
        YB_LOG_AS("yb_list_displayelem", 1, "\t\tNULL ITEM\n");
        return 0;
    }
    if (to_stdout) printf("\tElem number %d:\n", elem->val);
    YB_LOG_AS("yb_list_displayelem", level, "\n\tElem number %d:\n", elem->val);
    for (yb_prop* p = elem->pprop; p; p = p->pnext) {
        if (to_stdout) printf("\t\tElem Property: '%s', value: '%s'\n", p->propnom, p->propval);
        YB_LOG_AS("yb_list_displayelem", level, "\t\tElem Property: '%s', value: '%s'\n",
                  p->propnom, shown_value(p).c_str());
    }
    return 1;
}

int yb_list_displayelem(PELEM elem, int to_stdout) {
    return yb_list_displayelem_with_level(elem, to_stdout, 5);
}

// How many elements of a list its dump writes at the level asked (the rest at level 9).
constexpr int kDisplayedElems = 20;

int yb_list_display_with_level(PLIST list, const char* title, int to_stdout, int level) {
    const char* shown = title ? title : "Unknown";
    YB_LOG_AS("yb_list_display", 5, "Displaying list %s", shown);
    if (!list) {
        YB_FAILLINE();
        if (to_stdout) printf("WARNING NULL LIST\n");
        YB_LOG_AS("yb_list_display", 1, "WARNING NULL LIST");
        return 0;
    }
    if (to_stdout) printf("Local properties of the list: %s\n", shown);
    YB_LOG_AS("yb_list_display", level, "Local properties of the list");
    for (yb_prop* p = list->pprop; p; p = p->pnext) {
        if (to_stdout) printf("List Property: '%s', value: '%s'\n\n", p->propnom, p->propval);
        YB_LOG_AS("yb_list_display", level, "List Property: '%s', value: '%s'\n", p->propnom,
                  shown_value(p).c_str());
    }
    // A list of a user's files (a scan, an album, a folder) can hold tens of thousands of
    // elements, each a few lines: past the first ones the dump goes to the most detailed level,
    // so that a program at its default level writes a count, not the whole list.
    int shown_elems = 0;
    for (PELEM e = list->phead; e; e = e->pnext, ++shown_elems) {
        // With 25 elements, numbers 0 to 19 go out at the asked level, this note is written once
        // at the 21st, and the last five go to level 9. A list of exactly 20 gets no note.
        // Standard output is not shortened.
        if (shown_elems == kDisplayedElems && level < 9)
            YB_LOG_AS("yb_list_display", level, "List %s: %d elements, those past the first %d "
                      "at level 9", shown, yb_list_count(list), kDisplayedElems);
        yb_list_displayelem_with_level(e, to_stdout, shown_elems < kDisplayedElems ? level : 9);
    }
    return 1;
}

int yb_list_display(PLIST list, const char* title, int to_stdout) {
    return yb_list_display_with_level(list, title, to_stdout, 5);
}

// ---- stream encoding --------------------------------------------------------------------------

namespace {
struct Encoder {
    yb_list_emit_func emit;
    void* ctx;
    std::string entry;

    bool tag(char t) { return emit(ctx, &t, 1) != 0; }
    bool prop(const yb_prop* p) {
        // The tag and both texts go out in one call, so a receiver sees whole properties and the
        // block writer can keep them unsplit. The string is a member so that its storage is reused
        // from one property to the next.
        entry.clear();
        entry.push_back('P');
        entry.append(p->propnom);
        entry.push_back('\0');
        entry.append(p->propval);
        entry.push_back('\0');
        return emit(ctx, entry.data(), entry.size()) != 0;
    }
    bool props(const yb_prop* p) {
        for (; p; p = p->pnext)
            if (!prop(p)) return false;
        return true;
    }
};

int encode_list(PLIST list, yb_list_emit_func emit, void* ctx) {
    Encoder enc{emit, ctx, {}};
    if (!enc.tag('L')) return 0;
    // A NULL list is a valid input. The zero byte stands where a tag belongs and ends the reading,
    // so it comes back as a list without content.
    if (!list) return enc.tag('\0') && enc.tag('l');
    if (!enc.props(list->pprop)) return 0;
    for (PELEM e = list->phead; e; e = e->pnext)
        if (!enc.tag('I') || !enc.props(e->pprop)) return 0;
    return enc.tag('l');
}

int append_to_string(void* ctx, const char* bytes, size_t len) {
    static_cast<std::string*>(ctx)->append(bytes, len);
    return 1;
}
}  // namespace

int yb_list_to_stream(PLIST list, yb_list_emit_func emit, void* ctx) {
    if (!emit) {
        YB_BADEND(1);
        return 0;
    }
    try {
        return encode_list(list, emit, ctx);
    } catch (const std::bad_alloc&) {
        // The entry string and a receiving string can both run out of memory while growing. That
        // becomes an ordinary failure here, and bytes already emitted stay with the receiver.
        YB_LOG(1, "Memory error");
        YB_BADEND(1);
        return 0;
    }
}

int yb_elem_to_stream(PELEM elem, yb_list_emit_func emit, void* ctx) {
    if (!emit) {
        YB_BADEND(1);
        return 0;
    }
    try {
        Encoder enc{emit, ctx, {}};
        return enc.tag('I') && (!elem || enc.props(elem->pprop));
    } catch (const std::bad_alloc&) {
        YB_LOG(1, "Memory error");
        YB_BADEND(1);
        return 0;
    }
}

int yb_list_to_stream(PLIST list, std::string* out) {
    if (!out) {
        YB_BADEND(1);
        return 0;
    }
    // The stream is appended, so text already in *out stays in front of it.
    return yb_list_to_stream(list, append_to_string, out);
}

// ---- stream decoding --------------------------------------------------------------------------

yb_list_stream_reader::yb_list_stream_reader(PLIST list, const char* trace_name, size_t text_max)
    : list_(list), trace_name_(trace_name), text_max_(text_max) {}

yb_list_stream_reader::yb_list_stream_reader(PELEM elem, const char* trace_name, size_t text_max)
    : elem_(elem), trace_name_(trace_name), text_max_(text_max) {}

yb_list_stream_reader::Status yb_list_stream_reader::fail(Error e) {
    YB_FAILLINE();
    error_ = e;
    status_ = FAILED;
    return status_;
}

yb_list_stream_reader::Status yb_list_stream_reader::add_entry() {
    bool element_prop = elem_ != nullptr;
    int ok = element_prop ? yb_list_addprop(elem_, name_.c_str(), value_.c_str())
                          : yb_list_addlprop(list_, name_.c_str(), value_.c_str());
    if (!ok) {
        YB_LOG_AS(trace_name_, 1,
                  element_prop ? "Can't add item property" : "Can't add list property");
        return fail(ERR_NO_MEMORY);
    }
    ++entries_;
    name_.clear();
    value_.clear();
    phase_ = TAG;
    return MORE;
}

yb_list_stream_reader::Status yb_list_stream_reader::feed(const char* data, size_t len,
                                                          size_t* used) {
    // The data may be cut at any byte, since phase_, name_ and value_ carry the state between
    // calls. Fed LPna and then me 0 v 0 l, the first call ends in NAME holding "na", and the
    // second completes "name", stores the value "v" and reaches DONE. *used tells how many bytes
    // were taken, which is fewer than len when the stream ends early or fails.
    size_t i = 0;
    if (status_ == MORE && !list_ && !elem_) {
        YB_BADEND_AS(trace_name_, 1);
        fail(ERR_BAD_START);
    }
    try {
        while (status_ == MORE && i < len) {
            char c = data[i];
            switch (phase_) {
                case START:
                    // A list stream must open with L and an element stream with I. The wrong byte
                    // is not consumed, so *used still points at it.
                    if ((list_ && c != 'L') || (!list_ && c != 'I')) {
                        if (list_)
                            YB_LOG_AS(trace_name_, 1, "Can't find the begining of the list");
                        else
                            YB_LOG_AS(trace_name_, 1, "This is not an item %c != I", c);
                        fail(ERR_BAD_START);
                        break;
                    }
                    ++i;
                    phase_ = TAG;
                    break;
                case TAG:
                    if (c == 'P') {
                        ++i;
                        phase_ = NAME;
                    } else if (c == 'I' && list_) {
                        ++i;
                        // The first element read goes behind those the list already holds, and
                        // each later one behind its predecessor. As that is the tail of the list,
                        // yb_list_addelem needs no membership walk.
                        PELEM after = elem_ ? elem_ : list_->ptail;
                        PELEM e = yb_list_addelem(list_, after);
                        if (!e) {
                            YB_LOG_AS(trace_name_, 1, "Can't create item");
                            fail(ERR_NO_MEMORY);
                            break;
                        }
                        elem_ = e;
                        ++elements_;
                        ++entries_;
                        YB_LOG_AS(trace_name_, 8, "Got added one item");
                    } else {
                        // 'l', or any other byte where a tag belongs, ends the stream (an
                        // absent list is 'L', 0x00, 'l'); the ending byte is consumed.
                        ++i;
                        status_ = DONE;
                    }
                    break;
                case NAME:
                case VALUE: {
                    std::string& text = phase_ == NAME ? name_ : value_;
                    const char* end = static_cast<const char*>(memchr(data + i, '\0', len - i));
                    size_t n = end ? static_cast<size_t>(end - (data + i)) : len - i;
                    // The limit covers the text gathered over all calls, for the name and the
                    // value separately, and a text of exactly text_max_ bytes still passes. The
                    // test comes before the append, so an oversized piece is not stored.
                    if (text.size() + n > text_max_) {
                        YB_LOG_AS(trace_name_, 1, "List text longer than %zu bytes", text_max_);
                        fail(ERR_TOO_LONG);
                        break;
                    }
                    text.append(data + i, n);
                    i += n;
                    // Without a zero byte the rest of the data was taken and the phase stays, so
                    // the next call carries on with the same text. Otherwise the zero byte is
                    // skipped and the name leads to its value, or the value completes the
                    // property.
                    if (!end) break;
                    ++i;
                    if (phase_ == NAME)
                        phase_ = VALUE;
                    else
                        add_entry();
                    break;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        YB_LOG_AS(trace_name_, 1, "Memory error");
        fail(ERR_NO_MEMORY);
    }
    if (used) *used = i;
    return status_;
}

// To be called when no more data will come. A stream that stops between two entries is accepted
// without its l: LPa 0 b 0 gives DONE, whereas LPa 0 b fails as cut inside the value. Having read
// nothing at all is a bad start, and an earlier failure is returned unchanged.
yb_list_stream_reader::Status yb_list_stream_reader::finish() {
    if (status_ != MORE) return status_;
    if (phase_ == START) {
        if (list_)
            YB_LOG_AS(trace_name_, 1, "Can't find the begining of the list");
        else
            YB_LOG_AS(trace_name_, 1, "This is not an item %c != I", '?');
        return fail(ERR_BAD_START);
    }
    if (phase_ != TAG) {
        // A half-read property would leave an element that looks whole but lacks what the
        // writer put after the cut (a group without its daemon's name or port).
        YB_LOG_AS(trace_name_, 1, "The stream ends inside a property");
        return fail(ERR_CUT);
    }
    name_.clear();
    value_.clear();
    status_ = DONE;
    return status_;
}

int yb_list_from_stream(PLIST list, const char* data, size_t len) {
    if (!list || (!data && len)) {
        YB_BADEND(1);
        return 0;
    }
    yb_list_stream_reader reader(list, "yb_list_from_stream");
    // The status can be ignored here because finish() returns a failure again. Bytes behind the
    // end of the stream are not looked at, and after a failure the entries already read remain in
    // the list.
    reader.feed(data, len);
    return reader.finish() == yb_list_stream_reader::DONE ? 1 : 0;
}

// ---- files ----------------------------------------------------------------------------------

namespace {
constexpr size_t kBlock = 65535;

using Block = yb_text_ptr;


// Gathers entries into one block and writes it when the next entry does not fit, so that no
// entry is split between two writes; an entry larger than a whole block is written on its own.
struct BlockWriter {
    int fd;
    char* buf;
    size_t used = 0;
    bool failed = false;

    bool flush() {
        // A failed write is remembered in failed, so later flushes report it too, even when there
        // is nothing left to write.
        if (used && !yb_file_write_all(fd, buf, used)) failed = true;
        used = 0;
        return !failed;
    }
    static int emit(void* ctx, const char* bytes, size_t len) {
        auto* w = static_cast<BlockWriter*>(ctx);
        // used does not exceed kBlock, so the subtraction cannot wrap. With 65000 bytes gathered,
        // 535 are free: an entry of 600 flushes the block first and then starts the next one.
        if (len > kBlock - w->used && !w->flush()) return 0;
        // An entry of 70000 bytes fits no block. The test above has already flushed what came
        // before it, so writing it directly keeps the stream in order.
        if (len > kBlock) {
            if (!yb_file_write_all(w->fd, bytes, len)) w->failed = true;
            return w->failed ? 0 : 1;
        }
        memcpy(w->buf + w->used, bytes, len);
        w->used += len;
        return 1;
    }
};
}  // namespace

int yb_list_write(const char* path, PLIST list) {
    YB_LOG(8, "Enterring %s", path ? path : "null");
    if (!path || !list) {
        YB_BADEND(1);
        return 0;
    }
    // The existing file is truncated at once, so a failure further down leaves it incomplete.
    // yb_list_write_replace is the call that keeps the old content in that case.
    yb_fd file{nt_fopen(path, YB_GENERIC_WRITE, YB_FILE_SHARE_READ, 0)};
    if (file.fd < 0) {
        YB_BADEND(1);
        return 0;
    }
    Block buf(static_cast<char*>(yb_malloc(kBlock)));
    if (!buf) {
        YB_LOG(1, "memory error");
        YB_BADEND(1);
        return 0;
    }
    BlockWriter writer{file.fd, buf.get()};
    // The last entries are still in the buffer when the encoding ends, and the final flush is what
    // writes them.
    if (!yb_list_to_stream(list, BlockWriter::emit, &writer) || !writer.flush()) {
        YB_LOG(1, "Error writing %s: %s", path, strerror(errno));
        YB_BADEND(1);
        return 0;
    }
    // A close that fails (full disk on some file systems) means the data may not be there.
    int fd = file.fd;
    // The descriptor is taken out of its guard before the close, so that it is not closed a second
    // time at the end of the scope, when its number may already belong to another open file.
    file.fd = -1;
    if (close(fd) != 0) {
        YB_LOG(1, "Error closing %s: %s", path, strerror(errno));
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int yb_list_write_replace(const char* path, PLIST list, unsigned mode) {
    YB_LOG(8, "Enterring %s", path ? path : "null");
    if (!path || !list) {
        YB_BADEND(1);
        return 0;
    }
    // The whole stream is built in memory first, so an encoding failure happens before the disk is
    // touched.
    std::string bytes;
    if (!yb_list_to_stream(list, &bytes) ||
        !yb_file_replace(path, bytes.data(), bytes.size(), static_cast<int>(mode))) {
        YB_LOG(1, "Can't replace %s: %s", path, strerror(errno));
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// Adds the file's content to what the list already holds. open_flags go straight to nt_fopen, for
// instance YB_NTF_NOFOLLOW to refuse a symbolic link. On failure the entries read up to then stay
// in the list, so the caller must empty or drop it.
int yb_list_read(const char* path, PLIST list, unsigned open_flags) {
    YB_LOG(8, "Enterring '%s'", path ? path : "null");
    if (!path || !list) {
        YB_BADEND(1);
        return 0;
    }
    yb_fd file{nt_fopen(path, YB_GENERIC_READ, YB_FILE_SHARE_READ, open_flags)};
    if (file.fd < 0) {
        YB_LOG(8, "Can't open file %s", path);
        YB_BADEND(1);
        return 0;
    }
    Block buf(static_cast<char*>(yb_malloc(kBlock)));
    if (!buf) {
        YB_LOG(1, "Memory error");
        YB_BADEND(1);
        return 0;
    }
    // Texts grow only with bytes actually read, so a text that never ends costs at most the
    // file's size, and the reader's cap bounds what a device or pipe could feed.
    yb_list_stream_reader reader(list, "yb_list_read");
    // The loop also ends when the reader meets the end tag, so anything behind it in the file is
    // ignored.
    while (reader.status() == yb_list_stream_reader::MORE) {
        ssize_t n = read(file.fd, buf.get(), kBlock);
        if (n < 0) {
            if (errno == EINTR) continue;
            YB_LOG(1, "Error reading %s: %s", path, strerror(errno));
            YB_BADEND(1);
            return 0;
        }
        if (n == 0) {
            // At the end of the file the reader decides: an empty file or one cut inside a
            // property fails, one that only lacks the end tag is accepted.
            reader.finish();
            break;
        }
        reader.feed(buf.get(), static_cast<size_t>(n));
    }
    if (reader.status() != yb_list_stream_reader::DONE) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}
