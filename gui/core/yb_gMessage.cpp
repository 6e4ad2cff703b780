/*
 * Takes the runnable Call out of the request once, at construction, so the worker's copy does not
 * depend on the guarded payload pointer later.
 */
#include "yb_gMessage.h"

#include "yb_log.h"

yb_gMessage::yb_gMessage(yb_gDispatcher* dispatcher_, QObject* from_, QObject* to_, int type_,
                         int code_, QObject* payload_)
    : QObject(nullptr),
      dispatcher(dispatcher_),
      from(from_),
      to(to_),
      type(type_),
      code(code_),
      payload(payload_) {
    YB_LOG_AS("yb_gMessage::yb_gMessage", 7, "Entering");
    const yb_gTra* request = qobject_cast<const yb_gTra*>(payload_);
    // A payload that is null or no yb_gTra gets a default-constructed Call.
    call = request ? request->call() : std::make_unique<yb_gTra::Call>();
    YB_LOG_AS("yb_gMessage::yb_gMessage", 7, "Exiting");
}

yb_gMessage::~yb_gMessage() {
    YB_LOG_AS("yb_gMessage::~yb_gMessage", 7, "Entering");
    dispatcher = nullptr;
    to = nullptr;
    YB_LOG_AS("yb_gMessage::~yb_gMessage", 7, "Exiting");
}
