// Test probe for the private helpers of the grid library (and the CXF
// batch's number lines), which the module does not export.  Reads one command per line from standard input: fields
// separated by tabs, each field "x" and the hex digits of its bytes; writes one line per command,
// fields hex-encoded and tab separated.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cxf_internal.h"
#include "gri_internal.h"

// Decodes one field by skipping the leading "x" and turning each following pair of hex digits into
// a byte, so "x41" gives "A" and a bare "x" gives an empty string; an odd last digit is dropped.
static std::string unhex(const std::string &h)
{
    std::string s;
    // every field starts with "x" so that empty fields survive the split
    for (size_t i = 1; i + 1 < h.size(); i += 2) s += (char)std::stoi(h.substr(i, 2), nullptr, 16);
    return s;
}

// Writes each byte as two lowercase hex digits, high nibble first, so byte 0xA5 becomes "a5";
// unlike input fields, no "x" comes first.
static std::string hex(const std::string &s)
{
    static const char *digits = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

// The raw bytes of an object, so doubles go back bit for bit.
static std::string bytes_of(const void *p, size_t n) { return std::string((const char *)p, n); }

// The field must hold at least sizeof(double) bytes, which are taken in the host's byte order.
static double as_double(const std::string &raw)
{
    double x;
    std::memcpy(&x, raw.data(), sizeof x);
    return x;
}

// Set by the helper thread once it holds the lock; atomic because the main thread reads it while
// that thread may write it.
static std::atomic<int> entered(0);
static void *enter_in_thread(void *m)
{
    gri_mutex_enter(m);
    entered = 1;
    gri_mutex_leave(m);
    return nullptr;
}

// Two holds from one thread keep another thread out until both are
// released; deleting a lock still held twice releases it.
static std::string mutex_check()
{
    void *m = gri_mutex_create();
    if (!m) return "nolock";
    gri_mutex_enter(m);
    gri_mutex_enter(m);
    gri_mutex_leave(m);
    pthread_t t;
    // The helper tries the lock, which is still held once here; the 50 ms sleep gives it time to
    // get in, so blocked is 1 only if entered is still 0 afterwards.
    pthread_create(&t, nullptr, enter_in_thread, m);
    usleep(50000);
    int blocked = entered == 0;
    // Releasing the last hold lets the waiting thread through, so after the join entered should be
    // 1.
    gri_mutex_leave(m);
    pthread_join(t, nullptr);
    int after = entered == 1;
    gri_mutex_enter(m);
    gri_mutex_enter(m);
    gri_mutex_delete(m);
    // Null locks go through each call too; their results are not looked at, only that the calls
    // return.
    gri_mutex_enter(nullptr);
    gri_mutex_leave(nullptr);
    gri_mutex_delete(nullptr);
    // Two digits: "11" when the lock kept the other thread out while held and let it in once
    // released.
    return std::to_string(blocked) + std::to_string(after);
}

// Runs one decoded command and returns the fields to send back; each command expects its own
// number of arguments in a.
static std::vector<std::string> run(const std::string &cmd, const std::vector<std::string> &a)
{
    // Scratch space for the commands that write into a caller's buffer.
    char buf[4096];
    std::vector<std::string> out;
    if (cmd == "setlocale") {
        out.push_back(std::setlocale(LC_ALL, a[0].c_str()) ? "ok" : "fail");
    } else if (cmd == "dtoa") {
        const char *r = gri_dtoa(buf, as_double(a[0]));
        out.push_back(r ? r : "(null)");
    } else if (cmd == "atod") {
        std::string s = a[0];
        // An empty first argument with a second one after it stands for a null pointer.
        double x = gri_atod(s.empty() && a.size() > 1 ? nullptr : &s[0]);
        out.push_back(bytes_of(&x, sizeof x));
    } else if (cmd == "pair_line") {  // the batch's output line of a pair value, "" when too long
        // Both writers return the length they wrote, which sizes the strings sent back.
        char room[cxf::kPairLineRoom];
        out.push_back(std::string(room, cxf::pair_line(as_double(a[0]), room)));
        out.push_back(std::string(buf, cxf::number_line(as_double(a[0]), buf)));
    } else if (cmd == "dtoi") {
        out.push_back(std::to_string(gri_dtoi(as_double(a[0]))));
    } else if (cmd == "strip") {
        // strcpy stops at the first zero byte, so a field with embedded zeros is cut there.
        std::strcpy(buf, a[0].c_str());
        char *r = gri_strip(buf);
        out.push_back(r);
        // The returned pointer's offset into buf and the buffer over the input's length show where
        // the result starts and what was changed in place.
        out.push_back(std::to_string(r - buf));
        out.push_back(bytes_of(buf, a[0].size()));
    } else if (cmd == "strip_buf") {
        std::strcpy(buf, a[0].c_str());
        out.push_back(gri_strip_buf(buf));
    } else if (cmd == "strcmp_i") {
        out.push_back(std::to_string(gri_strcmp_i(a[0].c_str(), a[1].c_str())));
    } else if (cmd == "strncpy") {
        // Filling with 'x' first makes the 16 bytes sent back show how far the copy wrote and
        // whether it ended with a zero.
        std::memset(buf, 'x', 64);
        int n = gri_strncpy(buf, a[0].c_str(), std::atoi(a[1].c_str()));
        out.push_back(std::to_string(n));
        out.push_back(bytes_of(buf, 16));
    } else if (cmd == "strcpy_pad") {
        std::memset(buf, 'x', 16);
        gri_strcpy_pad(buf, a[0] == "(null)" ? nullptr : a[0].c_str());
        out.push_back(bytes_of(buf, 16));
    } else if (cmd == "printable") {
        out.push_back(gri_printable(buf, a[0].data()));
    } else if (cmd == "cleanup") {
        // The header is zeroed except fixed, set to 256, so the value sent back shows whether the
        // call changed it.
        GRI_HDR *hdr = (GRI_HDR *)std::calloc(1, sizeof(GRI_HDR));
        hdr->fixed = 256;
        char dst[GRI_NAME_LEN + 1] = {0};
        int bits = gri_cleanup_str(hdr, dst, a[1].data(), std::atoi(a[0].c_str()));
        out.push_back(bytes_of(dst, GRI_NAME_LEN + 1));
        out.push_back(std::to_string(bits));
        out.push_back(std::to_string(hdr->fixed));
        std::free(hdr);
    } else if (cmd == "tokenize") {
        gri_token tok;
        const char *sep = a[1] == "(null)" ? nullptr : a[1].c_str();
        int max = std::atoi(a[2].c_str());
        int n = gri_str_tokenize(&tok, a[0].c_str(), sep, max);
        out.push_back(std::to_string(n));
        for (int i = 0; i < n; i++) out.push_back(tok.toks[i]);
        // Slots past the count up to the limit (GRI_MAX_TOKENS when max is zero, negative or above
        // it) must be null; max 3 with 2 tokens checks toks[2] only.
        int lim = (max <= 0 || max > GRI_MAX_TOKENS) ? GRI_MAX_TOKENS : max;
        int nulls = 1;
        for (int i = n; i < lim; i++) nulls &= tok.toks[i] == nullptr;
        out.push_back(nulls ? "nulls" : "garbage");
    } else if (cmd == "read_lines") {
        std::istringstream in(a[0]);
        size_t len = std::strtoul(a[1].c_str(), nullptr, 10);
        // A length of 0 still gets a one-byte buffer, while the call is given len as sent.
        std::vector<char> line(len ? len : 1);
        char *s;
        while ((s = gri_read_line(&in, line.data(), len))) out.push_back(s);
    } else if (cmd == "read_toks") {
        std::istringstream in(a[0]);
        gri_token tok;
        int n;
        while ((n = gri_read_toks(&in, &tok, std::atoi(a[1].c_str()))) >= 0) {
            std::string joined;
            for (int i = 0; i < n; i++) joined += std::string(i ? "|" : "") + tok.toks[i];
            out.push_back(joined);
        }
    } else if (cmd == "swap") {
        std::string b = a[1];
        int size = std::atoi(a[0].c_str());
        // Whole items of the given size; size 8 takes the double swap, otherwise a[2] "f" takes
        // float and anything else int.
        int n = (int)(b.size() / size);
        if (size == 8)
            gri_swap_dbl((double *)&b[0], n);
        else if (a[2] == "f")
            gri_swap_flt((float *)&b[0], n);
        else
            gri_swap_int((int *)&b[0], n);
        out.push_back(b);
    } else if (cmd == "endian") {
        out.push_back(std::to_string(gri_is_big_endian()) + std::to_string(gri_is_ltl_endian()));
    } else if (cmd == "near") {
        double x = as_double(a[0]), y = as_double(a[1]);
        out.push_back(std::to_string(gri_near_eq(x, y)) + std::to_string(gri_near_lt(x, y)) +
                      std::to_string(gri_near_gt(x, y)) + std::to_string(gri_near_le(x, y)) +
                      std::to_string(gri_near_ge(x, y)));
    } else if (cmd == "errmsg") {
        int code = std::atoi(a[0].c_str());
        char msg[GRI_MAX_ERR_LEN];
        const char *with = gri_errmsg(code, msg);
        // The message is fetched with and without a buffer; "buffer" tells whether the call
        // returned the buffer it was given.
        const char *without = gri_errmsg(code, nullptr);
        out.push_back(with);
        out.push_back(with == msg ? "buffer" : "other");
        out.push_back(without);
    } else if (cmd == "mutex") {
        out.push_back(mutex_check());
    } else {
        // Unknown names still answer one line, so the reader stays in step with its commands.
        out.push_back("unknown command");
    }
    return out;
}

// Each input line is one command, its first tab-separated field the name and the rest its
// arguments; an empty line makes an empty name, answered with "unknown command".
int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::string> args;
        std::string cmd;
        std::stringstream ss(line);
        std::string field;
        bool first = true;
        while (std::getline(ss, field, '\t')) {
            if (first)
                cmd = unhex(field);
            else
                args.push_back(unhex(field));
            first = false;
        }
        std::vector<std::string> res = run(cmd, args);
        for (size_t i = 0; i < res.size(); i++) std::cout << (i ? "\t" : "") << hex(res[i]);
        // Flushed after every answer so a process driving the probe through a pipe can read it
        // before sending the next command.
        std::cout << "\n" << std::flush;
    }
    return 0;
}
