// Holds the shared Qt precompiled header (see kelno_qt_pch in the top CMakeLists.txt).
