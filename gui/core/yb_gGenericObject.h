// The typed value that GUI events carry as their argument and worker threads send by value in
// queued signals (registered as the meta-type "ybgobj"). Only the field of the value's kind
// carries meaning; the value owns only the text of kind 4.
#pragma once
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>

#include "yb_list.h"

class yb_gGenericObject : public QObject {
    Q_OBJECT
public:
    yb_gGenericObject();                         // kind 0
    explicit yb_gGenericObject(int value);       // kind 1
    explicit yb_gGenericObject(bool value);      // kind 2
    explicit yb_gGenericObject(char value);      // kind 3
    explicit yb_gGenericObject(const char* text);  // kind 4, its own copy (null stays null)
    explicit yb_gGenericObject(const QString& value);    // kind 5
    explicit yb_gGenericObject(const QDateTime& value);  // kind 6
    explicit yb_gGenericObject(yb_elem* elem);   // kind 9, not owned
    explicit yb_gGenericObject(yb_list* list);   // kind 10, not owned
    explicit yb_gGenericObject(void* pointer);   // kind 11, not owned
    explicit yb_gGenericObject(uint32_t value);  // kind 12
    // Kinds 7 and 8 hold 32-bit integers of their own; no argument type tells them apart.
    static yb_gGenericObject* newSecondInt(int value);
    static yb_gGenericObject* newThirdInt(int value);
    // A parentless, unnamed value of the same kind; a text of kind 4 is copied, the pointers
    // of kinds 9 to 11 are shared.
    yb_gGenericObject(const yb_gGenericObject& other);
    yb_gGenericObject& operator=(const yb_gGenericObject&) = delete;
    ~yb_gGenericObject() override;

    int kind = 0;
    int intValue = 0;
    bool boolValue = false;
    char charValue = 0;
    char* text = nullptr;
    QString string;
    QDateTime dateTime;
    int secondInt = 0;
    int thirdInt = -1;
    yb_elem* elem = nullptr;
    yb_list* list = nullptr;
    void* pointer = nullptr;
    uint32_t uintValue = 0;
    // 1 when a user's action made the value, 0 when the program did.
    uint8_t by_user = 0;
    // The list of kind 10 is this value's own: freed with it unless a receiver took it (and set
    // `list` to null). A copy never owns it.
    bool owns_list = false;
};

typedef yb_gGenericObject ybgobj;
Q_DECLARE_METATYPE(ybgobj)
