// GUI events (code names, kinds, the accepted flag, copies, posting) and the typed value
// (copies of each kind, by_user, the "ybgobj" meta-type through a queued signal).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "testsupport.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_list.h"

namespace {

// Samples the code-to-name lookup at its edges: 3 and 51 have names, while 0, 2, 52, 10001 and the
// negative -1 get the fallback text. An unlisted code therefore yields a printable string and is
// not an error.
TEST(GuiEvent, CodeNames) {
    const std::pair<int, const char*> cases[] = {
        {3, "PAGE_INIT"},      {19, "PUSHBUTTON_CK"}, {32, "MSG"},
        {33, "THREAD_ET"},     {51, "KEY_DELETE"},    {0, "Unknown GUI event name"},
        {2, "Unknown GUI event name"},  {52, "Unknown GUI event name"},
        {10001, "Unknown GUI event name"}, {-1, "Unknown GUI event name"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(name, yb_gEvent::name(code).toStdString());

    // gui_probe prints the whole table.
    kt::RunResult r = kt::run({kt::program("gui_probe"), "codes"});
    ASSERT_EQ(0, r.status);
    std::string expected;
    // The expected text is built with name() itself, so this only proves that the program and the
    // library agree; the literals above pin the names. The loop runs to 52, one past KEY_DELETE at
    // 51, so the fallback is compared too.
    for (int n = 0; n <= 52; ++n)
        expected += "CODE\t" + std::to_string(n) + "\t" + yb_gEvent::name(n).toStdString() + "\n";
    expected += "CODE\t10000\tUnknown GUI event name\n";
    EXPECT_EQ(expected, r.out);
}

// The event name follows from the kind first. A YB_GEVENT_TRA event has a fixed name whatever its
// code (17 here), a YB_GEVENT_GUI event takes the name of its code, and another kind, such as 3,
// is unknown even with a valid code like PAGE_INIT.
TEST(GuiEvent, FieldsNamesAndCopies) {
    QObject sender, argument;
    yb_gEvent tra(YB_GEVENT_TRA, &sender, &argument, 17);
    EXPECT_EQ("YB_EVT_TRA", tra.event_name.toStdString());
    EXPECT_EQ(YB_GEVENT_TYPE, tra.type());
    // A plain QEvent starts out accepted, so yb_gEvent has to clear the flag itself for acceptance
    // to mean that a receiver took the event.
    EXPECT_FALSE(tra.isAccepted());
    EXPECT_EQ(&sender, tra.sender);
    EXPECT_EQ(&argument, tra.argument);

    yb_gEvent gui(YB_GEVENT_GUI, &sender, nullptr, LINEEDIT_EF);
    EXPECT_EQ("LINEEDIT_EF", gui.event_name.toStdString());
    yb_gEvent other(3, nullptr, nullptr, PAGE_INIT);
    EXPECT_EQ("Unknown event", other.event_name.toStdString());

    // Accepting comes before copying, so the copy has to carry the flag over instead of starting
    // unaccepted like a newly built event.
    gui.accept();
    yb_gEvent copy(gui);
    EXPECT_EQ(YB_GEVENT_GUI, copy.kind);
    EXPECT_EQ(LINEEDIT_EF, copy.code);
    EXPECT_EQ(&sender, copy.sender);
    EXPECT_EQ("LINEEDIT_EF", copy.event_name.toStdString());
    EXPECT_TRUE(copy.isAccepted());
    EXPECT_EQ(YB_GEVENT_TYPE, copy.type());
}

// Counts the GUI events posted to it.
class Counter : public QObject {
public:
    int seen = 0;
    QObject* last_sender = nullptr;
    // The type check makes the cast below valid. Other events still go to QObject, which needs
    // them for its own work, such as queued calls and deferred deletion.
    bool event(QEvent* e) override {
        if (e->type() != YB_GEVENT_TYPE) return QObject::event(e);
        ++seen;
        last_sender = static_cast<yb_gEvent*>(e)->sender;
        return true;
    }
};

TEST(GuiEvent, PostedOnceToItsReceiverAndLeavesItsObjects) {
    Counter parent;
    auto* receiver = new Counter;
    receiver->setParent(&parent);
    auto* argument = new QObject;
    // The event must be on the heap, because postEvent takes ownership and Qt deletes it after
    // delivery. Nothing reaches the receiver until the queue is flushed.
    QCoreApplication::postEvent(receiver, new yb_gEvent(YB_GEVENT_GUI, &parent, argument, USER));
    EXPECT_EQ(0, receiver->seen);
    QCoreApplication::sendPostedEvents();
    // The second flush shows that the event left the queue with the first one: seen stays at 1.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(1, receiver->seen);
    EXPECT_EQ(0, parent.seen);
    EXPECT_EQ(&parent, receiver->last_sender);
    // The event is already deleted here. Writing to the argument shows that its destructor left
    // the object alone, so whoever created the argument must delete it.
    argument->setObjectName(QStringLiteral("still alive"));
    delete argument;
}

TEST(TypedValue, KindsAndDefaults) {
    yb_gGenericObject empty;
    EXPECT_EQ(0, empty.kind);
    EXPECT_EQ(0, empty.secondInt);
    EXPECT_EQ(-1, empty.thirdInt);
    EXPECT_EQ(nullptr, empty.text);
    EXPECT_TRUE(empty.string.isNull());
    EXPECT_TRUE(empty.dateTime.isNull());
    EXPECT_EQ(0, empty.by_user);

    EXPECT_EQ(1, yb_gGenericObject(7).kind);
    EXPECT_EQ(2, yb_gGenericObject(true).kind);
    EXPECT_EQ(3, yb_gGenericObject('c').kind);
    EXPECT_EQ(4, yb_gGenericObject("text").kind);
    EXPECT_EQ(5, yb_gGenericObject(QStringLiteral("s")).kind);
    EXPECT_EQ(6, yb_gGenericObject(QDateTime::currentDateTime()).kind);
    // The casts choose the constructor, as a bare nullptr would fit several. The kind comes from
    // the static type, so a null element or list still has its own kind.
    EXPECT_EQ(9, yb_gGenericObject(static_cast<yb_elem*>(nullptr)).kind);
    EXPECT_EQ(10, yb_gGenericObject(static_cast<yb_list*>(nullptr)).kind);
    EXPECT_EQ(11, yb_gGenericObject(static_cast<void*>(&empty)).kind);
    EXPECT_EQ(12, yb_gGenericObject(uint32_t{42}).kind);
    // A plain int already means kind 1, so kinds 7 and 8 come from factory functions. They return
    // heap objects that the caller owns, hence the unique_ptr.
    std::unique_ptr<yb_gGenericObject> second(yb_gGenericObject::newSecondInt(5));
    std::unique_ptr<yb_gGenericObject> third(yb_gGenericObject::newThirdInt(6));
    EXPECT_EQ(7, second->kind);
    EXPECT_EQ(5, second->secondInt);
    EXPECT_EQ(8, third->kind);
    EXPECT_EQ(6, third->thirdInt);
    EXPECT_EQ(0, third->by_user);

    yb_gGenericObject null_text(static_cast<const char*>(nullptr));
    EXPECT_EQ(4, null_text.kind);
    EXPECT_EQ(nullptr, null_text.text);
}

// A copy duplicates the text and takes by_user, but leaves the QObject side behind: it has no
// parent and no name. A list is copied as a pointer only.
TEST(TypedValue, CopiesOwnTheirTextAndShareLists) {
    QObject owner;
    owner.setObjectName(QStringLiteral("owner"));
    auto* source = new yb_gGenericObject("a text");
    source->setParent(&owner);
    source->setObjectName(QStringLiteral("named"));
    source->by_user = 1;
    auto* copy = new yb_gGenericObject(*source);
    EXPECT_EQ(4, copy->kind);
    EXPECT_NE(source->text, copy->text);
    EXPECT_EQ(1, copy->by_user);
    EXPECT_EQ(nullptr, copy->parent());
    EXPECT_TRUE(copy->objectName().isEmpty());
    // Deleting the source first means the text can only be read below if the copy has its own
    // buffer. It also takes the source off its parent, so owner does not delete it again.
    delete source;
    EXPECT_STREQ("a text", copy->text);
    delete copy;

    PLIST list = yb_list_newlist();
    PELEM e = yb_list_addelem(list, nullptr);
    yb_list_addprop(e, "NAME", "value");
    {
        yb_gGenericObject a(list);
        yb_gGenericObject b(a);
        EXPECT_EQ(10, b.kind);
        EXPECT_EQ(list, b.list);
        EXPECT_EQ(0, b.by_user);
    }
    // Both values are gone by now and the list is still intact: neither destructor frees it, so it
    // is deleted exactly once, by its creator.
    EXPECT_EQ(1, yb_list_count(list));
    EXPECT_STREQ("value", yb_list_getprop(yb_list_elem_at(list, 0), "NAME"));
    yb_list_del(list);

    // 4000000000 exceeds the largest signed 32-bit value, 2147483647, so a detour through int
    // would show up as a different number.
    yb_gGenericObject id(uint32_t{4000000000u});
    EXPECT_EQ(4000000000u, yb_gGenericObject(id).uintValue);
}

// Sends a typed value by value from a worker thread to the GUI thread.
class Sender : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void value(ybgobj v, int tag);
};

class Receiver : public QObject {
    Q_OBJECT
public:
    int kind = -1;
    std::string text;
    uint8_t by_user = 0;
    int calls = 0;
public Q_SLOTS:
    void take(ybgobj v, int) {
        ++calls;
        kind = v.kind;
        // The text is taken into a std::string because v and its buffer end with the call. The
        // null check is needed since building a std::string from a null pointer is undefined.
        text = v.text ? v.text : "";
        by_user = v.by_user;
    }
};

TEST(TypedValue, ThroughAQueuedSignal) {
    ASSERT_NE(0, qRegisterMetaType<yb_gGenericObject>("ybgobj"));
    EXPECT_EQ(QMetaType::fromType<yb_gGenericObject>(), QMetaType::fromName("ybgobj"));
    Sender sender;
    Receiver receiver;
    QObject::connect(&sender, &Sender::value, &receiver, &Receiver::take, Qt::QueuedConnection);
    // The thread is joined at once, so v is destroyed before the slot runs. What the slot receives
    // must come from the copy stored in the queued call, made while v was still alive.
    std::thread([&] {
        yb_gGenericObject v("queued");
        v.by_user = 1;
        Q_EMIT sender.value(v, 1);
    }).join();
    EXPECT_EQ(0, receiver.calls);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(1, receiver.calls);
    EXPECT_EQ(4, receiver.kind);
    EXPECT_EQ("queued", receiver.text);
    EXPECT_EQ(1, receiver.by_user);
}

}  // namespace

#include "test_event.moc"
