// The small value store that stands in for the system registry.
//
// A text file, "/etc/kelno/registry" unless the environment variable KELNO_REGISTRY names
// another, of sections and values:
//     [SOFTWARE\Dorv Software\Kelno]
//     PATH=/opt/kelno
// Blank lines and lines starting with '#' or ';' are ignored; names compare exactly.
//
// Returns: 1 or 0 (ybp_registry_file: the path). Nothing here fails with an errno.
#pragma once
#include <cstddef>

// Path of the registry file in use.
const char* ybp_registry_file();

// 1 when the registry file can be read (a regular file: a FIFO or folder there is refused
// without waiting), else 0.
int ybp_registry_readable();

// Copies the value `name` of section `key` into buf (at most size bytes with its zero).
// Returns 1, or 0 when the file cannot be read, the value is absent or does not fit.
int ybp_registry_get(const char* key, const char* name, char* buf, size_t size);
