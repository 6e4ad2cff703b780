/*
 * Each constructor records a kind number and fills the one field that goes with it, while the
 * other fields keep the defaults given in the class. The kind then steers the copy constructor,
 * which duplicates just that field, and the destructor, which frees the text of kind 4. Elements,
 * lists and raw pointers travel as plain addresses, so their targets must stay alive for as long
 * as a copy may still be read.
 */
#include "yb_gGenericObject.h"

#include "yb_list.h"
#include "yb_mem.h"

yb_gGenericObject::yb_gGenericObject() : QObject(nullptr) {}

yb_gGenericObject::yb_gGenericObject(int value) : QObject(nullptr), kind(1), intValue(value) {}

yb_gGenericObject::yb_gGenericObject(bool value) : QObject(nullptr), kind(2), boolValue(value) {}

yb_gGenericObject::yb_gGenericObject(char value) : QObject(nullptr), kind(3), charValue(value) {}

// A null text still gives kind 4, so a reader has to test text as well as kind.
yb_gGenericObject::yb_gGenericObject(const char* value)
    : QObject(nullptr), kind(4), text(value ? yb_mem_copy(value) : nullptr) {}

yb_gGenericObject::yb_gGenericObject(const QString& value)
    : QObject(nullptr), kind(5), string(value) {}

yb_gGenericObject::yb_gGenericObject(const QDateTime& value)
    : QObject(nullptr), kind(6), dateTime(value) {}

yb_gGenericObject::yb_gGenericObject(yb_elem* value) : QObject(nullptr), kind(9), elem(value) {}

yb_gGenericObject::yb_gGenericObject(yb_list* value) : QObject(nullptr), kind(10), list(value) {}

yb_gGenericObject::yb_gGenericObject(void* value) : QObject(nullptr), kind(11), pointer(value) {}

yb_gGenericObject::yb_gGenericObject(uint32_t value)
    : QObject(nullptr), kind(12), uintValue(value) {}

// Stamped after default construction, because an int argument already selects kind 1.
yb_gGenericObject* yb_gGenericObject::newSecondInt(int value) {
    auto* v = new yb_gGenericObject;
    v->kind = 7;
    v->secondInt = value;
    return v;
}

yb_gGenericObject* yb_gGenericObject::newThirdInt(int value) {
    auto* v = new yb_gGenericObject;
    v->kind = 8;
    v->thirdInt = value;
    return v;
}

// owns_list is absent from the initialisers and so starts false, even when other owns its list.
yb_gGenericObject::yb_gGenericObject(const yb_gGenericObject& other)
    : QObject(nullptr), kind(other.kind), by_user(other.by_user) {
    switch (kind) {
        case 1:
            intValue = other.intValue;
            break;
        case 2:
            boolValue = other.boolValue;
            break;
        case 3:
            charValue = other.charValue;
            break;
        case 4:
            // Each value frees its own text: sharing the address here would free it twice.
            text = other.text ? yb_mem_copy(other.text) : nullptr;
            break;
        case 5:
            string = other.string;
            break;
        case 6:
            dateTime = other.dateTime;
            break;
        case 7:
            secondInt = other.secondInt;
            break;
        case 8:
            thirdInt = other.thirdInt;
            break;
        case 9:
            elem = other.elem;
            break;
        case 10:
            list = other.list;
            break;
        case 11:
            pointer = other.pointer;
            break;
        case 12:
            uintValue = other.uintValue;
            break;
        default:
            break;
    }
}

yb_gGenericObject::~yb_gGenericObject() {
    if (kind == 4 && text) {
        yb_free(text);
        text = nullptr;
    }
    // The flag decides here, not the kind, so a receiver that keeps the list must null the field
    // before the value dies.
    if (owns_list && list) yb_list_del(list);
    elem = nullptr;
    list = nullptr;
    pointer = nullptr;
}
