// Lines and tokens of the ASCII form: comments from "#" on are dropped,
// blank lines skipped, and a line splits at white space or at one separator
// character, with double quotes protecting separators.
#include <cstring>
#include <limits>

#include "gri_internal.h"

namespace {

bool is_separator(int c, int sep) { return sep ? c == sep : gri_is_white(c); }

// Removes one pair of matching single or double quotes around a token.
char *unquote(char *t)
{
    size_t n = std::strlen(t);
    if (n >= 2 && (t[0] == '"' || t[0] == '\'') && t[n - 1] == t[0]) {
        t[n - 1] = '\0';
        return gri_strip(t + 1);
    }
    return t;
}

}  // namespace

int gri_str_tokenize(gri_token *tok, const char *line, const char *sep, int max)
{
    if (!tok) return 0;
    if (max <= 0 || max > GRI_MAX_TOKENS) max = GRI_MAX_TOKENS;
    int sc = (sep && *sep) ? (unsigned char)sep[0] : 0;

    gri_strncpy(tok->buf, line ? line : "", GRI_TOKEN_BUF_LEN);
    gri_strip_buf(tok->buf);
    tok->num_toks = 0;
    for (int i = 0; i < GRI_MAX_TOKENS; i++) tok->toks[i] = nullptr;
    if (!*tok->buf) return 0;

    int n = 0;
    char *start = tok->buf;
    for (;;) {
        tok->toks[n++] = start;
        if (n >= max) break;  // the rest of the line belongs to the last token
        bool quoted = false;
        char *p = start;
        for (; *p; p++) {
            if (*p == '"')
                quoted = !quoted;
            else if (!quoted && is_separator((unsigned char)*p, sc))
                break;
        }
        if (!*p) break;
        *p = '\0';
        for (char *e = p; e > start && gri_is_white((unsigned char)e[-1]);) *--e = '\0';
        for (p++; *p && gri_is_white((unsigned char)*p); p++) {}
        start = p;
    }
    for (int i = 0; i < n; i++) tok->toks[i] = unquote(tok->toks[i]);
    tok->num_toks = n;
    return n;
}

char *gri_read_line(std::istream *fp, char *buf, size_t len)
{
    if (!fp || !buf || len == 0) return nullptr;
    const std::streamsize size = len > (size_t)std::numeric_limits<std::streamsize>::max()
                                     ? std::numeric_limits<std::streamsize>::max()
                                     : (std::streamsize)len;
    for (;;) {
        fp->getline(buf, size);
        if (fp->fail()) {
            if (fp->gcount() == 0 || fp->bad()) return nullptr;
            // Longer than the buffer: keep what fits, drop the rest of the line.
            fp->clear(fp->rdstate() & ~std::ios::failbit);
            fp->ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        char *hash = std::strchr(buf, '#');
        if (hash) *hash = '\0';
        char *s = gri_strip(buf);
        if (*s) return s;
        if (fp->eof()) return nullptr;
    }
}

int gri_read_toks(std::istream *fp, gri_token *tok, int max)
{
    char line[GRI_TOKEN_BUF_LEN];
    char *s = gri_read_line(fp, line, sizeof line);
    if (!s) return -1;
    return gri_str_tokenize(tok, s, nullptr, max);
}
