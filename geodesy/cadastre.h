// Cadastral conversion: a point given in the Cassini-Soldner plane
// coordinates of the cadastral system (Bessel ellipsoid, origin Monte Mario)
// is carried to Roma 40 latitude and longitude on Hayford, to Gauss-Boaga of
// both zones and, through an NTv2 grid, to UTM on WGS84.  The class `vortiga`
// holds the settings of a run and converts whole CXF exchange files.
#ifndef VORTIGA_CADASTRE_H
#define VORTIGA_CADASTRE_H

#include <fstream>
#include <string>

#include "interpola.h"

#ifndef SWIG
using std::string;
#endif

// Ellipsoids: semi-major axis (m), semi-minor axis (m), e2.
#define awgs84 6378137.0
#define bwgs84 6356752.31414
#define e2wgs84 0.00669438002301188
#define ahi 6378388.0
#define bhi 6356911.946
#define e2hi 0.006722670062316669

// Input angle units.
#define i_u_s 0
#define i_u_r 1
#define i_u_c 2
#define i_u_d 3

// Operation bits.
#define dapianeapiane 1
#define dapianeageogr 2
#define dageograpiane 4
#define dageograagegr 8
#define daCSafila 256

// Angle format bits.
#define ddd_mm_ss 16
#define ddd_dddd 32

// Output formats of a batch run.
#define o_u_s 0
#define o_u_r 1
#define o_u_c 2
#define o_u_d 3
#define o_u_p 4

// Gauss-Boaga zones.
#define FUSO_OVEST 1
#define FUSO_EST 2

// One point through every system.  Angles in decimal degrees except
// lo2000 / fi2000, which are packed sexagesimal.
struct _POINT {
    double estcs;    // Cassini-Soldner east from the origin, m
    double nordcs;   // Cassini-Soldner north from the origin, m
    double locs;     // longitude on Bessel, from the origin's meridian reference
    double fics;     // latitude on Bessel
    double logb;     // Roma 40 longitude east of Greenwich (Hayford)
    double figb;     // Roma 40 latitude (Hayford)
    double estgbFE;  // Gauss-Boaga east zone
    double nordgbFE;
    double estgbFO;  // Gauss-Boaga west zone
    double nordgbFO;
    double lo2000;  // WGS84 / ETRF2000 longitude, packed sexagesimal
    double fi2000;  // WGS84 / ETRF2000 latitude, packed sexagesimal
    double estUTM;
    double nordUTM;
    int fuso;  // UTM zone: 32, 33, 34, or 0 when none applies
};
typedef struct _POINT _point;

class vortiga {
public:
    vortiga();
    vortiga(double x, double y, int op);
    ~vortiga();

    double EstCS;
    double NordCS;
    double fiCS;
    double laCS;
    double Est_festGB;
    double Est_fovestGB;
    double Nord_festGB;
    double Nord_fovestGB;
    double fiGB;
    double laGB;
    string messaggio;
    string nomefilecxf;  // CXF input
    string nomefilelog;  // log of the run
    string nomefileout;  // converted CXF output
    string cartellageo;  // grid file, or folder holding grid files
    string file_gsb;     // grid file chosen by the last run
    bool ses;
    bool rad;
    bool deg;
    bool cent;
    bool piane;
    int op;

    // Converts every coordinate pair of a CXF file to UTM through an NTv2
    // grid; false only when the log cannot be opened, the grid location does
    // not exist or a path is missing.
    bool calcolaCXFC(string cxf, string out, string log, string geo, int format);
    bool calcolaCXF(char *cxf, char *out, char *log, char *geo, int format);
};

// Cassini-Soldner plane to geographic and Gauss-Boaga; angles packed sexagesimal.
void calcolo(double &est, double &nord, double &laCS, double &fiCS, double &estFE, double &nordFE,
             double &estFO, double &nordFO, double &laGB, double &fiGB);
// utm false: Cassini-Soldner to geographic and Gauss-Boaga (decimal degrees);
// utm true: fi2000 / lo2000 to UTM.
void calcolo(_POINT &p, bool utm = false);
// Gauss-Boaga of one zone (FUSO_OVEST or FUSO_EST) of a Cassini-Soldner point.
bool calcolaunpunto(double est, double nord, int fuso, double &estGB, double &nordGB);
// Cassini-Soldner point to UTM through the grid (north first, in and out);
// with no grid given, the grid file nomefilegriglia is loaded for this call.
bool calcolaunpunto(GRI_HDR *hdr, double nord, double est, double &nordUTM, double &estUTM,
                    int &fuso);
// Cassini-Soldner latitude and longitude of a plane point, packed sexagesimal.
bool DaPianeCSaFiLa(double est, double nord, double &la, double &fi, string &msg);

// Reserved: return 0 and write nothing.
int la_fiCS_la_fiGB(double la, double fi, int unit, double &la2, double &fi2);
int la_fiCS_est_nordCS(double la, double fi, int unit, double &est, double &nord);
int la_fiGB_est_nordGB(double la, double fi, int unit, double &est, double &nord);
int est_nordCS_la_fiCS(double est, double nord, double &la, double &fi);
int est_nordGB_la_fiGB(double est, double nord, double &la, double &fi);

// The text without any blank.
string removfirstblanck(string s);

#ifndef SWIG
// Output and log of the batch run in progress (one run at a time).
extern std::ofstream outfile;
extern std::ofstream logfile;
#endif
// Full path of the grid file last chosen by a batch run.
extern string nomefilegriglia;

#endif
