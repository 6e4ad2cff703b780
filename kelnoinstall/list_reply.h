// The reply check of the pages whose success carries a record list: page_reply_check, and a
// refusal that carries a list in second place (a list where its reason belongs) is malformed
// as well, traced as a bad type.
#pragma once
#include <QString>

#include "page_reply.h"

class QObject;

int list_reply_check(QObject* arg, const char* trans, const char* where, QString* refusal);
