// Typed connections to an owner in a role: the call reaches the owner's member with the
// signal's arguments, in the owner's thread; an owner in no such role gets no connection; and a
// child that emits while its owner is being destroyed does not reach the half-destroyed owner.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QWidget>

#include <string>
#include <thread>
#include <vector>

#include "guitest.h"
#include "yb_gConnectRole.h"

namespace {

class Listener {
public:
    virtual void heard(int value, const QString& text) = 0;

protected:
    ~Listener() = default;
};

struct Call {
    int value;
    std::string text;
    bool owner_thread;
};

// Shared, so that calls made while an owner dies are still seen.
std::vector<Call>& calls() {
    static std::vector<Call> all;
    return all;
}

// A widget, as the owners are: QWidget deletes its children before QObject drops the owner's
// connections.
class Owner : public QWidget, public Listener {
    Q_OBJECT
public:
    void heard(int value, const QString& text) override {
        calls().push_back({value, text.toStdString(), QThread::currentThread() == thread()});
    }
};

class Speaker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool say_when_destroyed = false;
    ~Speaker() override {
        if (say_when_destroyed) Q_EMIT said(99, QStringLiteral("last words"));
    }
Q_SIGNALS:
    void said(int value, QString text);
};

TEST(ConnectRole, OwnerInTheRoleHearsWithTheArgumentsInItsThread) {
    calls().clear();
    Owner owner;
    Speaker speaker;
    ASSERT_TRUE(yb_gConnectRole(&speaker, &Speaker::said, &owner, &Listener::heard));
    Q_EMIT speaker.said(1, QStringLiteral("direct"));
    ASSERT_EQ(1u, calls().size());
    EXPECT_EQ(1, calls()[0].value);
    EXPECT_EQ("direct", calls()[0].text);

    // From another thread the call is queued into the owner's.
    std::thread([&] { Q_EMIT speaker.said(2, QStringLiteral("queued")); }).join();
    EXPECT_EQ(1u, calls().size());
    ASSERT_TRUE(gt::wait_until([] { return calls().size() == 2; }));
    EXPECT_EQ(2, calls()[1].value);
    EXPECT_TRUE(calls()[1].owner_thread);
}

TEST(ConnectRole, NoRoleNoSenderOrNoOwnerConnectsNothing) {
    calls().clear();
    QObject plain;
    Owner owner;
    Speaker speaker;
    EXPECT_FALSE(yb_gConnectRole(&speaker, &Speaker::said, &plain, &Listener::heard));
    EXPECT_FALSE(yb_gConnectRole(&speaker, &Speaker::said, nullptr, &Listener::heard));
    EXPECT_FALSE(yb_gConnectRole(static_cast<Speaker*>(nullptr), &Speaker::said, &owner,
                                 &Listener::heard));
    Q_EMIT speaker.said(3, QString());
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls().empty());
}

TEST(ConnectRole, ChildEmittingWhileItsOwnerDiesReachesNoHalfDestroyedOwner) {
    calls().clear();
    auto* owner = new Owner;
    auto* speaker = new Speaker(owner);
    speaker->say_when_destroyed = true;
    ASSERT_TRUE(yb_gConnectRole(speaker, &Speaker::said, owner, &Listener::heard));
    // The widget deletes its children after the owner's own destructors have run: by then the
    // owner has lost the role.
    delete owner;
    EXPECT_TRUE(calls().empty());

    // A child deleted while its owner stands is heard as usual.
    calls().clear();
    Owner whole;
    auto* child = new Speaker(&whole);
    child->say_when_destroyed = true;
    yb_gConnectRole(child, &Speaker::said, &whole, &Listener::heard);
    delete child;
    ASSERT_EQ(1u, calls().size());
    EXPECT_EQ("last words", calls()[0].text);
}

}  // namespace

#include "test_connect_role.moc"
