// The user's content key: a 16-byte Blowfish key derived from a pass phrase, the key file that
// holds it (raw bytes, "client_key.pem" in the security folder, read by the backup workers too),
// and the reference text that lets a later installation prove a candidate key: a random key
// string encrypted with the key, whose last 16 bytes are the MD5 of the rest.
//
// Plain functions without state. Every buffer returned is allocated with yb_malloc and belongs
// to the caller (yb_free). No pass phrase, key or plaintext ever reaches the log.
#pragma once

// The length of a key string: 128 random bytes and their MD5.
constexpr int KEY_STRING_LEN = 144;
// The length of a content key.
constexpr int KEY_LEN = 16;

// A new key string in a zero-filled 161-byte buffer; *len receives 144. NULL on failure.
unsigned char* key_generate_string(int* len);
// 1 when the last 16 of the len bytes are the MD5 of the others; 0 otherwise, and for fewer
// than 17 bytes.
int key_validate_string(const unsigned char* str, int len);
// The content key of a pass phrase (EVP_BytesToKey: Blowfish-CBC, MD5, no salt, 15 rounds) in
// a zero-filled 24-byte buffer; *len (when given) receives 16. NULL on failure.
unsigned char* key_generate(const char* passphrase, int* len);
// Blowfish-CBC with the first 16 bytes of key, a zero IV and standard padding. The result is
// followed by a zero byte; *outlen receives its length. NULL for an empty input or a failed
// step (for decryption above all a wrong padding: wrong key or damaged input).
unsigned char* key_crypt_string(const unsigned char* in, int inlen, const unsigned char* key,
                                int* outlen);
unsigned char* key_decrypt_string(const unsigned char* in, int inlen, const unsigned char* key,
                                  int* outlen);
// Writes the len bytes as the whole file at path (mode 0600), through a temporary file renamed
// into place, so that a failed write keeps the key the file held. 1, or 0 (NULL path, missing
// folder, write error).
int key_save(const char* path, const unsigned char* data, int len);
// Makes the 16-byte key the key file at path. A file that already holds that key is left as
// it is (not written again); a file that holds anything else is first kept aside under a new
// name "<path>.old-<seconds>[-n]", so that a key earlier backups need is never destroyed. 1, or 0
// (the old file then still at path or aside, never lost).
int key_replace(const char* path, const unsigned char* key);
// Reads at most size bytes of the file at path into buf (not terminated); the count read. 0
// for a NULL argument, a file that cannot be opened or read, and an empty file.
int key_read(const char* path, unsigned char* buf, int size);

// The reference of a key as the main daemon keeps it (ENCRYPTREF): a fresh key string
// encrypted with the 16-byte key, as 304 lowercase hexadecimal digits. NULL on failure.
char* key_reference_hex(const unsigned char* key);
// 1 when the 16-byte key decrypts the hexadecimal reference into a valid key string; 0
// otherwise (a null or malformed reference included).
int key_proves(const unsigned char* key, const char* refhex);
