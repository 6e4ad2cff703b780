// The data key of backup streams: raw bytes in a file of the security folder whose first 16
// bytes key the cipher. The file's name is the preference CLIENT_CRYPTKEY_FILE (one file name),
// else "client_key.pem". A missing or empty file is replaced by 128 random bytes.
#pragma once
#include "bk_stream.h"

enum {
    BK_KEY_UNUSABLE = -1,  // encryption is wanted but no key or cipher can be had
    BK_KEY_CLEAR = 0,      // CLIENT_NOCRYPT turns encryption off
    BK_KEY_READY = 1,
};

// True for the CLIENT_NOCRYPT values that turn encryption off: exactly "1", "YES" or "OUI".
bool bk_nocrypt(const char* value);

// Reads the key file at path: at most 1024 bytes, the first 16 of them the key (missing bytes
// zero). 1 when read, 0 when the file is missing or empty, -1 when it cannot be read.
int bk_key_read(const char* path, BkKey* key);

// Loads the data key as the workers do: CLIENT_NOCRYPT, then the key file (created when missing
// or empty), then the cipher. BK_KEY_READY with key filled, BK_KEY_CLEAR, or BK_KEY_UNUSABLE.
int bk_key_load(BkKey* key);
