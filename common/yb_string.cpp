/*
 * Helpers that copy, search, split, join and change the case of C strings. Results that are
 * pointers are newly allocated and belong to the caller, while the case functions edit the text in
 * place. The two splitters differ in ownership: str_split returns a single block, str_cut one
 * block per word plus the array.
 */
#include "yb_string.h"

#include <cstring>
#include <string>
#include <vector>

#include "yb_log.h"
#include "yb_mem.h"

char* str_sub(const char* text, unsigned start, unsigned end) {
    if (!text || start > end) return nullptr;
    // Both bounds are inclusive: start 2 and end 4 copy 3 bytes. They must lie within the text, as
    // its length is not checked here. Widening first keeps the sum from wrapping in unsigned where
    // size_t is larger.
    size_t n = static_cast<size_t>(end) - start + 1;
    char* out = static_cast<char*>(yb_malloc(n + 1));
    if (!out) {
        YB_LOG(8, "Error allocating memory");
        return nullptr;
    }
    memcpy(out, text + start, n);
    out[n] = '\0';
    return out;
}

// Returns the byte offset of the first case-sensitive match, or -1; an empty pattern matches at 0.
int str_istr(const char* text, const char* pattern) {
    if (!text || !pattern) return -1;
    const char* hit = strstr(text, pattern);
    return hit ? static_cast<int>(hit - text) : -1;
}

char** str_split(const char* text, const char* delims) {
    YB_LOG(8, "Enterring");
    // One block holds the pointer array followed by the private copy of the text that the
    // tokens point into, so releasing the array releases the tokens too.
    std::vector<std::pair<size_t, size_t>> tokens;  // offset, length
    size_t len = 0;
    if (text && delims) {
        len = strlen(text);
        size_t i = 0;
        while (i < len) {
            // Skipping a whole run of delimiters means no empty tokens: ",a,,bc" split at ","
            // records (1,1) and (4,2). Null text or delims leaves the list empty and yields an
            // array holding only the null end mark.
            i += strspn(text + i, delims);
            if (i >= len) break;
            size_t n = strcspn(text + i, delims);
            tokens.emplace_back(i, n);
            i += n;
        }
    }
    size_t array_bytes = (tokens.size() + 1) * sizeof(char*);
    char** out = static_cast<char**>(yb_malloc(array_bytes + len + 1));
    if (!out) {
        YB_LOG(8, "Error allocating memory");
        YB_BADEND(8);
        return nullptr;
    }
    char* copy = reinterpret_cast<char*>(out) + array_bytes;
    if (len) memcpy(copy, text, len);
    copy[len] = '\0';
    size_t k = 0;
    for (auto [off, n] : tokens) {
        // For a token at the end of the text this index is len, the terminator's own byte, so the
        // write stays inside the block.
        copy[off + n] = '\0';
        out[k++] = copy + off;
    }
    out[k] = nullptr;
    YB_LOG(8, "Normal end");
    return out;
}

// Splits at spaces, tabs and carriage returns; a newline stays part of its word. Null comes back
// for text without words as well as for a failure.
char** str_cut(const char* text) {
    YB_LOG(8, "Enterring");
    if (!text) {
        YB_BADEND(8);
        return nullptr;
    }
    auto is_sep = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::vector<std::string> words;
    for (const char* p = text; *p;) {
        while (*p && is_sep(*p)) ++p;
        const char* b = p;
        while (*p && !is_sep(*p)) ++p;
        if (p > b) words.emplace_back(b, p);
    }
    if (words.empty()) {
        YB_LOG(8, "Normal end");
        return nullptr;
    }
    char** out = static_cast<char**>(yb_malloc((words.size() + 1) * sizeof(char*)));
    if (!out) {
        YB_BADEND(8);
        return nullptr;
    }
    size_t k = 0;
    for (auto& w : words) {
        out[k] = yb_mem_copy(w.c_str());
        if (!out[k]) {
            // Words 0 to k-1 are already allocated, so they are released before the array that
            // points to them.
            for (size_t j = 0; j < k; ++j) yb_free(out[j]);
            yb_free(out);
            YB_BADEND(8);
            return nullptr;
        }
        ++k;
    }
    out[k] = nullptr;
    YB_LOG(8, "Normal end");
    return out;
}

char* str_concat(char** items, const char* sep) {
    YB_LOG(8, "Enterring");
    if (!items) {
        YB_BADEND(8);
        return nullptr;
    }
    std::string joined;
    bool any = false;
    for (char** p = items; *p; ++p) {
        if (!**p) continue;
        joined += *p;
        // The separator follows every kept item, the last one too: "a", "", "b" with "," gives
        // "a,b,".
        if (sep) joined += sep;
        any = true;
    }
    if (!any) {
        YB_LOG(8, "Normal end");
        return nullptr;
    }
    char* out = yb_mem_copy(joined.c_str());
    if (!out) {
        YB_BADEND(8);
        return nullptr;
    }
    YB_LOG(8, "Normal end");
    return out;
}

// Changes only ASCII letters, whatever the locale, so bytes of multibyte characters stay intact.
void yb_str_tolower(char* text) {
    if (!text) return;
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

void yb_str_toupper(char* text) {
    if (!text) return;
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}
