// Holds a precompiled header of the test programs (see kelno_test_pch in the top CMakeLists.txt).
