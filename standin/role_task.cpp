// The group role's services handed to a child: "serv_task" and "serv_nattest".
#include "group.h"

int group_hand_over(PSESS) {
    return 0;
}
