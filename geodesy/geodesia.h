// The geodetic calculator: one reference ellipsoid and one current point with
// the quantities derived from them, the Gauss-Boaga and UTM projections, the
// direct and inverse geodesic problems by series, the Cassini-Soldner
// conversion from Bessel to Roma 40 and the datum change to WGS84.
//
// All angles held in the fields are radians; methods that take an int unit
// code (0 packed sexagesimal, 1 radians, 2 gon, 3 decimal degrees) convert
// their angle arguments first.  Methods leave their results in the fields and
// many of them switch the ellipsoid or move the current point.
#ifndef VORTIGA_GEODESIA_H
#define VORTIGA_GEODESIA_H

#include "angles.h"

class Geodesia {
public:
    // Angle in the given unit to radians.
    double ang_conv(double x, int unit);

    // Direct problem from the current point: end-point latitude, longitude.
    double fis(double s, double az, int unit = 0);
    double las(double s, double az, int unit = 0);
    void fi_la(double s, double az, double &fi, double &la, int unit = 0);
    void fi_la_step(double s, double az, double &fi, double &la, int unit = 0);
    // Inverse problem: distance and azimuths at both ends.
    void s_alfa(double fi1, double la1, double fi2, double la2, double &s, double &az1, double &az2,
                int unit = 1);
    // Cassini-Soldner on Bessel to Roma 40 on Hayford.
    void Vortiga(double fi0, double la0, double x, double y, double &s, double &az, double &azP,
                 double &sH, double &azH, double &azHP, double &fiP, double &laP, double &fiH,
                 double &laH, int unit = 0);

    double quota;     // height of the current point, metres
    double ecc;       // squared first eccentricity e2
    double semiasse;  // semi-major axis, metres

    void SetAsse(double a = 6378388);
    void SetEcc(double e2 = 0.006722670062316669);
    void SetEllWgs84();

    // Datum change between Roma 40 (Hayford) and WGS84.
    void convFiLa_da_wgs84_a_h(double fi, double la, double h = 0);
    void convFiLa_da_h_a_wgs84(double fi, double la, double h = 0);

    // Current point from geocentric Cartesian coordinates.
    void calcoladaXYZ(double X, double Y, double Z);

    Geodesia();

    // Sets the current point and refreshes every derived field.
    void calcola(int unit = 0, double fi = 41.552551, double lambda = 12.27084, double quota = 0);
    // Latitude of (X, Y, Z) by Newton iteration from the start latitude fi.
    double solvefi(double X, double Y, double Z, double fi);
    double xx();
    double yy();
    double zz();
    double xxq();
    double yyq();
    double zzq();

    double fi;               // latitude of the current point, radians
    double _lambda;          // longitude of the current point, radians
    double W;                // sqrt(1 - e2 sin^2 fi)
    double RG;               // Gaussian mean radius sqrt(ro GN)
    double GN;               // prime-vertical radius of curvature N
    double ro;               // meridian radius of curvature
    double r;                // radius of the parallel
    double x, y, z;          // geocentric Cartesian coordinates of the foot point
    double xq, yq, zq;       // the same at height quota
    double NordFE, EstFE;    // Gauss-Boaga, east zone
    double NordFO, EstFO;    // Gauss-Boaga, west zone
    double NordUTM, EstUTM;  // UTM
    double crid;             // scale factor on the central meridian

    // Meridian arc from the equator to the current latitude, metres.
    double lfi();
    void NEgb(double lat, double lon, bool flag = true);
    void NEutm(double lat, double lon, int &fuso);
    void FiLagb(double nord, double est, double &fi, double &la);

    // Plane coordinates to WGS84 geocentric coordinates.  A null pointer
    // skips that coordinate: nothing is written through it.
    void DaCSaWgs84(double x, double y, double h, double *X, double *Y, double *Z);
    void DaGBaWgs84(double nord, double est, double h, double *X, double *Y, double *Z);

    // Centre of the Hayford ellipsoid in the WGS84 frame, metres.
    double xcentrohay, ycentrohay, zcentrohay;

    double sec(double t);
    double cosec(double t);
    double lat_geoc();
    double lat_ridotta(double fi);
};

#endif
