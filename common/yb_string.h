// Sub-strings, splitting, joining and case conversion. Results belong to the caller.
#pragma once

char* str_sub(const char* text, unsigned start, unsigned end);
int str_istr(const char* text, const char* pattern);
// Tokens of text between delimiters; release only the array with yb_free.
char** str_split(const char* text, const char* delims);
// Words separated by blanks, tabs and carriage returns; release each word and the array.
char** str_cut(const char* text);
char* str_concat(char** items, const char* sep);
void yb_str_tolower(char* text);
void yb_str_toupper(char* text);
