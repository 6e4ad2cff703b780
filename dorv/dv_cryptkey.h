// The user's content key file, for every program that reads or writes it: the installation
// windows and the backup workers. Its name is dorv_cryptkey_file(); it holds raw bytes, the
// first 16 of them keying Blowfish-CBC. It is only ever a regular file of its own: a link,
// folder, FIFO or device in its place is refused, never followed or waited on.
#pragma once
#include <openssl/evp.h>

#include <cstddef>

// Blowfish-CBC (the legacy and default providers loaded once for the process); NULL, logged,
// when it cannot be had.
const EVP_CIPHER* dorv_cryptkey_cipher(void);

// Reads at most size bytes of the key file at path (NULL: dorv_cryptkey_file()) into buf. The
// count read (> 0); 0 when the file is missing or empty; -1 when it cannot be read or is not a
// regular file.
int dorv_cryptkey_read(const char* path, unsigned char* buf, size_t size);

// Makes the len bytes the whole key file at path, mode 0600, through a temporary file renamed
// into place: a failed write keeps the key the file held. With path NULL the file is
// dorv_cryptkey_file() and the security folder is made (0700) when missing; a given path's
// folder must exist. 1, or 0 with errno set.
int dorv_cryptkey_write(const char* path, const unsigned char* data, size_t len);
