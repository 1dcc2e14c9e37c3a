// The sub-grid tree: each active record is linked to its parent (named by
// PARENT, compared without regard to case), to its first child and to its
// next sibling; top-level records form the chain from first_parent.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "gri_internal.h"

namespace {

constexpr char NONE_NAME[GRI_NAME_LEN + 1] = "NONE    ";
constexpr char BLANK_NAME[GRI_NAME_LEN + 1] = "        ";

enum walk_state { UNSEEN = 0, ON_PATH = 1, ENDS_AT_TOP = 2 };

// Upper-cased name as the key of the lowest-index record of that name.
std::string name_key(const char *name)
{
    std::string key(name, strnlen(name, GRI_NAME_LEN));
    for (char &c : key)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return key;
}

// Every chain of parents must end at a top-level record.  Allocation
// failures throw std::bad_alloc, which gri_fix_ptrs reports.
int check_loops(GRI_HDR *hdr)
{
    std::vector<unsigned char> state(hdr->num_recs, UNSEEN);
    int rc = GRI_ERR_OK;
    for (int i = 0; i < hdr->num_recs && rc == GRI_ERR_OK; i++) {
        GRI_REC *r = &hdr->recs[i];
        while (r && r->active && state[r->rec_num] == UNSEEN) {
            state[r->rec_num] = ON_PATH;
            r = r->parent;
        }
        if (r && state[r->rec_num] == ON_PATH) rc = GRI_ERR_PARENT_LOOP;
        for (GRI_REC *s = &hdr->recs[i]; s && state[s->rec_num] == ON_PATH; s = s->parent)
            state[s->rec_num] = ENDS_AT_TOP;
    }
    return rc;
}

int link_parents(GRI_HDR *hdr, const std::unordered_map<std::string, int> &first_of)
{
    GRI_REC *last_top = nullptr;
    for (int i = 0; i < hdr->num_recs; i++) {
        GRI_REC *rec = &hdr->recs[i];
        if (!rec->active) continue;
        rec->parent = rec->sub = rec->next = nullptr;
        if (std::memcmp(rec->record_name, BLANK_NAME, GRI_NAME_LEN) == 0)
            hdr->fixed |= GRI_FIX_BLANK_SUBFILE_NAME;

        bool top = gri_strcmp_i(rec->parent_name, NONE_NAME) == 0;
        if (!top) {
            if (gri_strcmp_i(rec->parent_name, rec->record_name) == 0)
                return GRI_ERR_INVALID_PARENT_NAME;
            // Its own name was refused above, so the first record of that
            // name is another one.
            auto it = first_of.find(name_key(rec->parent_name));
            if (it != first_of.end()) rec->parent = &hdr->recs[it->second];
            if (rec->parent) {
                rec->parent->num_subs++;
                continue;
            }
            if (std::memcmp(rec->parent_name, BLANK_NAME, GRI_NAME_LEN) != 0)
                return GRI_ERR_PARENT_NOT_FOUND;
            // A blank PARENT makes a top-level record.
            std::memcpy(rec->parent_name, NONE_NAME, GRI_NAME_LEN + 1);
            if (hdr->subfiles) std::memcpy(hdr->subfiles[i].s_parent, NONE_NAME, GRI_NAME_LEN);
            hdr->fixed |= GRI_FIX_BLANK_PARENT_NAME;
        }
        hdr->num_parents++;
        if (last_top)
            last_top->next = rec;
        else
            hdr->first_parent = rec;
        last_top = rec;
    }
    return GRI_ERR_OK;
}

// Children follow array order: each is appended after the last one found.
void link_children(GRI_HDR *hdr)
{
    std::vector<GRI_REC *> last_child(hdr->num_recs, nullptr);
    for (int i = 0; i < hdr->num_recs; i++) {
        GRI_REC *rec = &hdr->recs[i];
        if (!rec->active || !rec->parent) continue;
        GRI_REC *p = rec->parent;
        if (last_child[p->rec_num])
            last_child[p->rec_num]->next = rec;
        else
            p->sub = rec;
        last_child[p->rec_num] = rec;
    }
}

}  // namespace

int gri_fix_ptrs(GRI_HDR *hdr)
{
    if (!hdr || !hdr->recs || hdr->num_recs <= 0) return GRI_ERR_HDRS_NOT_READ;
    hdr->num_parents = 0;
    hdr->first_parent = nullptr;
    for (int i = 0; i < hdr->num_recs; i++) {
        hdr->recs[i].num_subs = 0;
        hdr->recs[i].rec_num = i;
    }
    try {
        std::unordered_map<std::string, int> first_of;
        for (int i = 0; i < hdr->num_recs; i++)
            if (hdr->recs[i].active) first_of.emplace(name_key(hdr->recs[i].record_name), i);
        int rc = link_parents(hdr, first_of);
        if (rc != GRI_ERR_OK) return rc;
        if (hdr->num_parents == 0) return GRI_ERR_NO_TOP_LEVEL_PARENT;
        rc = check_loops(hdr);
        if (rc != GRI_ERR_OK) return rc;
        link_children(hdr);
    } catch (...) {
        return GRI_ERR_NO_MEMORY;
    }
    return GRI_ERR_OK;
}
