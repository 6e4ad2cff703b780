// The headers that nearly every test program includes: GoogleTest and the standard library
// parts the tests use most. Compiled once per build into a precompiled header that every test
// program reuses (see kelno_test_pch in the top CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>
