// The precompiled header of the test programs of the graphical libraries: the test programs'
// own set and the Qt headers of the project's Qt targets.
#pragma once

#include "test_pch.h"
#include "qt_pch.h"
