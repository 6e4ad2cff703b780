// Typed connections to an owner found at run time: the owner is any object that takes on a
// role, a small interface (yb_gSortHost, yb_gPageSwitcher ...) whose member the signal calls.
//
// The role is looked up again at every call, as Qt looks up a slot by name: while the receiver
// is being destroyed (a child that it deletes may still emit) its dynamic type has lost the
// role and the call is dropped instead of reaching a half-destroyed object.
#pragma once
#include <QMetaObject>
#include <QObject>

// Connects signal of sender to call on receiver, with receiver as the context (the call runs
// in its thread, queued when the signal comes from another, and the connection ends with it).
// Connects nothing, and answers an invalid connection, when sender is null or receiver does
// not take on the role Host.
template <class Sender, class Owner, class... SignalArgs, class Host, class... HostArgs>
QMetaObject::Connection yb_gConnectRole(Sender* sender, void (Owner::*signal)(SignalArgs...),
                                        QObject* receiver, void (Host::*call)(HostArgs...)) {
    if (!sender || !dynamic_cast<Host*>(receiver)) return {};
    return QObject::connect(sender, signal, receiver, [receiver, call](SignalArgs... args) {
        if (auto* host = dynamic_cast<Host*>(receiver)) (host->*call)(args...);
    });
}
