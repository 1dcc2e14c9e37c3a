// Point conversion chain: Cassini-Soldner plane coordinates of the cadastral
// system to Roma 40 latitude and longitude and to Gauss-Boaga, WGS84 to UTM,
// and the settings object `vortiga`.
#include "cadastre.h"

#include "angles.h"
#include "cadastre_internal.h"
#include "geodesia.h"
#include "geodesia_internal.h"

namespace {

// Results of the common chain: angles packed sexagesimal, plane metres.
struct Chain {
    double fiP, laP;  // on Bessel, longitude from the origin's meridian reference
    double fiH, laH;  // Roma 40 on Hayford, longitude east of Greenwich
    double estFE, nordFE, estFO, nordFO;
};

// Cassini-Soldner (east, north) on Bessel -> Roma 40 on Hayford -> Gauss-Boaga.
Chain run_chain(double est, double nord)
{
    Geodesia cs;
    geo::use_bessel(cs);
    double s, az, azP, sH, azH, azHP, fiP, laP, fiH, laH;
    // x runs along the origin's meridian (north), y at right angles (east).
    cs.Vortiga(geo::kCadastralOriginLat, geo::kCadastralOriginLon, nord, est, s, az, azP, sH, azH,
               azHP, fiP, laP, fiH, laH, i_u_d);

    Chain c;
    c.fiP = daras(fiP);
    c.laP = daras(laP);
    c.fiH = daras(fiH);
    c.laH = daras(laH);

    Geodesia gb;
    gb.NEgb(c.fiH, c.laH, false);  // longitude east of Greenwich
    c.estFE = gb.EstFE;
    c.nordFE = gb.NordFE;
    c.estFO = gb.EstFO;
    c.nordFO = gb.NordFO;
    return c;
}

}  // namespace

void calcolo(_POINT &p, bool utm)
{
    if (utm) {
        Geodesia g;
        cad::project_utm(g, p);
        return;
    }
    Chain c = run_chain(p.estcs, p.nordcs);
    p.locs = dasasd(c.laP);
    p.fics = dasasd(c.fiP);
    p.logb = dasasd(c.laH);
    p.figb = dasasd(c.fiH);
    p.estgbFE = c.estFE;
    p.nordgbFE = c.nordFE;
    p.estgbFO = c.estFO;
    p.nordgbFO = c.nordFO;
}

void calcolo(double &est, double &nord, double &laCS, double &fiCS, double &estFE, double &nordFE,
             double &estFO, double &nordFO, double &laGB, double &fiGB)
{
    Chain c = run_chain(est, nord);
    laCS = c.laP;
    fiCS = c.fiP;
    laGB = c.laH;
    fiGB = c.fiH;
    estFE = c.estFE;
    nordFE = c.nordFE;
    estFO = c.estFO;
    nordFO = c.nordFO;
}

bool calcolaunpunto(double est, double nord, int fuso, double &estGB, double &nordGB)
{
    Chain c = run_chain(est, nord);
    if (fuso == FUSO_OVEST) {
        nordGB = c.nordFO;
        estGB = c.estFO;
    } else if (fuso == FUSO_EST) {
        nordGB = c.nordFE;
        estGB = c.estFE;
    }
    return true;
}

bool DaPianeCSaFiLa(double est, double nord, double &la, double &fi, string &msg)
{
    vortiga v(est, nord, daCSafila | ddd_mm_ss);
    fi = v.fiCS;
    la = v.laCS;
    msg = v.messaggio;
    return true;
}

int la_fiCS_la_fiGB(double, double, int, double &, double &) { return 0; }
int la_fiCS_est_nordCS(double, double, int, double &, double &) { return 0; }
int la_fiGB_est_nordGB(double, double, int, double &, double &) { return 0; }
int est_nordCS_la_fiCS(double, double, double &, double &) { return 0; }
int est_nordGB_la_fiGB(double, double, double &, double &) { return 0; }

vortiga::vortiga()
    : EstCS(0), NordCS(0), fiCS(0), laCS(0), Est_festGB(0), Est_fovestGB(0), Nord_festGB(0),
      Nord_fovestGB(0), fiGB(0), laGB(0), ses(false), rad(false), deg(false), cent(false),
      piane(true), op(0)
{}

// Members the operation does not set keep the values of vortiga().
vortiga::vortiga(double x, double y, int op) : vortiga()
{
    this->op = op;
    if (op & (dapianeapiane | dapianeageogr)) {
        EstCS = x;
        NordCS = y;
    }
    if (op & (dageograpiane | dageograagegr)) {
        fiCS = x;
        laCS = y;
    }
    if (op & daCSafila) {
        double est = x, nord = y, estFE, nordFE, estFO, nordFO, laGB_, fiGB_;
        double la, fi;
        calcolo(est, nord, la, fi, estFE, nordFE, estFO, nordFO, laGB_, fiGB_);
        laCS = la;
        fiCS = fi;
    }
}

vortiga::~vortiga() = default;
