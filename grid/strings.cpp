// Strings in the style of NTv2 header fields: 8 characters, blank padded,
// not terminated; trimming, case-blind comparison, copying and the cleaning
// of names and keywords read from a file.
#include <cstring>

#include "gri_internal.h"

int gri_is_white(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

namespace {

int ascii_upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

}  // namespace

char *gri_strip(char *s)
{
    if (!s) return s;
    while (*s && gri_is_white((unsigned char)*s)) s++;
    char *end = s + std::strlen(s);
    while (end > s && gri_is_white((unsigned char)end[-1])) end--;
    *end = '\0';
    return s;
}

char *gri_strip_buf(char *s)
{
    if (!s) return s;
    char *t = gri_strip(s);
    if (t != s) std::memmove(s, t, std::strlen(t) + 1);
    return s;
}

gri_field_text::gri_field_text(const char *field)
{
    gri_strncpy(buf, field, GRI_NAME_LEN + 1);
    text = gri_strip(buf);
}

int gri_strcmp_i(const char *a, const char *b)
{
    if (!a) a = "";
    if (!b) b = "";
    for (;; a++, b++) {
        int ca = ascii_upper((unsigned char)*a);
        int cb = ascii_upper((unsigned char)*b);
        if (ca != cb || !*a || !*b) return ca - cb;
    }
}

int gri_strncpy(char *dst, const char *src, int n)
{
    if (!dst || n < 1) return 0;
    int i = 0;
    if (src)
        for (; i < n - 1 && src[i]; i++) dst[i] = src[i];
    dst[i] = '\0';
    return i;
}

char *gri_strcpy_pad(char *dst, const char *src)
{
    if (!dst) return dst;
    int i = 0;
    if (src)
        for (; i < GRI_NAME_LEN && src[i]; i++) dst[i] = src[i];
    for (; i < GRI_NAME_LEN; i++) dst[i] = ' ';
    return dst;
}

// Control bytes (and, as signed chars, every byte from 128 up) show as a
// caret and the byte plus 64, the usual notation of terminals.
char *gri_printable(char *out, const char *field)
{
    if (!out) return out;
    char *p = out;
    for (int i = 0; field && i < GRI_NAME_LEN; i++) {
        signed char c = (signed char)field[i];
        if (c <= 31) {
            *p++ = '^';
            *p++ = (char)(((unsigned char)field[i] + 64) & 0xff);
        } else {
            *p++ = field[i];
        }
    }
    *p = '\0';
    return out;
}

// Keywords (text false) keep only upper-case letters, blanks and
// underscores; names and free text (text true) keep every printable byte.
// The first byte that cannot stay ends the field: it and the rest become
// blanks.
int gri_cleanup_str(GRI_HDR *hdr, char *dst, const char *src, int text)
{
    int bits = 0;
    bool stop = false;
    if (!dst) return 0;
    for (int i = 0; i < GRI_NAME_LEN; i++) {
        int c = src ? (unsigned char)src[i] : ' ';
        if (stop) {
            dst[i] = ' ';
        } else if (c < 32 || c > 127) {
            dst[i] = ' ';
            stop = true;
            bits |= GRI_FIX_UNPRINTABLE_CHAR;
        } else if (c == ' ' || c == '_' || (c >= 'A' && c <= 'Z')) {
            dst[i] = (char)c;
        } else if (text) {
            dst[i] = (char)c;
        } else if (c >= 'a' && c <= 'z') {
            dst[i] = (char)ascii_upper(c);
            bits |= GRI_FIX_NAME_LOWERCASE;
        } else {
            dst[i] = ' ';
            stop = true;
            bits |= GRI_FIX_NAME_NOT_ALPHA;
        }
    }
    if (hdr) hdr->fixed |= bits;
    return bits;
}
